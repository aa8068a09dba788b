// Creation, authorization and the run state machine of a takeover exercise,
// the outcome summary and the proof left by a success.

#include "lumeth/core/exercise.hpp"

#include <utility>

#include "lumeth/core/text.hpp"

namespace lumeth::core {

namespace {

// Builds exercise sessions and moves them through their states: a draft is authorized, started,
// then completed or interrupted, and an interrupted run can be resumed. Each transition first
// checks the current state and returns an error without touching the session if it does not fit.
// The state is kept twice, in the run and in its outcome, and the transitions write both. A hash
// of the contract's terms ties an authorization to the contract it was given for, so code that
// changes those terms has to compute the hash again. A retry builds a new session and leaves the
// old one as it was.
constexpr std::string_view kToAuthorized = "autorisé";
constexpr std::string_view kToInProgress = "en cours";
constexpr std::string_view kToExerciseAction = "action d'exercice";
constexpr std::string_view kToRetry = "nouvelle tentative";

// The target is passed as text because some refusals concern an action or a new attempt, which are
// not run states.
CoreError refuse_from(ExerciseRunState from, std::string_view to) {
  return CoreError::illegal_transition(std::string(run_state_label(from)), std::string(to));
}

JsonValue id_list_to_value(const std::vector<Id>& ids) {
  JsonValue a = JsonValue::array();
  for (const auto& id : ids) a.push_back(id.str());
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and authorization

ExerciseOutcome new_outcome(const Id& run_id) {
  // The outcome starts with no verdict on the capability. Its interruption count must start at 0,
  // since complete_exercise grants a success only while it is still 0.
  ExerciseOutcome o;
  o.exercise_id = run_id;
  o.run_state = ExerciseRunState::Draft;
  o.capability_outcome = std::nullopt;
  o.succeeded_mission = false;
  o.provenance = Provenance{"opérateur", now_secs(), "exercice humain ; l'IA n'est pas juge"};
  o.execution_limits = "exercice humain, hors sandbox technique, hors production";
  o.interruptions = 0;
  return o;
}

JsonValue exercise_kind_to_value(ExerciseKind kind) { return enum_to_value(kind); }

JsonValue environment_to_value(const ExerciseEnvironment& environment) {
  JsonValue o = JsonValue::object();
  o["description"] = environment.description;
  o["locality"] = environment.locality;
  return o;
}

JsonValue success_criterion_to_value(const SuccessCriterion& criterion) {
  JsonValue o = JsonValue::object();
  o["id"] = criterion.id;
  o["description"] = criterion.description;
  o["expected_evidence"] = criterion.expected_evidence;
  return o;
}

JsonValue assistance_policy_to_value(const AssistancePolicy& assistance) {
  JsonValue o = JsonValue::object();
  o["creator_help_allowed"] = assistance.creator_help_allowed;
  o["ai_critique_docs_allowed"] = assistance.ai_critique_docs_allowed;
  o["ai_may_judge_success"] = assistance.ai_may_judge_success;
  return o;
}

CoreError kind_mismatch_error() {
  return CoreError::invalid_authorization("le type d'exercice de l'autorisation ne correspond pas");
}

// Writes the terms of the contract as one JSON value and hashes its text. The authorization is
// left out, so storing one does not change the hash it was checked against. Lists keep their
// order, so the same documents in another order are other terms.
std::string compute_parameters_hash(const ExerciseContract& c) {
  JsonValue p = JsonValue::object();
  p["capability_id"] = c.capability_id.str();
  p["kind"] = exercise_kind_to_value(c.kind);
  p["objective"] = c.objective;
  p["environment"] = environment_to_value(c.environment);
  p["allowed_documents"] = id_list_to_value(c.allowed_documents);
  p["allowed_access"] = id_list_to_value(c.allowed_access);
  JsonValue criteria = JsonValue::array();
  for (const auto& sc : c.success_criteria) criteria.push_back(success_criterion_to_value(sc));
  p["success_criteria"] = std::move(criteria);
  p["allowed_assistance"] = assistance_policy_to_value(c.allowed_assistance);
  JsonValue stops = JsonValue::array();
  for (const auto& s : c.stop_conditions) stops.push_back(s);
  p["stop_conditions"] = std::move(stops);
  p["plan_version"] = c.plan_version;
  // A contract without a note writes null, so the key is present either way and adding a note
  // later changes the hashed text.
  p["sealed_creator_note"] = c.sealed_creator_note ? JsonValue(*c.sealed_creator_note) : JsonValue(nullptr);
  return content_hash_str(write_value(p));
}

// Turns a draft into a session in the Draft state, with fresh ids for the contract and the run. It
// refuses a draft that lets an AI judge success before anything is built. The draft is taken by
// value so that its strings and lists can be moved out.
CoreResult<ExerciseSession> create_exercise(ExerciseDraft draft) {
  if (draft.allowed_assistance.ai_may_judge_success) return std::unexpected(CoreError::ai_may_not_judge_success());

  ExerciseSession s;
  ExerciseContract& c = s.contract;
  c.id = new_id();
  const Id run_id = new_id();
  // Copied here and moved only further down, because both the contract and the run need the
  // organization.
  c.organization_id = draft.organization_id;
  c.capability_id = std::move(draft.capability_id);
  c.kind = draft.kind;
  c.objective = std::move(draft.objective);
  c.environment = std::move(draft.environment);
  c.allowed_documents = std::move(draft.allowed_documents);
  c.allowed_access = std::move(draft.allowed_access);
  c.success_criteria = std::move(draft.success_criteria);
  c.allowed_assistance = draft.allowed_assistance;
  c.stop_conditions = std::move(draft.stop_conditions);
  c.authorization = std::nullopt;
  c.plan_version = draft.plan_version;
  c.sealed_creator_note = std::nullopt;
  // Has to follow every assignment to a hashed field. The sealed note is still empty at this
  // point, so a caller that adds one must compute the hash again.
  c.parameters_hash = compute_parameters_hash(c);

  s.run.id = run_id;
  s.run.contract_id = c.id;
  s.run.organization_id = std::move(draft.organization_id);
  s.run.state = ExerciseRunState::Draft;
  s.run.outcome = new_outcome(run_id);
  s.creator_role_id = std::move(draft.creator_role_id);
  return s;
}

std::string sealed_note_for_capability(const Capability& capability) {
  std::string note =
      "Pendant l'exercice, le créateur n'a pas le droit de montrer un coffre personnel, de taguer à la place du "
      "relais, ni de dire où vit un secret d'accès. Mission : « " +
      capability.name + " ».";
  if (capability.organization_id.str() == demo_organization_id().str()) {
    note += " Ne pas dire que le jeton vit sur un compte GitHub personnel partagé, ni qu'il est absent de RELEASE.md.";
  }
  return note;
}

// Fills a draft with fixed terms for a human takeover and lets create_exercise build the session.
// The sealed note is not part of the draft, so it is added to the finished contract afterwards.
CoreResult<ExerciseSession> draft_exercise_for_capability(const OrganizationId& organization_id,
                                                          const Capability& capability,
                                                          const std::vector<Id>& document_ids) {
  ExerciseDraft d;
  d.organization_id = organization_id;
  d.capability_id = capability.id;
  d.kind = ExerciseKind::HumanTakeover;
  d.objective = "Reprendre la mission « " + capability.name +
                " » avec les seuls moyens préparés, sans aide cachée du créateur.";
  d.environment = ExerciseEnvironment{"Reprise humaine locale, hors production.", "local"};
  d.allowed_documents = document_ids;
  // complete_exercise files its finding under the id "sc-1", so the two must stay the same for the
  // finding to point at this criterion.
  d.success_criteria = {SuccessCriterion{
      "sc-1", "La mission est menée avec les seuls documents et accès autorisés.",
      "Constat humain du vérificateur (identifiant d'exercice), jamais un jugement d'IA."}};
  // The policy must not allow an AI to judge success, or create_exercise would refuse the draft.
  d.allowed_assistance = AssistancePolicy{false, true, false};
  d.stop_conditions = {"demande au créateur hors contrat", "perte d'accès non prévue"};
  d.plan_version = 1;
  d.creator_role_id = capability.validation_owner_role_id;

  auto session = create_exercise(std::move(d));
  if (!session) return session;
  session->contract.sealed_creator_note = sealed_note_for_capability(capability);
  // The hash from create_exercise covered a null note. Without this second pass, the stored hash
  // would no longer describe the contract.
  session->contract.parameters_hash = compute_parameters_hash(session->contract);
  return session;
}

// Copies the version and the hash from the contract, so the result passes authorize_exercise as
// long as neither has changed in between. It grants nothing by itself: the session is not touched
// here.
Authorization build_authorization(const ExerciseContract& contract, std::string_view actor) {
  Authorization a;
  a.granted_by = std::string(actor);
  a.granted_at = now_secs();
  a.scope.capability_id = contract.capability_id;
  a.scope.exercise_kind = contract.kind;
  a.scope.sandbox_profile = std::nullopt;
  a.scope.source_ids = contract.allowed_documents;
  a.expires_at = std::nullopt;
  a.plan_version = contract.plan_version;
  a.parameters_hash = contract.parameters_hash;
  return a;
}

// Runs all its checks before the first write, so a refusal leaves the session and any earlier
// authorization as they were. The hash is compared with the one stored in the contract and is not
// computed again here, which is why each change of the terms must update it.
CoreResult<void> authorize_exercise(ExerciseSession& session, Authorization authorization) {
  ExerciseContract& c = session.contract;
  if (c.allowed_assistance.ai_may_judge_success) return std::unexpected(CoreError::ai_may_not_judge_success());
  const ExerciseRunState state = session.run.state;
  // An authorized run that has not started may be authorized again, and the new authorization then
  // replaces the old one.
  if (state != ExerciseRunState::Draft && state != ExerciseRunState::Authorized) {
    return std::unexpected(refuse_from(state, kToAuthorized));
  }
  if (authorization.plan_version != c.plan_version) {
    return std::unexpected(
        CoreError::invalid_authorization("plan_version ne correspond pas ; l'autorisation est invalidée"));
  }
  if (authorization.parameters_hash != c.parameters_hash) {
    return std::unexpected(
        CoreError::invalid_authorization("parameters_hash ne correspond pas ; l'autorisation est invalidée"));
  }
  if (authorization.scope.capability_id != c.capability_id) {
    return std::unexpected(
        CoreError::invalid_authorization("l'autorisation n'est pas réutilisable pour une autre mission"));
  }
  if (authorization.scope.exercise_kind != c.kind) return std::unexpected(kind_mismatch_error());

  c.authorization = std::move(authorization);
  session.run.state = ExerciseRunState::Authorized;
  // A session without an outcome is accepted here, since start_exercise creates one.
  if (session.run.outcome) session.run.outcome->run_state = ExerciseRunState::Authorized;
  return {};
}

// ---------------------------------------------------------------------------
// Run state machine

std::string_view signal_kind_label(SignalKind kind) {
  switch (kind) {
    case SignalKind::CannotFindInfo: return "je ne trouve pas l'information";
    case SignalKind::ProcedureMismatch: return "la procédure ne correspond pas";
    case SignalKind::MustAskCreator: return "je dois demander au créateur";
  }
  return {};
}

// Takes each name with underscores or with hyphens. The match is exact, so other letter case or
// surrounding spaces give the error, which quotes the text received.
CoreResult<SignalKind> parse_signal_kind(std::string_view text) {
  if (text == "cannot_find_info" || text == "cannot-find-info") return SignalKind::CannotFindInfo;
  if (text == "procedure_mismatch" || text == "procedure-mismatch") return SignalKind::ProcedureMismatch;
  if (text == "must_ask_creator" || text == "must-ask-creator") return SignalKind::MustAskCreator;
  return std::unexpected(CoreError::msg("signal inconnu : " + std::string(text)));
}

CoreResult<void> require_in_progress(const ExerciseSession& session) {
  if (session.run.state != ExerciseRunState::InProgress) {
    return std::unexpected(refuse_from(session.run.state, kToExerciseAction));
  }
  return {};
}

// Returns a reference into the session, valid until run.outcome is replaced or the session goes
// away. A new outcome says Draft, so a transition must set run_state after this call.
ExerciseOutcome& ensure_outcome(ExerciseSession& session) {
  if (!session.run.outcome) session.run.outcome = new_outcome(session.run.id);
  return *session.run.outcome;
}

void append_exercise_event(ExerciseSession& session, EventLane lane, JsonValue payload) {
  ExerciseEvent e;
  e.id = new_id();
  e.run_id = session.run.id;
  e.lane = lane;
  e.at = now_secs();
  e.payload = std::move(payload);
  session.events.push_back(std::move(e));
}

// Accepts only the Authorized state, so a draft cannot start directly and a run cannot start
// twice. The start time is set here and resume_exercise leaves it alone, so it stays that of the
// first start.
CoreResult<void> start_exercise(ExerciseSession& session) {
  if (session.run.state != ExerciseRunState::Authorized) {
    return std::unexpected(refuse_from(session.run.state, kToInProgress));
  }
  const std::int64_t now = now_secs();
  session.run.state = ExerciseRunState::InProgress;
  session.run.started_at = now;
  ExerciseOutcome& o = ensure_outcome(session);
  o.run_state = ExerciseRunState::InProgress;
  o.succeeded_mission = false;
  append_exercise_event(session, EventLane::Technical, JsonValue{{"message", "exercice démarré"}});
  return {};
}

// Keeps one signal in three places: as a typed entry, as a readable partial result and as an event
// in the participant lane. The run stays in progress, so any number of signals can follow each
// other.
CoreResult<void> record_participant_signal(ExerciseSession& session, SignalKind kind, std::string note) {
  if (auto ok = require_in_progress(session); !ok) return ok;
  const std::int64_t now = now_secs();
  ExerciseOutcome& o = ensure_outcome(session);
  o.participant_signals.push_back(ParticipantSignal{now, kind, note});
  o.partial_results.push_back(PartialResult{now, std::string(signal_kind_label(kind)) + " \u2014 " + note});
  // Having to ask the creator also counts as an intervention, which the summary and the corrective
  // actions read later. If the session has no creator role, a fresh id fills the field.
  if (kind == SignalKind::MustAskCreator) {
    o.creator_interventions.push_back(
        Intervention{now, session.creator_role_id ? *session.creator_role_id : new_id(), note});
  }
  JsonValue payload = JsonValue::object();
  payload["kind"] = signal_kind_to_value(kind);
  // The note is moved only here, after its last copy into the outcome. Moving it earlier would
  // leave the later entries without their text.
  payload["note"] = std::move(note);
  append_exercise_event(session, EventLane::Participant, std::move(payload));
  return {};
}

// Closes the run with the verifier's verdict, then derives the mission result and the corrective
// actions from what the outcome has gathered. The finding goes in first, so that on a failure its
// own note becomes an action too.
CoreResult<ExerciseOutcome> complete_exercise(ExerciseSession& session, bool succeeded, std::string note) {
  if (auto ok = require_in_progress(session); !ok) return std::unexpected(ok.error());
  const std::int64_t now = now_secs();
  ExerciseOutcome& o = ensure_outcome(session);
  o.verifier_findings.push_back(VerifierFinding{now, std::string("sc-1"), note});
  o.run_state = ExerciseRunState::Completed;
  if (succeeded && o.interruptions > 0) {
    o.partial_results.push_back(PartialResult{
        now,
        "Le vérificateur constate un succès, mais l'exercice a été repris après interruption : ce résultat ne "
        "vaut pas reprise démontrée. Nouvelle tentative = nouveau contrat."});
  }
  // The verdict alone is not enough. With succeeded true and one interruption, the mission counts
  // as not succeeded and the capability as Blocked, and the partial result added above says why.
  o.succeeded_mission = succeeded && o.interruptions == 0;
  o.capability_outcome = o.succeeded_mission ? CapabilityOutcome::Maintained : CapabilityOutcome::Blocked;

  // Rebuilt from the stored entries. A failure with the finding "z", after a creator request "y"
  // and a missing piece of information "x", gives z, y, x in that order; a success gives only y
  // and x. Blank notes add nothing.
  o.corrective_actions.clear();
  if (!o.succeeded_mission) {
    for (const auto& f : o.verifier_findings) {
      if (!is_blank(f.note)) o.corrective_actions.push_back(CorrectiveAction{new_id(), f.note, "verifier"});
    }
  }
  for (const auto& i : o.creator_interventions) {
    if (!is_blank(i.reason)) o.corrective_actions.push_back(CorrectiveAction{new_id(), i.reason, "creator"});
  }
  for (const auto& s : o.participant_signals) {
    // MustAskCreator is passed over because its note already became an action through the
    // interventions; taking it here would list it twice.
    if ((s.kind == SignalKind::CannotFindInfo || s.kind == SignalKind::ProcedureMismatch) && !is_blank(s.note)) {
      o.corrective_actions.push_back(CorrectiveAction{new_id(), s.note, "participant"});
    }
  }

  session.run.state = ExerciseRunState::Completed;
  session.run.ended_at = now;
  ExerciseOutcome copy = o;
  JsonValue payload = JsonValue::object();
  payload["note"] = std::move(note);
  // Records the verdict as given, which can be true while succeeded_mission is false after an
  // interruption.
  payload["succeeded"] = succeeded;
  append_exercise_event(session, EventLane::Verifier, std::move(payload));
  return copy;
}

// Stops a run without judging it: the capability gets no outcome, and the signals and partial
// results so far are kept for a later resume.
CoreResult<ExerciseOutcome> interrupt_exercise(ExerciseSession& session, std::string reason) {
  if (auto ok = require_in_progress(session); !ok) return std::unexpected(ok.error());
  const std::int64_t now = now_secs();
  ExerciseOutcome& o = ensure_outcome(session);
  o.run_state = ExerciseRunState::Interrupted;
  o.succeeded_mission = false;
  o.capability_outcome = std::nullopt;
  // Chosen before the new entry is added; afterwards the list is never empty and the first wording
  // could not occur.
  const std::string prefix = o.partial_results.empty() ? "Interrompu : " : "Interrompu, résultats partiels conservés : ";
  o.partial_results.push_back(PartialResult{now, prefix + reason});
  session.run.state = ExerciseRunState::Interrupted;
  session.run.ended_at = now;
  ExerciseOutcome copy = o;
  JsonValue payload = JsonValue::object();
  payload["message"] = "interrompu";
  payload["reason"] = std::move(reason);
  append_exercise_event(session, EventLane::Technical, std::move(payload));
  return copy;
}

// Continues the same run under the same contract and authorization, where retry_exercise would
// make new ones. Each resume raises the interruption count, so the run can still be completed but
// no longer as a success.
CoreResult<void> resume_exercise(ExerciseSession& session) {
  if (session.run.state != ExerciseRunState::Interrupted) {
    return std::unexpected(refuse_from(session.run.state, kToInProgress));
  }
  const std::int64_t now = now_secs();
  session.run.state = ExerciseRunState::InProgress;
  // The run is open again, so the time of the interruption must not remain as its end.
  session.run.ended_at = std::nullopt;
  ExerciseOutcome& o = ensure_outcome(session);
  o.run_state = ExerciseRunState::InProgress;
  o.succeeded_mission = false;
  // The count stays at its maximum rather than wrapping to 0, which would let
  // a resumed run count as a success again.
  if (o.interruptions != UINT32_MAX) o.interruptions += 1;
  o.partial_results.push_back(
      PartialResult{now, "Exercice repris après interruption ; les constats précédents restent."});
  append_exercise_event(session, EventLane::Technical, JsonValue{{"message", "repris après interruption"}});
  return {};
}

// Prepares a new attempt from an interrupted or completed run. The terms are copied, but signals,
// findings, events and the interruption count are not, so the new session starts in Draft and
// needs its own authorization.
CoreResult<ExerciseSession> retry_exercise(const ExerciseSession& session, std::string_view situation) {
  const ExerciseRunState state = session.run.state;
  if (state != ExerciseRunState::Interrupted && state != ExerciseRunState::Completed) {
    return std::unexpected(refuse_from(state, kToRetry));
  }
  std::string next = trim(situation);
  if (next.empty()) next = "vérifier que l'on a transmis la méthode, pas seulement réussi le premier cas";

  const ExerciseContract& old = session.contract;
  // A view into the old contract, so dropping final periods shortens only the view. The test for
  // empty stops the loop on a text made of nothing but periods.
  std::string_view objective = old.objective;
  while (!objective.empty() && objective.back() == '.') objective.remove_suffix(1);

  ExerciseDraft d;
  d.organization_id = old.organization_id;
  d.capability_id = old.capability_id;
  d.kind = old.kind;
  d.objective = std::string(objective) + " Nouvelle situation : " + next + ".";
  d.environment = old.environment;
  d.allowed_documents = old.allowed_documents;
  d.allowed_access = old.allowed_access;
  d.success_criteria = old.success_criteria;
  d.allowed_assistance = old.allowed_assistance;
  d.stop_conditions = old.stop_conditions;
  // Going from version 1 to 2 makes authorize_exercise refuse the earlier authorization. At the
  // maximum the version stays put instead of wrapping to 0, and the changed objective still gives
  // another hash.
  d.plan_version = old.plan_version == UINT32_MAX ? old.plan_version : old.plan_version + 1;
  d.creator_role_id = session.creator_role_id;

  auto created = create_exercise(std::move(d));
  if (!created) return created;
  // create_exercise leaves the note empty, so it is carried over here and the hash computed once
  // more to cover it.
  created->contract.sealed_creator_note = old.sealed_creator_note;
  created->contract.parameters_hash = compute_parameters_hash(created->contract);
  return created;
}

// ---------------------------------------------------------------------------
// Summary and proof

std::vector<std::string> list_intervention_reasons(const std::vector<Intervention>& interventions) {
  std::vector<std::string> out;
  out.reserve(interventions.size());
  for (std::size_t i = 0; i < interventions.size(); ++i) {
    out.push_back(std::to_string(i + 1) + ". " + interventions[i].reason);
  }
  return out;
}

// Tests the interrupted states first, then success; every other outcome, even one not yet
// finished, reads as a mission that did not succeed.
std::string summarize_outcome(const ExerciseOutcome& o) {
  if (o.run_state == ExerciseRunState::Interrupted || o.run_state == ExerciseRunState::Aborted) {
    // The last partial result is the one interrupt_exercise added with the reason, since later
    // entries require a run in progress.
    if (!o.partial_results.empty() && !o.partial_results.back().description.empty()) {
      return "L'exercice a été interrompu. " + o.partial_results.back().description +
             " Un exercice interrompu n'est pas un succès.";
    }
    return "L'exercice a été interrompu. Un exercice interrompu n'est pas un succès.";
  }
  if (o.succeeded_mission) {
    const auto& iv = o.creator_interventions;
    // Up to two interventions are told in a sentence. From three on, the reasons are numbered from
    // 1, as in "1. a 2. b 3. c".
    switch (iv.size()) {
      case 0: return "La mission a abouti, sans intervention du créateur.";
      case 1: return "La mission a abouti, avec une intervention du créateur. Elle concernait " + iv[0].reason + ".";
      case 2:
        return "La mission a abouti, avec deux interventions du créateur. L'une concernait " + iv[0].reason +
               " ; l'autre " + iv[1].reason + ".";
      default: {
        std::string text = "La mission a abouti, avec " + std::to_string(iv.size()) + " interventions du créateur. ";
        const auto reasons = list_intervention_reasons(iv);
        for (std::size_t i = 0; i < reasons.size(); ++i) {
          if (i) text += ' ';
          text += reasons[i];
        }
        return text;
      }
    }
  }
  if (!o.verifier_findings.empty() && !o.verifier_findings.back().note.empty()) {
    return "La mission n'a pas abouti. " + o.verifier_findings.back().note;
  }
  return "La mission n'a pas abouti.";
}

// Does not look at the outcome, so the caller decides whether the run has earned a proof. Each
// call makes a new id, so calling twice for one run gives two proofs.
Proof new_takeover_proof(const ExerciseRun& run, const Id& capability_id, const OrganizationId& organization_id) {
  Proof p;
  p.id = new_id();
  p.organization_id = organization_id;
  p.status = ProofStatus::Tested;
  p.subject_id = capability_id;
  p.source_id = std::nullopt;
  p.exercise_id = run.id;
  p.reviewer_role_id = std::nullopt;
  p.protocol = "human_takeover";
  // Uses the end of the run, so a proof made later still carries the time of the exercise; the
  // current time serves only when no end is set.
  p.observed_at = run.ended_at ? *run.ended_at : now_secs();
  p.content_hash = std::nullopt;
  p.limits = "N'atteste que le contexte nommé de cet exercice ; pas une qualification automatique d'une nouvelle version.";
  return p;
}

}  // namespace lumeth::core
