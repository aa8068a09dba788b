/*
 * Tests the life of a human takeover exercise as operations on one session value, which holds the
 * contract, the run with its outcome, and the event journal. A contract is drafted and hashed, an
 * authorization matching that hash is installed, and the run then starts, collects signals, and is
 * interrupted, resumed or completed; a retry produces a separate session. Several tests snapshot
 * the session before a refused operation and compare it afterwards, because a refusal must change
 * nothing. The run state is stored in both the run and its outcome, and the tests check that the
 * two move together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "lumeth/core/exercise.hpp"

using namespace lumeth::core;

namespace {

const OrganizationId kOrg = to_organization_id(fixed_id(99));
const Id kCap = *parse_id("01J7PX8M00000000000000000A");
const Id kDoc = *parse_id("01J7PX8M00000000000000000B");
const Id kRole = *parse_id("01J7PX8M00000000000000000E");

// Builds a mission with a fixed id. Passing nullopt as owner matters: the session then has no
// creator role, which changes how requests to the creator are recorded.
Capability mission(std::string name = "Paie", std::optional<Id> owner = kRole, OrganizationId org = kOrg) {
  Capability c;
  c.id = kCap;
  c.organization_id = std::move(org);
  c.name = std::move(name);
  c.validation_owner_role_id = std::move(owner);
  return c;
}

// A session in the draft state with one allowed document; it has no authorization yet.
ExerciseSession drafted(std::optional<Id> owner = kRole) {
  auto s = draft_exercise_for_capability(kOrg, mission("Paie", std::move(owner)), {kDoc});
  EXPECT_TRUE(s);
  return *s;
}

// The order is fixed: the authorization is built from the finished contract, because it carries
// the contract's plan version and hash, and start is refused until it has been installed.
ExerciseSession started(std::optional<Id> owner = kRole) {
  ExerciseSession s = drafted(std::move(owner));
  EXPECT_TRUE(authorize_exercise(s, build_authorization(s.contract, kLocalOperator)));
  EXPECT_TRUE(start_exercise(s));
  return s;
}

// Rebuilds the refusal text from the two state labels, for example « brouillon » and « action
// d'exercice » with an arrow between them. The second label can name an action rather than a
// state.
std::string transition(std::string_view from, std::string_view to) {
  return "transition d'état interdite (" + std::string(from) + " \u2192 " + std::string(to) + ")";
}

std::vector<std::string> partial_texts(const ExerciseOutcome& o) {
  std::vector<std::string> out;
  for (const auto& p : o.partial_results) out.push_back(p.description);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and authorization

TEST(ExerciseCreation, DefaultExerciseOfAMission) {
  const ExerciseSession s = drafted();
  const ExerciseContract& c = s.contract;
  EXPECT_EQ(c.organization_id, kOrg);
  EXPECT_EQ(c.capability_id, kCap);
  EXPECT_EQ(c.kind, ExerciseKind::HumanTakeover);
  EXPECT_EQ(c.objective,
            "Reprendre la mission « Paie » avec les seuls moyens préparés, sans aide cachée du créateur.");
  EXPECT_EQ(c.environment, (ExerciseEnvironment{"Reprise humaine locale, hors production.", "local"}));
  EXPECT_EQ(c.allowed_documents, std::vector<Id>{kDoc});
  EXPECT_TRUE(c.allowed_access.empty());
  // A single criterion is created, and its id sc-1 is the one that completion later writes into
  // the verifier's finding.
  ASSERT_EQ(c.success_criteria.size(), 1u);
  EXPECT_EQ(c.success_criteria[0],
            (SuccessCriterion{"sc-1", "La mission est menée avec les seuls documents et accès autorisés.",
                              "Constat humain du vérificateur (identifiant d'exercice), jamais un jugement d'IA."}));
  EXPECT_EQ(c.allowed_assistance, (AssistancePolicy{false, true, false}));
  EXPECT_EQ(c.stop_conditions, (std::vector<std::string>{"demande au créateur hors contrat", "perte d'accès non prévue"}));
  EXPECT_FALSE(c.authorization);
  EXPECT_EQ(c.plan_version, 1u);
  EXPECT_EQ(c.sealed_creator_note,
            "Pendant l'exercice, le créateur n'a pas le droit de montrer un coffre personnel, de taguer à la place du "
            "relais, ni de dire où vit un secret d'accès. Mission : « Paie ».");
  // The hash of the sorted parameters, sealed note included.
  EXPECT_EQ(c.parameters_hash, "sha256:06eaa6ce4c1055a8d0538c8a624c19e090962ac4c78e8893a66ae67b98b17677");
  EXPECT_EQ(compute_parameters_hash(c), c.parameters_hash);

  // Run and contract have separate ids; the run points to its contract through contract_id, and
  // the outcome points to the run through exercise_id.
  EXPECT_NE(s.run.id, c.id);
  EXPECT_EQ(s.run.contract_id, c.id);
  EXPECT_EQ(s.run.organization_id, kOrg);
  EXPECT_EQ(s.run.state, ExerciseRunState::Draft);
  EXPECT_FALSE(s.run.started_at);
  EXPECT_FALSE(s.run.ended_at);
  EXPECT_TRUE(s.events.empty());
  EXPECT_EQ(s.creator_role_id, kRole);

  // The outcome exists from the draft on, so later steps fill it in instead of creating it.
  ASSERT_TRUE(s.run.outcome);
  const ExerciseOutcome& o = *s.run.outcome;
  EXPECT_EQ(o.exercise_id, s.run.id);
  EXPECT_EQ(o.run_state, ExerciseRunState::Draft);
  // Not yet judged is different from failed: the value stays unset until completion.
  EXPECT_FALSE(o.capability_outcome);
  EXPECT_FALSE(o.succeeded_mission);
  EXPECT_EQ(o.provenance.actor, "opérateur");
  EXPECT_EQ(o.provenance.note, "exercice humain ; l'IA n'est pas juge");
  EXPECT_EQ(o.execution_limits, "exercice humain, hors sandbox technique, hors production");
  EXPECT_EQ(o.interruptions, 0u);

  // Without documents and without a validation owner.
  auto bare = draft_exercise_for_capability(kOrg, mission("Paie", std::nullopt), {});
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->contract.allowed_documents.empty());
  EXPECT_FALSE(bare->creator_role_id);
  // The scope's sources come from the allowed documents, so none allowed means an empty scope, and
  // building it still works.
  EXPECT_TRUE(build_authorization(bare->contract, kLocalOperator).scope.source_ids.empty());
}

TEST(ExerciseCreation, SealedNoteOfTheDemoOrganisation) {
  const std::string plain = sealed_note_for_capability(mission("Paie"));
  // Only the organisation differs from the plain mission, so the extra sentence depends on the
  // organisation id and not on the mission's name.
  const std::string demo = sealed_note_for_capability(mission("Paie", kRole, to_organization_id(demo_organization_id())));
  EXPECT_EQ(demo, plain +
                      " Ne pas dire que le jeton vit sur un compte GitHub personnel partagé, ni qu'il est absent de "
                      "RELEASE.md.");
  EXPECT_EQ(sealed_note_for_capability(mission("Paie")), plain);
}

TEST(ExerciseCreation, ParametersHashCoversParametersOnly) {
  const ExerciseSession s = drafted();
  ExerciseContract other = s.contract;
  // The hash must ignore the authorization in particular: it is added after hashing and itself
  // carries the hash, so counting it would invalidate the contract as soon as it was authorized.
  other.id = kDoc;
  other.organization_id = to_organization_id(fixed_id(7));
  other.authorization = build_authorization(s.contract, "x");
  EXPECT_EQ(compute_parameters_hash(other), s.contract.parameters_hash);

  ExerciseContract reordered = s.contract;
  // The same two conditions in the other order give another hash. Lists are hashed in their given
  // order, so code that reorders stop conditions or documents also invalidates an existing
  // authorization.
  reordered.stop_conditions = {"perte d'accès non prévue", "demande au créateur hors contrat"};
  EXPECT_NE(compute_parameters_hash(reordered), s.contract.parameters_hash);
  ExerciseContract docs = s.contract;
  docs.allowed_documents = {kRole, kDoc};
  ExerciseContract docs_swapped = s.contract;
  docs_swapped.allowed_documents = {kDoc, kRole};
  EXPECT_NE(compute_parameters_hash(docs), compute_parameters_hash(docs_swapped));
  ExerciseContract no_note = s.contract;
  // Removing the note changes the hash, so an authorization covers the note as well as the visible
  // terms.
  no_note.sealed_creator_note.reset();
  EXPECT_NE(compute_parameters_hash(no_note), s.contract.parameters_hash);
}

TEST(ExerciseCreation, RefusesTheAiAsJudge) {
  ExerciseDraft d;
  // The check lies in creation itself: the rest of the draft is left at its defaults and the error
  // is still this one.
  d.allowed_assistance.ai_may_judge_success = true;
  auto s = create_exercise(d);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), CoreError::ai_may_not_judge_success());

  // A contract read so from elsewhere is refused at authorization, before the state.
  ExerciseSession judged = drafted();
  judged.contract.allowed_assistance.ai_may_judge_success = true;
  // A completed run would also be refused for its state. Getting the AI error instead proves that
  // this check runs first.
  judged.run.state = ExerciseRunState::Completed;
  const ExerciseSession before = judged;
  auto a = authorize_exercise(judged, build_authorization(judged.contract, kLocalOperator));
  ASSERT_FALSE(a);
  EXPECT_EQ(format_core_error(a.error()), "l'IA ne peut pas juger le succès d'un exercice");
  EXPECT_EQ(judged, before);
  // And its retry is refused with the same error, the old session untouched.
  auto retried = retry_exercise(judged, "x");
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error().kind, CoreError::Kind::AiMayNotJudgeSuccess);
  EXPECT_EQ(judged, before);
}

TEST(ExerciseAuthorization, ChecksInOrderAndInstalls) {
  ExerciseSession s = drafted();
  // The correct authorization that each case below copies and then spoils in one respect.
  const Authorization good = build_authorization(s.contract, kLocalOperator);
  EXPECT_EQ(good.granted_by, "opérateur local");
  EXPECT_EQ(good.scope.capability_id, kCap);
  EXPECT_EQ(good.scope.source_ids, std::vector<Id>{kDoc});
  EXPECT_FALSE(good.expires_at);
  EXPECT_FALSE(good.scope.sandbox_profile);

  struct Case {
    std::string name;
    // Each change is applied to a fresh copy, so the cases do not build on each other.
    std::function<void(Authorization&)> spoil;
    std::string text;
  };
  // The first case breaks both the version and the hash and expects the version message, which
  // fixes the order of those two checks. The others break one field each, so each message can be
  // tied to its cause.
  const std::vector<Case> cases = {
      {"plan version before hash",
       [](Authorization& a) {
         a.plan_version = 2;
         a.parameters_hash = "sha256:autre";
       },
       "autorisation invalide : plan_version ne correspond pas ; l'autorisation est invalidée"},
      {"hash", [](Authorization& a) { a.parameters_hash = "sha256:autre"; },
       "autorisation invalide : parameters_hash ne correspond pas ; l'autorisation est invalidée"},
      {"mission", [](Authorization& a) { a.scope.capability_id = kDoc; },
       "autorisation invalide : l'autorisation n'est pas réutilisable pour une autre mission"},
      {"kind", [](Authorization& a) { a.scope.exercise_kind = ExerciseKind::Substitution; },
       "autorisation invalide : le type d'exercice de l'autorisation ne correspond pas"},
  };
  for (const auto& c : cases) {
    Authorization a = good;
    c.spoil(a);
    // All cases share the same session. This works only because a refused authorization leaves it
    // in draft, and the comparison below checks exactly that.
    const ExerciseSession before = s;
    auto r = authorize_exercise(s, a);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(format_core_error(r.error()), c.text) << c.name;
    EXPECT_EQ(s, before) << c.name;
  }

  // Unchecked fields: an expired authorization from anyone is accepted.
  Authorization expired = good;
  // Time 1 is one second after the epoch, long past; the granter is empty and the sources no
  // longer match the contract. Acceptance shows that none of these three is compared.
  expired.expires_at = 1;
  expired.granted_by = "";
  expired.scope.source_ids.clear();
  ASSERT_TRUE(authorize_exercise(s, expired));
  EXPECT_EQ(s.contract.authorization, expired);
  EXPECT_EQ(s.run.state, ExerciseRunState::Authorized);
  // The outcome keeps its own copy of the state, which must follow the run's.
  EXPECT_EQ(s.run.outcome->run_state, ExerciseRunState::Authorized);
  // A second authorization replaces the first.
  ASSERT_TRUE(authorize_exercise(s, good));
  EXPECT_EQ(s.contract.authorization, good);
  // Two authorizations have been installed and the journal is still empty: it begins with the
  // start of the run.
  EXPECT_TRUE(s.events.empty());

  // An authorization built before the sealed note was set no longer matches.
  auto raw = create_exercise(ExerciseDraft{kOrg, kCap, ExerciseKind::HumanTakeover, "o", {}, {}, {}, {}, {}, {}, 1, {}});
  ASSERT_TRUE(raw);
  const Authorization early = build_authorization(raw->contract, kLocalOperator);
  raw->contract.sealed_creator_note = "note";
  // Whoever edits a contract parameter must recompute the stored hash. The earlier authorization
  // still has the old one, and that difference is what gets refused.
  raw->contract.parameters_hash = compute_parameters_hash(raw->contract);
  auto late = authorize_exercise(*raw, early);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), CoreError::invalid_authorization("parameters_hash ne correspond pas ; l'autorisation est invalidée"));

  // A run without an outcome keeps none.
  ExerciseSession no_outcome = drafted();
  // Authorization updates the outcome's state only if there is an outcome; it does not create one
  // as recording a signal does.
  no_outcome.run.outcome.reset();
  ASSERT_TRUE(authorize_exercise(no_outcome, build_authorization(no_outcome.contract, kLocalOperator)));
  EXPECT_FALSE(no_outcome.run.outcome);
}

// ---------------------------------------------------------------------------
// State machine

TEST(ExerciseStateMachine, RefusesEveryOperationInEveryForbiddenStateWithoutChange) {
  using S = ExerciseRunState;
  // The to field is the target named in the refusal. Operations that need a run in progress share
  // the target « action d'exercice » because they are refused by a common guard.
  struct Op {
    std::string name;
    std::vector<S> allowed;
    std::string to;
    std::function<CoreResult<void>(ExerciseSession&)> run;
  };
  // Completion, interruption and retry return a value on success. Dropping it and keeping the
  // error gives all operations one signature for the table.
  const auto drop = [](auto r) -> CoreResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // Seven operations over six states make 42 pairs, of which nine are allowed and 33 must be
  // refused. An aborted run is in no allowed list, so nothing leads out of that state, not even a
  // retry.
  const std::vector<Op> ops = {
      {"authorize", {S::Draft, S::Authorized}, "autorisé",
       [](ExerciseSession& s) { return authorize_exercise(s, build_authorization(s.contract, kLocalOperator)); }},
      {"start", {S::Authorized}, "en cours", [](ExerciseSession& s) { return start_exercise(s); }},
      {"signal", {S::InProgress}, "action d'exercice",
       [](ExerciseSession& s) { return record_participant_signal(s, SignalKind::MustAskCreator, "n"); }},
      {"complete", {S::InProgress}, "action d'exercice",
       [drop](ExerciseSession& s) { return drop(complete_exercise(s, true, "n")); }},
      {"interrupt", {S::InProgress}, "action d'exercice",
       [drop](ExerciseSession& s) { return drop(interrupt_exercise(s, "r")); }},
      {"resume", {S::Interrupted}, "en cours", [](ExerciseSession& s) { return resume_exercise(s); }},
      {"retry", {S::Interrupted, S::Completed}, "nouvelle tentative",
       [drop](ExerciseSession& s) { return drop(retry_exercise(s, "x")); }},
  };
  const std::vector<S> states = {S::Draft, S::Authorized, S::InProgress, S::Interrupted, S::Completed, S::Aborted};

  // A session with some history, put into each state.
  ExerciseSession base = started();
  // The signal gives the session events, a partial result and a recorded signal, so the unchanged
  // check has content to compare and not only empty lists.
  ASSERT_TRUE(record_participant_signal(base, SignalKind::CannotFindInfo, "où ?"));
  for (const auto& op : ops) {
    for (const S state : states) {
      ExerciseSession s = base;
      // Run and outcome are set to the same state, since a real session would have them in step.
      // Writing them directly reaches every state without a separate path for each.
      s.run.state = state;
      s.run.outcome->run_state = state;
      const ExerciseSession before = s;
      const bool allowed = std::find(op.allowed.begin(), op.allowed.end(), state) != op.allowed.end();
      auto r = op.run(s);
      if (allowed) {
        // The error in the message is only read when the expectation fails, as the streamed part
        // is not evaluated on success.
        EXPECT_TRUE(r) << op.name << " in " << enum_name(state) << ": " << format_core_error(r.error());
        // What an allowed operation does is tested elsewhere; here it is enough that it is
        // accepted.
        continue;
      }
      ASSERT_FALSE(r) << op.name << " in " << enum_name(state);
      EXPECT_EQ(r.error().kind, CoreError::Kind::IllegalTransition);
      EXPECT_EQ(format_core_error(r.error()), transition(run_state_label(state), op.to))
          << op.name << " in " << enum_name(state);
      // A check made after a first change, such as an event added before the state test, would be
      // caught by this comparison.
      EXPECT_EQ(s, before) << op.name << " in " << enum_name(state);
    }
  }
  ExerciseSession plain = drafted();
  // The shared guard is also called directly, to show that its refusal has the same text as the
  // operations that use it.
  EXPECT_EQ(format_core_error(require_in_progress(plain).error()), transition("brouillon", "action d'exercice"));
}

TEST(ExerciseStateMachine, WholeExercise) {
  ExerciseSession s = drafted();
  ASSERT_TRUE(authorize_exercise(s, build_authorization(s.contract, kLocalOperator)));
  ASSERT_TRUE(start_exercise(s));
  EXPECT_EQ(s.run.state, ExerciseRunState::InProgress);
  ASSERT_TRUE(s.run.started_at);
  // Kept to prove later that a resumption continues the same run and does not restart its clock.
  const std::int64_t first_start = *s.run.started_at;
  EXPECT_EQ(s.run.outcome->run_state, ExerciseRunState::InProgress);

  ASSERT_TRUE(record_participant_signal(s, SignalKind::CannotFindInfo, "où est la clé ?"));
  ASSERT_TRUE(record_participant_signal(s, SignalKind::MustAskCreator, "quel compte ?"));
  // A blank note is accepted and stored as given. It is left out only later, when corrective
  // actions are drawn up.
  ASSERT_TRUE(record_participant_signal(s, SignalKind::ProcedureMismatch, "  "));
  EXPECT_EQ(s.run.state, ExerciseRunState::InProgress);
  const ExerciseOutcome& o = *s.run.outcome;
  ASSERT_EQ(o.participant_signals.size(), 3u);
  EXPECT_EQ(o.participant_signals[2].note, "  ");
  // Of the three signals, only the request to the creator also counts as an intervention,
  // attributed to the session's creator role.
  ASSERT_EQ(o.creator_interventions.size(), 1u);
  EXPECT_EQ(o.creator_interventions[0].by_role_id, kRole);
  EXPECT_EQ(o.creator_interventions[0].reason, "quel compte ?");

  auto interrupted = interrupt_exercise(s, "panne");
  ASSERT_TRUE(interrupted);
  // The returned outcome must equal the stored one, so a caller can use either without reading the
  // session again.
  EXPECT_EQ(*interrupted, *s.run.outcome);
  EXPECT_EQ(s.run.state, ExerciseRunState::Interrupted);
  EXPECT_TRUE(s.run.ended_at);
  EXPECT_FALSE(s.run.outcome->capability_outcome);
  // An interruption alone leaves the counter at 0; the resumption raises it. The field therefore
  // counts resumed interruptions, and that count is what bars a later success.
  EXPECT_EQ(s.run.outcome->interruptions, 0u);

  ASSERT_TRUE(resume_exercise(s));
  EXPECT_EQ(s.run.state, ExerciseRunState::InProgress);
  // The end time set by the interruption is cleared, since the run is open again.
  EXPECT_FALSE(s.run.ended_at);
  EXPECT_EQ(s.run.started_at, first_start);
  EXPECT_EQ(s.run.outcome->interruptions, 1u);

  auto done = complete_exercise(s, true, "réussi avec aide");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, *s.run.outcome);
  EXPECT_EQ(s.run.state, ExerciseRunState::Completed);
  EXPECT_TRUE(s.run.ended_at);
  EXPECT_EQ(done->run_state, ExerciseRunState::Completed);
  // A resumed run never counts as a success.
  EXPECT_FALSE(done->succeeded_mission);
  // The blocked result comes from the resumption and not from the verifier, who reported a
  // success.
  EXPECT_EQ(done->capability_outcome, CapabilityOutcome::Blocked);
  ASSERT_EQ(done->verifier_findings.size(), 1u);
  EXPECT_EQ(done->verifier_findings[0].criterion_id, "sc-1");
  // One list gathers the history in order: each signal as its label, a dash and the note, even a
  // blank one, then the interruption and the resumption. The interruption uses its longer wording
  // because results already existed. The last entry explains why a reported success was not
  // counted.
  EXPECT_EQ(partial_texts(*done),
            (std::vector<std::string>{
                "je ne trouve pas l'information \u2014 où est la clé ?",
                "je dois demander au créateur \u2014 quel compte ?",
                "la procédure ne correspond pas \u2014   ",
                "Interrompu, résultats partiels conservés : panne",
                "Exercice repris après interruption ; les constats précédents restent.",
                "Le vérificateur constate un succès, mais l'exercice a été repris après interruption : ce résultat "
                "ne vaut pas reprise démontrée. Nouvelle tentative = nouveau contrat.",
            }));
  std::vector<std::pair<std::string, std::string>> actions;
  for (const auto& a : done->corrective_actions) actions.emplace_back(a.description, a.origin);
  // The order goes by origin, not by time: verifier, creator, participant. The blank mismatch note
  // yields no action, and « quel compte ? » appears once, under the creator, although a
  // participant sent the signal.
  EXPECT_EQ(actions, (std::vector<std::pair<std::string, std::string>>{
                         {"réussi avec aide", "verifier"},
                         {"quel compte ?", "creator"},
                         {"où est la clé ?", "participant"},
                     }));

  // The journal: one event per operation, in its lane, with its payload.
  std::vector<std::pair<EventLane, std::string>> journal;
  for (const auto& e : s.events) {
    EXPECT_EQ(e.run_id, s.run.id);
    // Payloads are compared as JSON text, so key names and their order are fixed too.
    journal.emplace_back(e.lane, write_value(e.payload));
  }
  // The verifier's event keeps the judgement as it was given, with succeeded true, while the
  // outcome says false. The journal records what was reported and the outcome what it was worth.
  EXPECT_EQ(journal, (std::vector<std::pair<EventLane, std::string>>{
                         {EventLane::Technical, R"({"message":"exercice démarré"})"},
                         {EventLane::Participant, R"({"kind":"cannot_find_info","note":"où est la clé ?"})"},
                         {EventLane::Participant, R"({"kind":"must_ask_creator","note":"quel compte ?"})"},
                         {EventLane::Participant, R"({"kind":"procedure_mismatch","note":"  "})"},
                         {EventLane::Technical, R"({"message":"interrompu","reason":"panne"})"},
                         {EventLane::Technical, R"({"message":"repris après interruption"})"},
                         {EventLane::Verifier, R"({"note":"réussi avec aide","succeeded":true})"},
                     }));

  // The retry: a new exercise; the old one untouched.
  const ExerciseSession old = s;
  // The situation is padded to show that it is trimmed before it goes into the new objective.
  auto retry = retry_exercise(s, "  autre poste  ");
  ASSERT_TRUE(retry);
  EXPECT_EQ(s, old);
  const ExerciseSession& n = *retry;
  EXPECT_NE(n.contract.id, s.contract.id);
  EXPECT_NE(n.run.id, s.run.id);
  EXPECT_EQ(n.run.contract_id, n.contract.id);
  // The retry starts again from draft with an empty outcome and journal, so past interruptions do
  // not count against it.
  EXPECT_EQ(n.run.state, ExerciseRunState::Draft);
  EXPECT_EQ(n.run.outcome->exercise_id, n.run.id);
  EXPECT_TRUE(n.run.outcome->partial_results.empty());
  EXPECT_TRUE(n.events.empty());
  EXPECT_FALSE(n.contract.authorization);
  // The version goes from 1 to 2, which is enough to make the previous authorization unusable.
  EXPECT_EQ(n.contract.plan_version, 2u);
  // The final full stop of the old objective is removed before the new sentence is added, so the
  // two run on without a stop between them.
  EXPECT_EQ(n.contract.objective,
            "Reprendre la mission « Paie » avec les seuls moyens préparés, sans aide cachée du créateur Nouvelle "
            "situation : autre poste.");
  EXPECT_EQ(n.contract.sealed_creator_note, s.contract.sealed_creator_note);
  // Objective and version have both changed, so the hash has to be computed again; a copied one
  // would no longer describe the contract.
  EXPECT_EQ(n.contract.parameters_hash, compute_parameters_hash(n.contract));
  EXPECT_EQ(n.creator_role_id, kRole);
  EXPECT_EQ(n.contract.allowed_documents, s.contract.allowed_documents);

  // The old authorization does not serve the retry: the plan version is checked first.
  ExerciseSession next = n;
  auto stale = authorize_exercise(next, *s.contract.authorization);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), CoreError::invalid_authorization("plan_version ne correspond pas ; l'autorisation est invalidée"));
  ASSERT_TRUE(authorize_exercise(next, build_authorization(next.contract, kLocalOperator)));
  ASSERT_TRUE(start_exercise(next));
  // The same mission now succeeds, because this run was never resumed. The blank note yields no
  // corrective action.
  auto ok = complete_exercise(next, true, "  ");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->succeeded_mission);
  EXPECT_EQ(ok->capability_outcome, CapabilityOutcome::Maintained);
  EXPECT_TRUE(ok->corrective_actions.empty());
}

TEST(ExerciseStateMachine, CompletionOutcomes) {
  // Success on a run never interrupted: no action drawn from the verifier's note.
  ExerciseSession s = started();
  auto ok = complete_exercise(s, true, "tout est là");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->succeeded_mission);
  EXPECT_EQ(ok->capability_outcome, CapabilityOutcome::Maintained);
  // On a success the verifier's note is praise rather than a task. The previous test shows the
  // other side: there the same kind of note became an action because the result was not counted.
  EXPECT_TRUE(ok->corrective_actions.empty());
  EXPECT_TRUE(ok->partial_results.empty());

  // Failure with a blank note: blocked, no action.
  ExerciseSession f = started();
  auto failed = complete_exercise(f, false, " \t");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->succeeded_mission);
  EXPECT_EQ(failed->capability_outcome, CapabilityOutcome::Blocked);
  EXPECT_TRUE(failed->corrective_actions.empty());
  // The note is kept verbatim in the event, even though it was too blank to give an action.
  EXPECT_EQ(write_value(f.events.back().payload), R"({"note":" \t","succeeded":false})");

  // A request to the creator without a creator role: a fresh role id; its note
  // becomes a creator action, never a participant one.
  ExerciseSession orphan = started(std::nullopt);
  ASSERT_TRUE(record_participant_signal(orphan, SignalKind::MustAskCreator, "quel mot de passe ?"));
  // The intervention needs a role id, so one is generated when the session has none. Only its
  // length of 26 characters can be checked, as the value is not known in advance.
  const Id asked = orphan.run.outcome->creator_interventions.at(0).by_role_id;
  EXPECT_EQ(asked.str().size(), 26u);
  // With an empty verifier's note, the single action left must come from the request to the
  // creator.
  auto done = complete_exercise(orphan, false, "");
  ASSERT_TRUE(done);
  ASSERT_EQ(done->corrective_actions.size(), 1u);
  EXPECT_EQ(done->corrective_actions[0].origin, "creator");
  EXPECT_EQ(done->corrective_actions[0].description, "quel mot de passe ?");
}

TEST(ExerciseStateMachine, InterruptionsAndResumptions) {
  ExerciseSession fresh = started();
  auto first = interrupt_exercise(fresh, "coupure");
  ASSERT_TRUE(first);
  // The short wording is used because nothing had been recorded before the cut.
  EXPECT_EQ(first->partial_results.back().description, "Interrompu : coupure");

  ExerciseSession s = started();
  // Two full rounds, to show that the counter adds up and that the earlier entries survive each
  // resumption.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(interrupt_exercise(s, "r" + std::to_string(i)));
    ASSERT_TRUE(resume_exercise(s));
  }
  EXPECT_EQ(s.run.outcome->interruptions, 2u);
  // In round 0 the list is empty, so the short form is used. By round 1 it holds two entries, the
  // first cut and its resumption, and the long form appears even though no participant sent a
  // signal.
  EXPECT_EQ(partial_texts(*s.run.outcome),
            (std::vector<std::string>{"Interrompu : r0",
                                      "Exercice repris après interruption ; les constats précédents restent.",
                                      "Interrompu, résultats partiels conservés : r1",
                                      "Exercice repris après interruption ; les constats précédents restent."}));

  // A run that reaches storage without an outcome gets an empty one.
  ExerciseSession bare = started();
  bare.run.outcome.reset();
  ASSERT_TRUE(record_participant_signal(bare, SignalKind::CannotFindInfo, "x"));
  ASSERT_TRUE(bare.run.outcome);
  // The outcome created on demand must be tied to this run; an id of its own would cut the link
  // between the two.
  EXPECT_EQ(bare.run.outcome->exercise_id, bare.run.id);
  EXPECT_EQ(bare.run.outcome->participant_signals.size(), 1u);

  // The count of resumptions never wraps back to zero.
  ExerciseSession worn = started();
  ASSERT_TRUE(interrupt_exercise(worn, "r"));
  // One more than UINT32_MAX would wrap to 0, and the run would look as if it had never been
  // resumed. The success reported below would then count, so the counter has to stop at its
  // maximum.
  worn.run.outcome->interruptions = UINT32_MAX;
  ASSERT_TRUE(resume_exercise(worn));
  EXPECT_EQ(worn.run.outcome->interruptions, UINT32_MAX);
  auto after = complete_exercise(worn, true, "");
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->succeeded_mission);
}

TEST(ExerciseStateMachine, RetryObjectiveAndPlanVersion) {
  struct Case {
    std::string objective;
    std::string situation;
    std::string expected;
  };
  // All trailing full stops are removed, so "Payer..." becomes "Payer". Nothing is trimmed before
  // that: in "Payer. " the last character is a space, so the stop stays and two spaces follow. A
  // blank situation, no-break space included, is replaced by a default sentence. A situation's own
  // stop is kept, which gives "fin..", and an empty objective leaves a leading space.
  const std::vector<Case> cases = {
      {"Payer...", "autre poste", "Payer Nouvelle situation : autre poste."},
      {"Payer.", " \t\u00a0", "Payer Nouvelle situation : vérifier que l'on a transmis la méthode, pas seulement réussi le premier cas."},
      {"Payer", "fin.", "Payer Nouvelle situation : fin.."},
      {"Payer. ", "x", "Payer.  Nouvelle situation : x."},
      {"", "x", " Nouvelle situation : x."},
  };
  for (const auto& c : cases) {
    ExerciseSession s = started();
    s.contract.objective = c.objective;
    // A run in progress cannot be retried, so it is interrupted first; completing it would serve
    // as well.
    ASSERT_TRUE(interrupt_exercise(s, "r"));
    auto n = retry_exercise(s, c.situation);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->contract.objective, c.expected);
  }
  ExerciseSession top = started();
  // The next version would wrap to 0; the retry must stay at the maximum instead.
  top.contract.plan_version = UINT32_MAX;
  top.contract.sealed_creator_note.reset();
  ASSERT_TRUE(complete_exercise(top, false, ""));
  auto n = retry_exercise(top, "x");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->contract.plan_version, UINT32_MAX);
  // A contract without a sealed note passes that absence on; the retry does not write a default
  // note.
  EXPECT_FALSE(n->contract.sealed_creator_note);
  // The hash must also be right at these limits, with an unchanged version number and no note.
  EXPECT_EQ(n->contract.parameters_hash, compute_parameters_hash(n->contract));
}

TEST(ExerciseStateMachine, ParseSignalKind) {
  // Each kind has two spellings, all underscores or all hyphens. Matching is exact: a leading
  // space, capitals or a mix of both separators is refused, so callers must clean their input
  // first.
  const std::vector<std::pair<std::string, std::optional<SignalKind>>> cases = {
      {"cannot_find_info", SignalKind::CannotFindInfo},
      {"cannot-find-info", SignalKind::CannotFindInfo},
      {"procedure_mismatch", SignalKind::ProcedureMismatch},
      {"procedure-mismatch", SignalKind::ProcedureMismatch},
      {"must_ask_creator", SignalKind::MustAskCreator},
      {"must-ask-creator", SignalKind::MustAskCreator},
      {" must_ask_creator", std::nullopt},
      {"MUST_ASK_CREATOR", std::nullopt},
      {"must_ask-creator", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, kind] : cases) {
    auto r = parse_signal_kind(text);
    if (kind) {
      ASSERT_TRUE(r) << text;
      EXPECT_EQ(*r, *kind);
    } else {
      ASSERT_FALSE(r) << text;
      // The error repeats the input untouched, which keeps a stray space or odd case visible to
      // the reader.
      EXPECT_EQ(r.error(), CoreError::msg("signal inconnu : " + text));
    }
  }
  // This label is the text that opens the matching partial result when such a signal is recorded.
  EXPECT_EQ(signal_kind_label(SignalKind::ProcedureMismatch), "la procédure ne correspond pas");
}
