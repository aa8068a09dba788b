/*
 * Drives a dossier through an endless random run of writes, each described beforehand in the line
 * format of state_lines and audit_lines, so that whoever reads the pipe can predict the file after
 * a kill. Each round of Writer::run loads the dossier afresh, has pick build a Change from it,
 * sends the effects, then calls the stored function and acknowledges. The builders only read the
 * dossier; the write sits in the closure and has to come after the announcement. The predictions
 * rest on the loaded state, so nothing else may write to the dossier meanwhile. All builders draw
 * on one random engine and one name counter.
 */
#pragma once

// The writer of the kill loop: the child side, which works on a dossier the
// way the program does (edits and deletions, proofs, exercise saves, sheets,
// acts, renames and both exports, chosen at random) until it is killed.
//
// Before each change it announces what the change will do to the lines of
// the dossier's state and audit chain ("I", the change's name and its
// effects, tab-separated); once the change has returned it acknowledges it
// ("A"). The effects are worked out from the dossier as it stands before the
// change, from what the change means, never by reading its result.

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fault_support.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/pack.hpp"

namespace lumeth::storage::testing {

// The effects of an announced change, each one field of its "I" line.
inline constexpr char kAdd = '+';       // a state line appears
inline constexpr char kRemove = '-';    // a state line goes
inline constexpr char kAudit = 'a';     // an audit event is appended
inline constexpr char kPackFile = 'p';  // transmission-pack.md will hold the text of this hash
inline constexpr char kActFile = 'q';   // acte-de-reprise.md will hold the text of this hash
inline constexpr char kHtmlFile = 'h';  // transmission-pack.html will be rewritten

// One change: its announced effects, then the call that makes it.
struct Change {
  // Sent as the second field of the "I" line, and put in front of the storage error when the call
  // fails.
  std::string name;
  // Each effect is a one-letter mark followed by its text. None may hold a tab or a newline, since
  // run() joins them with tabs and a newline ends the message.
  std::vector<std::string> effects;
  // Called at most once, after the announcement. The closures hold copies of the ids and inputs
  // they need, plus the Writer's own pointer, so the Change must not outlive its Writer.
  std::function<StorageResult<void>()> run;
};

// Drops the value of a successful result and keeps the error, so that storage calls returning an
// entity or a pack fit the void signature of Change::run.
template <class T>
StorageResult<void> done(StorageResult<T> result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// Holds the dossier's open handle and all random state of one child process. Its run() ends only
// with the process: by a kill, by a failed storage call (status 2) or by a failed write to the
// pipe (status 3).
class Writer {
 public:
  // The seed drives the draws and `life` prefixes the generated names. Writers that work on the
  // same dossier one after the other need different lives, or their names would repeat.
  Writer(const ChildIo& io, DossierHandle handle, unsigned seed, std::string life)
      : io_(io), handle_(std::move(handle)), random_(seed), life_(std::move(life)) {}

  [[noreturn]] void run() {
    for (;;) {
      // Loaded again each round, because the names, flags and lists the effects are built from
      // must include the previous change.
      const core::Bundle bundle = must(load_dossier(handle_));
      std::optional<Change> change;
      while (!change) change = pick(bundle);
      std::string line = "I\t" + change->name;
      for (const auto& e : change->effects) line += "\t" + e;
      // Must precede the call. A kill after this line and before "A" leaves the outcome open: the
      // change may be wholly there or wholly absent, and the effects tell which.
      io_.say(line);
      if (auto r = change->run(); !r) io_.fail(change->name + ": " + display_storage_error(r.error()));
      io_.say("A");
    }
  }

 private:
  // A name part that is new within this writer: with life "3", the first two calls give "3.1" and
  // "3.2". A number taken for a change that is then given up is simply skipped.
  std::string token() { return life_ + "." + std::to_string(++count_); }
  // A draw from 0 to n - 1, so below(16) gives 0 to 15. n must be at least 1: with 0, the unsigned
  // n - 1 would wrap to the largest value.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  template <class T>
  const T* any_of(const std::vector<T>& list) {
    // The empty test keeps below() from being called with 0. The pointer goes into the caller's
    // list and is valid only as long as that list is, which is why closures copy the id and not
    // the pointer.
    return list.empty() ? nullptr : &list[below(list.size())];
  }
  // For a document named "Doc 3.1" this gives "+e|document|Doc 3.1".
  static std::string add(const std::string& line) { return kAdd + line; }
  static std::string remove(const std::string& line) { return kRemove + line; }
  // The key must be the one audit_lines would derive from the stored scope, for instance
  // "adocument_create|Doc 3.1".
  static std::string audit(std::string_view action, std::string_view key) { return kAudit + audit_line(action, key); }

  // Sixteen equal slots: new documents and exercise steps take two each, the other changes one
  // each, and the default is reached only by 15. A new case needs the bound of the draw raised
  // too, or it takes a share from the rename.
  std::optional<Change> pick(const core::Bundle& b) {
    switch (below(16)) {
      case 0: case 1: return new_document();
      case 2: return rename_document(b);
      case 3: return delete_document(b);
      case 4: return new_mission(b);
      case 5: return rename_mission(b);
      case 6: return toggle_mission(b);
      case 7: return delete_mission(b);
      case 8: return new_role_or_proof(b);
      case 9: case 10: return exercise_step(b);
      case 11: return new_sheet(b);
      case 12: return new_act(b);
      case 13: return export_pack(b);
      case 14: return delete_role(b);
      default: return rename_dossier_change(b);
    }
  }

  // Has no precondition and so returns a plain Change, not an optional one.
  Change new_document() {
    DocumentInput in;
    in.name = "Doc " + token();
    in.locator = "armoire " + in.name;
    return {"document_create",
            {add(element_line("document", in.name)), audit("document_create", in.name)},
            [this, in] { return done(upsert_document(handle_, in)); }};
  }

  std::optional<Change> rename_document(const core::Bundle& b) {
    const auto* doc = any_of(b.documents);
    if (!doc) return std::nullopt;
    DocumentInput in;
    in.id = doc->id.str();
    in.name = "Doc " + token();
    // The locator is carried over unchanged; it appears in no state line, so a difference there
    // would go unseen.
    in.locator = doc->locator;
    return Change{"document_update",
                  {remove(element_line("document", doc->name)), add(element_line("document", in.name)),
                   audit("document_update", in.name)},
                  [this, in] { return done(upsert_document(handle_, in)); }};
  }

  std::optional<Change> delete_document(const core::Bundle& b) {
    const auto* doc = any_of(b.documents);
    // A document that something still refers to is passed over, so the announced deletion is one
    // expected to succeed; a refusal would end the child as a failure.
    if (!doc || !find_references(b, doc->id).empty()) return std::nullopt;
    return Change{"document_delete",
                  {remove(element_line("document", doc->name)), audit("document_delete", doc->name)},
                  [this, id = doc->id] { return delete_entity(handle_, id); }};
  }

  // Links the mission to a random document when there is one, so that later rounds also work on
  // missions with dependencies.
  std::optional<Change> new_mission(const core::Bundle& b) {
    CapabilityInput in;
    in.name = "Mission " + token();
    in.expected_result = "Le résultat de " + in.name;
    if (const auto* doc = any_of(b.documents)) {
      DependencyGroup group;
      group.means.push_back(MeanRef{doc->id.str(), true});
      in.dependency.groups.push_back(std::move(group));
    }
    // The flag is announced as selected while the input leaves selected_for_dashboard at its
    // default; the two have to agree.
    return Change{"capability_create",
                  {add(mission_line(in.name, true)), audit("capability_create", in.name)},
                  [this, in] { return done(upsert_capability(handle_, in)); }};
  }

  std::optional<Change> rename_mission(const core::Bundle& b) {
    const auto* mission = any_of(b.capabilities);
    if (!mission) return std::nullopt;
    // The update sends a full input, so the groups, the expected result and the flag are read back
    // and passed on, leaving the name as the only intended difference.
    auto groups = must(dependency_groups_of(handle_, mission->id));
    CapabilityInput in;
    in.id = mission->id.str();
    in.name = "Mission " + token();
    in.expected_result = mission->expected_result;
    in.selected_for_dashboard = mission->selected_for_dashboard;
    in.dependency = std::move(groups);
    return Change{"capability_update",
                  {remove(mission_line(mission->name, mission->selected_for_dashboard)),
                   add(mission_line(in.name, mission->selected_for_dashboard)), audit("capability_update", in.name)},
                  [this, in] { return done(upsert_capability(handle_, in)); }};
  }

  std::optional<Change> toggle_mission(const core::Bundle& b) {
    const auto* mission = any_of(b.capabilities);
    if (!mission) return std::nullopt;
    // `now` is the flag after the change, so !now is the flag to remove: a selected mission M
    // gives "-e|capability|M|1" and "+e|capability|M|0".
    const bool now = !mission->selected_for_dashboard;
    return Change{"capability_set_selected",
                  {remove(mission_line(mission->name, !now)), add(mission_line(mission->name, now)),
                   audit("capability_set_selected", mission->name)},
                  [this, id = mission->id, now] { return done(set_capability_selected(handle_, id, now)); }};
  }

  std::optional<Change> delete_mission(const core::Bundle& b) {
    // Keep a few missions for the exercises, sheets and acts.
    if (b.capabilities.size() < 4) return std::nullopt;
    // Cannot be null here, as at least four missions exist. The deletion leaves at least three.
    const auto* mission = any_of(b.capabilities);
    if (!find_references(b, mission->id).empty()) return std::nullopt;
    // A running exercise is looked up in storage because the check on the bundle's references is a
    // separate one; either is enough to give the deletion up.
    if (must(find_running_exercise(handle_, mission->id))) return std::nullopt;
    return Change{"capability_delete",
                  {remove(mission_line(mission->name, mission->selected_for_dashboard)),
                   audit("capability_delete", mission->name)},
                  [this, id = mission->id] { return delete_capability(handle_, id); }};
  }

  std::optional<Change> new_role_or_proof(const core::Bundle& b) {
    const auto* role = any_of(b.roles);
    // With a role at hand, half of the draws declare a proof about it; without one, a role is
    // always created. Every such proof has the same name, so identical state lines can occur and
    // have to be counted, not treated as a set.
    if (role && below(2) == 0) {
      return Change{"proof_observed",
                    {add(element_line("proof", "preuve:Observed")), audit("proof_observed", "preuve:Observed")},
                    [this, id = role->id, note = "vu " + token()] {
                      return done(declare_proof(handle_, id, "observed", note));
                    }};
    }
    RoleInput in;
    in.display_name = "Rôle " + token();
    in.responsibility = "relais";
    return Change{"role_create",
                  {add(element_line("role", in.display_name)), audit("role_create", in.display_name)},
                  [this, in] { return done(upsert_role(handle_, in)); }};
  }

  // A role goes with the proofs about it.
  std::optional<Change> delete_role(const core::Bundle& b) {
    if (b.roles.size() < 2) return std::nullopt;
    // Not null, since two roles or more exist, and one at least remains afterwards.
    const auto* role = any_of(b.roles);
    if (!find_references(b, role->id).empty()) return std::nullopt;
    std::vector<std::string> effects{remove(element_line("role", role->display_name))};
    // One removal per proof, even when the lines are equal: a role with two observed proofs
    // announces "-e|proof|preuve:Observed" twice. The audit chain still gains a single event, for
    // the role.
    for (const auto& p : b.proofs) {
      if (p.subject_id == role->id) {
        effects.push_back(remove(element_line("proof", "preuve:" + core::format_proof_status_name(p.status))));
      }
    }
    effects.push_back(audit("role_delete", role->display_name));
    return Change{"role_delete", std::move(effects), [this, id = role->id] { return delete_entity(handle_, id); }};
  }

  // Starts an exercise on a mission, or moves a stored one on by one step of
  // its state machine.
  std::optional<Change> exercise_step(const core::Bundle& b) {
    std::vector<core::ExerciseSession> open;
    for (auto& s : must(list_exercises(handle_))) {
      if (s.run.state != core::ExerciseRunState::Completed && s.run.state != core::ExerciseRunState::Aborted) {
        open.push_back(std::move(s));
      }
    }
    // With fewer than three open runs, one draw in three starts another; with none open, any_of
    // gives null and a start follows as well. From three on, an open run is always moved, so this
    // writer does not pile up unfinished exercises.
    const core::ExerciseSession* picked = open.size() < 3 && below(3) == 0 ? nullptr : any_of(open);
    if (!picked) {
      const auto* mission = any_of(b.capabilities);
      if (!mission) return std::nullopt;
      auto drafted = core::draft_exercise_for_capability(b.organization.id, *mission, {});
      if (!drafted) return std::nullopt;
      // Only the first save announces the contract line, as later steps save the same contract
      // again. The run line is added by save().
      return save(*drafted, {add(contract_line(drafted->contract.id.str()))});
    }
    core::ExerciseSession s = *picked;
    // Taken before the move, which changes the state or the journal of the copy `s`. This is the
    // line as it stands in the file, with the old state and the old number of events.
    const std::string before = run_line(s.run.id.str(), core::enum_name(s.run.state), s.events.size());
    core::CoreResult<void> moved;
    switch (s.run.state) {
      case core::ExerciseRunState::Draft:
        moved = core::authorize_exercise(s, core::build_authorization(s.contract, core::kLocalOperator));
        break;
      case core::ExerciseRunState::Authorized: moved = core::start_exercise(s); break;
      case core::ExerciseRunState::Interrupted: moved = core::resume_exercise(s); break;
      // Completed and aborted runs were filtered out above, so only an open state other than the
      // three named arrives here.
      default:
        switch (below(3)) {
          case 0: moved = core::record_participant_signal(s, core::SignalKind::CannotFindInfo, "où ? " + token()); break;
          case 1: moved = done_of(core::complete_exercise(s, below(2) == 0, "vu " + token())); break;
          default: moved = done_of(core::interrupt_exercise(s, "pause " + token())); break;
        }
    }
    // A refused move touched only the copy, so another change can be drawn without harm.
    if (!moved) return std::nullopt;
    return save(s, {remove(before)});
  }

  template <class T>
  static core::CoreResult<void> done_of(core::CoreResult<T> r) {
    if (!r) return std::unexpected(r.error());
    return {};
  }

  // Shared by starts and steps: the caller gives what is specific to its case, and the line of the
  // session as it will be stored is added here. If a journal grows from 4 to 5 events, the caller
  // removes the line ending in "|4" and this adds the one ending in "|5".
  Change save(core::ExerciseSession s, std::vector<std::string> effects) {
    const std::string state(core::enum_name(s.run.state));
    effects.push_back(add(run_line(s.run.id.str(), state, s.events.size())));
    effects.push_back(audit("exercise_" + state, s.run.id.str()));
    return {"exercise_" + state, std::move(effects), [this, s] { return save_exercise(handle_, s); }};
  }

  std::optional<Change> new_sheet(const core::Bundle& b) {
    const auto* mission = any_of(b.capabilities);
    if (!mission) return std::nullopt;
    core::MissionSheet sheet;
    sheet.id = core::new_id();
    sheet.organization_id = b.organization.id;
    sheet.capability_id = mission->id;
    // Read before the announcement and written into the sheet itself, so the announced version and
    // the inserted one are the same.
    sheet.version = must(next_sheet_version(handle_, mission->id));
    sheet.title = mission->name;
    sheet.markdown = "# Fiche " + token() + "\n\nRefaire les gestes dans l'ordre.\n";
    sheet.content_hash = core::content_hash_str(sheet.markdown);
    sheet.created_at = core::now_secs();
    // No audit effect is listed for a sheet, nor for an act below: the announcement says that the
    // chain stays as it is.
    return Change{"sheet",
                  {add(sheet_line(mission->id.str(), sheet.version, sheet.content_hash))},
                  [this, sheet] { return insert_mission_sheet(handle_, sheet); }};
  }

  // A new act, or, one time in three, the act of a run recorded again.
  std::optional<Change> new_act(const core::Bundle& b) {
    const auto* mission = any_of(b.capabilities);
    if (!mission) return std::nullopt;
    const auto acts = must(all_takeover_acts(handle_));
    core::TakeoverAct act;
    act.id = core::new_id();
    act.organization_id = b.organization.id;
    act.capability_id = mission->id;
    act.run_id = core::new_id();
    act.number = must(next_act_number(handle_));
    act.mission_name = mission->name;
    act.organization_name = b.organization.name;
    act.verdict = "réussie";
    act.markdown = "# Acte de reprise n° " + std::to_string(act.number) + " (" + token() + ")\n";
    act.content_hash = core::content_hash_str(act.markdown);
    act.created_at = core::now_secs();
    std::vector<std::string> effects;
    // With no acts yet, any_of gives null and the act keeps its fresh run id. Otherwise the old
    // run id is reused under the next number: if run R has act 2 and the next number is 5, the
    // line of act 2 goes and that of act 5 appears.
    if (const auto* old = below(3) == 0 ? any_of(acts) : nullptr) {
      act.run_id = old->run_id;
      effects.push_back(remove(act_line(old->run_id.str(), old->number, old->content_hash)));
    }
    effects.push_back(add(act_line(act.run_id.str(), act.number, act.content_hash)));
    return Change{"act", std::move(effects), [this, act] { return insert_takeover_act(handle_, act); }};
  }

  // The Markdown export announces the exact texts it will write, computed
  // from the dossier as it stands; the HTML pack holds the dashboard, which
  // reads the clock, so only its being whole can be checked.
  std::optional<Change> export_pack(const core::Bundle& b) {
    if (below(2) == 0) {
      return Change{"transmission_export_html",
                    {std::string(1, kHtmlFile), audit("transmission_export_html", "")},
                    [this] { return done(export_transmission_html(handle_)); }};
    }
    const auto sheets = must(all_mission_sheets(handle_));
    const auto acts = must(all_takeover_acts(handle_));
    const auto preview = core::build_transmission_preview(b, sheets, acts);
    // The same hash serves twice, as the expected content of the pack file and as the key of the
    // audit event.
    const std::string hash =
        core::content_hash_str(core::render_transmission_pack_markdown(b, preview, sheets, acts));
    std::vector<std::string> effects{kPackFile + hash};
    // The act file is announced only when acts exist, with the text of the last one in the list as
    // storage returns it.
    if (!acts.empty()) effects.push_back(kActFile + core::content_hash_str(acts.back().markdown));
    effects.push_back(audit("transmission_export", hash));
    return Change{"transmission_export", std::move(effects),
                  [this] { return done(export_transmission_markdown(handle_)); }};
  }

  Change rename_dossier_change(const core::Bundle& b) {
    const std::string name = "Atelier " + token();
    return {"dossier_rename",
            {remove(org_line(b.organization.name)), add(org_line(name)), audit("dossier_rename", name)},
            [this, name] { return done(rename_dossier(handle_, name)); }};
  }

  // Hides the free must() of the tests inside this class, so that a failed read is reported on the
  // pipe and ends the child instead of taking the tests' own path.
  template <class T>
  T must(StorageResult<T> result) {
    return io_.must(std::move(result));
  }

  // A reference: the ChildIo has to outlive the Writer.
  const ChildIo& io_;
  DossierHandle handle_;
  std::mt19937 random_;
  std::string life_;
  unsigned count_ = 0;
};

}  // namespace lumeth::storage::testing
