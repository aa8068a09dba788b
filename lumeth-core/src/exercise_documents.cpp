// The documents written from a run: the takeover act and the mission sheet.

#include <algorithm>
#include <utility>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {

namespace {

// Turns an exercise session into two French markdown documents, each returned as a record that
// also holds its lists, its labels and a hash of the text. Both renderers share the helpers here:
// participant signals are split into exceptions and decisions, success is read from the outcome,
// and the last verifier note is trimmed. The record's fields are filled first, the markdown is
// built from them, and the hash is taken just before the text is moved in. This first check tells
// whether the run has ended in some way, which lets the creator's sealed note into the act.
bool envelope_open(ExerciseRunState state) {
  return state == ExerciseRunState::Interrupted || state == ExerciseRunState::Completed ||
         state == ExerciseRunState::Aborted;
}

bool outcome_succeeded(const std::optional<ExerciseOutcome>& outcome) {
  return outcome && outcome->succeeded_mission;
}

std::string last_verifier_note(const std::optional<ExerciseOutcome>& outcome) {
  // Only the final finding counts: if its note is blank the result is empty, even when an earlier
  // finding has text. Both documents then leave the verifier section out.
  if (!outcome || outcome->verifier_findings.empty()) return {};
  return trim(outcome->verifier_findings.back().note);
}

std::string pad2(unsigned v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

}  // namespace

// Keeps signal order: MustAskCreator goes to decisions, any other kind to exceptions. Blank notes
// are dropped and the rest stay untrimmed. Without an outcome both lists are empty.
SignalNotes split_signal_notes(const std::optional<ExerciseOutcome>& outcome) {
  SignalNotes notes;
  if (!outcome) return notes;
  for (const auto& s : outcome->participant_signals) {
    if (is_blank(s.note)) continue;
    if (s.kind == SignalKind::MustAskCreator) notes.decisions.push_back(s.note);
    else notes.exceptions.push_back(s.note);
  }
  return notes;
}

// Formats a Unix time as a UTC date, dropping the time of day. Zero and negative values give "date
// inconnue". Worked example for the steps below: 951782400 is day 11016 and comes out as
// 2000-02-29.
std::string act_date_text(std::int64_t secs) {
  if (secs < 1) return "date inconnue";
  // Days since 1970-01-01 to a proleptic Gregorian date, in whole integers so
  // that every positive 64-bit time has a date.
  const std::int64_t z = secs / 86400 + 719468;
  // An era is a 400-year block of 146097 days, counted from 1 March of year 0; starting in March
  // puts the leap day at the end of the year. In the example z is 730484, so era is 4 and doe is
  // 146096, the last day of the block.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365, so the last day of a leap year does not spill
  // into the next. Here (146096 - 100 + 4 - 1) / 365 gives 399, and doy is then 365.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them from March span 153 days. Here mp is 11, day is
  // 365 - 337 + 1 = 29 and month is 2. January and February belong to the March-based year before,
  // so one is added: 399 + 1600 + 1 = 2000.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string y = std::to_string(year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  return y + "-" + pad2(month) + "-" + pad2(day);
}

TakeoverAct render_takeover_act(const ExerciseSession& session, std::string_view mission_name,
                                std::string_view organization_name, std::uint32_t number) {
  const ExerciseContract& c = session.contract;
  const ExerciseRun& run = session.run;
  const auto& outcome = run.outcome;

  TakeoverAct act;
  act.id = new_id();
  act.organization_id = c.organization_id;
  act.capability_id = c.capability_id;
  act.run_id = run.id;
  act.number = number;
  act.mission_name = std::string(mission_name);
  act.organization_name = std::string(organization_name);

  SignalNotes notes = split_signal_notes(outcome);
  act.succeeded = outcome_succeeded(outcome);

  // The state comes before success: an interrupted or aborted run reads as interrupted whatever
  // the outcome says. Draft, authorized and in-progress runs share the default text.
  switch (run.state) {
    case ExerciseRunState::Completed:
      act.verdict = act.succeeded ? "abouti (constat humain, pas un jugement d'IA)" : "terminé, mission non aboutie";
      break;
    case ExerciseRunState::Interrupted:
    case ExerciseRunState::Aborted: act.verdict = "interrompu \u2014 ce n'est pas un succès"; break;
    default: act.verdict = "en cours \u2014 l'acte n'est pas clos"; break;
  }

  act.verifier_note = last_verifier_note(outcome);

  // The first match wins and only the first note of a list is quoted: a decision comes before an
  // exception, then an unsuccessful mission, and only a success without notes reaches the last
  // branch.
  if (!notes.decisions.empty()) {
    act.next_situation = "Reprendre sans demander au créateur. La décision « " + notes.decisions.front() +
                         " » doit vivre dans la fiche, pas dans sa tête.";
  } else if (!notes.exceptions.empty()) {
    act.next_situation = "Même mission, autre poste : « " + notes.exceptions.front() +
                         " » doit être trouvable sans le créateur dans la pièce.";
  } else if (!act.succeeded) {
    act.next_situation = "Nouvelle situation : transmettre la méthode, pas le premier cas.";
  } else {
    act.next_situation = "La méthode se transmet-elle ? Reprendre « " + c.objective +
                         " » dans une autre situation, sans réutiliser le premier cas appris.";
  }

  // An end time at or before the epoch has no meaningful date: the act is dated 0.
  act.created_at = run.ended_at ? std::max<std::int64_t>(*run.ended_at, 0) : now_secs();
  const std::string date = act_date_text(act.created_at);

  // A blank note counts as none. While the envelope is closed, sealed_revealed stays empty and the
  // markdown says only that it is closed, without telling whether a note was left.
  const bool open = envelope_open(run.state);
  std::optional<std::string> deposited;
  if (c.sealed_creator_note) {
    std::string t = trim(*c.sealed_creator_note);
    if (!t.empty()) deposited = std::move(t);
  }
  if (open) act.sealed_revealed = deposited;

  std::string md;
  md += "# Acte de reprise\n\n";
  md += act.organization_name + "\n\n";
  md += "Acte n° " + std::to_string(number) + " \u2014 " + date + "\n\n";
  md += "**Mission** : " + act.mission_name + "\n\n";
  md += "**Objectif** : " + c.objective + "\n\n";
  md += "**Environnement** : " + c.environment.description + "\n\n";
  md += "**Constat** : " + act.verdict + "\n\n";
  if (!act.verifier_note.empty()) md += "**Note du vérificateur** : " + act.verifier_note + "\n\n";
  md += "## Ce que le relais n'a pas trouvé\n\n";
  if (notes.exceptions.empty()) {
    md += "Rien n'a été signalé sur cette voie.\n\n";
  } else {
    for (const auto& e : notes.exceptions) md += "- " + e + "\n";
    md += "\n";
  }
  md += "## Ce qui restait chez le créateur\n\n";
  if (notes.decisions.empty()) {
    md += "Aucune décision demandée au créateur.\n\n";
  } else {
    for (const auto& d : notes.decisions) md += "- " + d + "\n";
    md += "\n";
  }
  md += "## Prochaine situation\n\n" + act.next_situation + "\n\n";
  md += "## Enveloppe du créateur\n\n";
  if (!open) {
    md += "Fermée jusqu'au constat. Le créateur n'a pas le droit de la dire pendant l'exercice.\n\n";
  } else if (deposited) {
    md += "Ouverte après l'exercice \u2014 ce que le créateur n'avait pas le droit de dire :\n\n" + *deposited + "\n\n";
  } else {
    md += "Aucune consigne scellée n'avait été déposée.\n\n";
  }
  md += "## Ce que cet acte n'est pas\n\n";
  md += "Pas un score. Pas une valorisation. Pas une probabilité de survie. L'IA n'a pas jugé. Une personne n'est "
        "pas un actif. Déclaré n'est pas vérifié. Une copie remise n'est pas rappelable à distance.\n";

  // The lists can be moved only now that the markdown no longer needs them. The hash must be taken
  // before md is moved away, and it covers the markdown alone.
  act.exceptions = std::move(notes.exceptions);
  act.decisions = std::move(notes.decisions);
  act.content_hash = content_hash_str(md);
  act.markdown = std::move(md);
  return act;
}

// Keeps order and duplicates: {" a ", "", "a"} gives {"a", "a"}.
std::vector<std::string> keep_nonblank_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string t = trim(line);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Draws on the same session as the act but does not read the sealed note, so no envelope check is
// needed here.
MissionSheet render_mission_sheet(const ExerciseSession& session, std::string_view mission_name,
                                  std::uint32_t version, const std::vector<std::string>& document_labels) {
  const ExerciseContract& c = session.contract;
  const ExerciseRun& run = session.run;
  const auto& outcome = run.outcome;

  MissionSheet sheet;
  sheet.id = new_id();
  sheet.organization_id = c.organization_id;
  sheet.capability_id = c.capability_id;
  sheet.version = version;
  sheet.title = std::string(mission_name);

  SignalNotes notes = split_signal_notes(outcome);
  sheet.succeeded = outcome_succeeded(outcome);
  // There is no default case, which lets a compiler warn when a newly added state has no label.
  switch (run.state) {
    case ExerciseRunState::Draft:
    case ExerciseRunState::Authorized: sheet.run_state_label = "Fiche née d'un exercice humain."; break;
    case ExerciseRunState::InProgress: sheet.run_state_label = "Fiche provisoire \u2014 exercice encore en cours."; break;
    case ExerciseRunState::Interrupted:
    case ExerciseRunState::Aborted: sheet.run_state_label = "Exercice interrompu \u2014 ce n'est pas un succès."; break;
    case ExerciseRunState::Completed:
      sheet.run_state_label = sheet.succeeded ? "Exercice abouti (constat humain, pas un jugement d'IA)."
                                              : "Exercice terminé, mission non aboutie.";
      break;
  }
  const std::string verifier_note = last_verifier_note(outcome);
  sheet.document_names = keep_nonblank_lines(document_labels);

  std::string md;
  md += "# " + sheet.title + "\n\n";
  md += "Version " + std::to_string(version) + " \u2014 fiche née d'un exercice humain.\n\n";
  md += "**État** : " + sheet.run_state_label + "\n\n";
  md += "## Objectif\n\n" + c.objective;
  md += "\n\n## Environnement\n\n" + c.environment.description;
  md += "\n\n## Documents autorisés pendant l'exercice\n\n";
  if (sheet.document_names.empty()) {
    md += "Aucun document nommé dans le contrat.\n";
  } else {
    for (const auto& n : sheet.document_names) md += "- " + n + "\n";
  }
  md += "\n## Exceptions constatées\n\n";
  if (notes.exceptions.empty()) {
    md += "Aucune exception signalée pendant cet exercice.\n";
  } else {
    for (const auto& e : notes.exceptions) md += "- " + e + "\n";
  }
  md += "\n## Décisions demandées au créateur\n\n";
  if (notes.decisions.empty()) {
    md += "Aucune décision demandée.\n";
  } else {
    for (const auto& d : notes.decisions) md += "- " + d + "\n";
  }
  if (!verifier_note.empty()) md += "\n## Constat du vérificateur\n\n" + verifier_note + "\n";
  md += "\n## Qualité\n\n";
  md += "La qualité de cette fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume.\n";

  sheet.exceptions = std::move(notes.exceptions);
  sheet.decisions = std::move(notes.decisions);
  // Neither the id nor created_at is printed, so rendering the same data again under the same
  // version gives the same hash.
  sheet.content_hash = content_hash_str(md);
  sheet.markdown = std::move(md);
  sheet.created_at = now_secs();
  return sheet;
}

}  // namespace lumeth::core
