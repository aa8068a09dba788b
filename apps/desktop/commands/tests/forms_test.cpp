// Byte-exact forms of the results the command layer builds itself, and the
// outcome object of a closed exercise with its keys in byte order at every
// depth.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "answer.hpp"
#include "forms.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/desktop/conversions.hpp"
#include "recording.hpp"

namespace lumeth::desktop {
namespace {

using core::Id;

// The identifiers differ only in their last character, so a builder that swaps two of them changes
// the expected text and the comparison fails.
const std::string kOrg = "01J7PX8M000000000000000001";
const std::string kRole = "01J7PX8M000000000000000002";
const std::string kCap = "01J7PX8M00000000000000000A";
const std::string kRun = "01J7PX8M00000000000000000C";
const std::string kAction = "01J7PX8M00000000000000000D";
const std::string kAct = "01J7PX8M00000000000000000E";
const std::string kHash = "sha256:00000000000000000000000000000000000000000000000000000000000000ff";

// The parse result is dereferenced unchecked, so pass only well-formed identifiers such as the
// constants above.
Id id(const std::string& text) { return *core::parse_id(text); }

// Each list gets one entry, so the keys of its elements show up in the expected text. The run is
// completed while the mission failed: the two are separate fields, and the summary has to follow
// the second.
core::ExerciseOutcome completed_outcome() {
  core::ExerciseOutcome o;
  o.exercise_id = id(kRun);
  o.run_state = core::ExerciseRunState::Completed;
  o.capability_outcome = core::CapabilityOutcome::Blocked;
  o.succeeded_mission = false;
  o.creator_interventions = {{1726300000, id(kRole), "accès au coffre"}};
  // The quotes in the note force escaping inside a nested element.
  o.participant_signals = {{1726300001, core::SignalKind::MustAskCreator, "mot \"clé\" perdu"}};
  o.technical_events = {{1726299000, "exercice démarré"}};
  // This note is expected twice in the object: in the finding itself and at the end of the
  // summary.
  o.verifier_findings = {{1726300500, std::string("sc-1"), "Échec\tpartiel"}};
  o.corrective_actions = {{id(kAction), "Documenter le coffre", "creator"}};
  o.partial_results = {{1726300001, "je dois demander au créateur — mot \"clé\" perdu"}};
  // Given here as actor, time, note, but expected as actor, note, recorded_at, so an object
  // written in declaration order would be caught.
  o.provenance = {"vérificateur humain", 1726300500, ""};
  o.execution_limits = "Exercice local.";
  o.interruptions = 0;
  return o;
}

// Shares its run and capability with completed_outcome(), so the two can be combined into one
// outcome object.
core::TakeoverAct act_of_run() {
  core::TakeoverAct a;
  a.id = id(kAct);
  a.organization_id = core::OrganizationId::from_canonical(kOrg);
  a.capability_id = id(kCap);
  a.run_id = id(kRun);
  a.number = 4;
  a.mission_name = "Paie";
  a.organization_name = "Atelier Corlis";
  a.verdict = "Reprise non démontrée";
  a.succeeded = false;
  a.exceptions = {};
  a.decisions = {"mot \"clé\" perdu"};
  a.verifier_note = "Échec\tpartiel";
  a.next_situation = "Refaire avec le coffre documenté";
  a.sealed_revealed = std::nullopt;
  a.markdown = "# Acte de reprise n° 4\n\\fin\x1f";
  a.content_hash = kHash;
  a.created_at = 1726300600;
  return a;
}

// Keys are in byte order, for example "next_situation" before "number" because 'e' sorts before
// 'u'. An absent sealed_revealed is written as null, not left out. The text is joined from the
// constants above, which must stay defined before it: initialisation within one source file
// follows definition order.
const std::string kActFree =
    R"({"capability_id":")" + kCap + R"(","content_hash":")" + kHash +
    R"(","created_at":1726300600,"decisions":["mot \"clé\" perdu"],"exceptions":[],"id":")" + kAct +
    R"(","markdown":"# Acte de reprise n° 4\n\\fin\u001f","mission_name":"Paie",)"
    R"("next_situation":"Refaire avec le coffre documenté","number":4,"organization_id":")" + kOrg +
    R"(","organization_name":"Atelier Corlis","run_id":")" + kRun +
    R"(","sealed_revealed":null,"succeeded":false,"verdict":"Reprise non démontrée","verifier_note":"Échec\tpartiel"})";

// Everything after "acte" in the outcome object of completed_outcome().
const std::string kOutcomeRest =
    R"("capability_id":")" + kCap + R"(","capability_outcome":"blocked",)"
    R"("corrective_actions":[{"description":"Documenter le coffre","id":")" + kAction + R"(","origin":"creator"}],)"
    R"("creator_interventions":[{"at":1726300000,"by_role_id":")" + kRole + R"(","reason":"accès au coffre"}],)"
    R"("execution_limits":"Exercice local.","exercise_id":")" + kRun + R"(","interruptions":0,)"
    R"("partial_results":[{"at":1726300001,"description":"je dois demander au créateur — mot \"clé\" perdu"}],)"
    R"("participant_signals":[{"at":1726300001,"kind":"must_ask_creator","note":"mot \"clé\" perdu"}],)"
    R"("provenance":{"actor":"vérificateur humain","note":"","recorded_at":1726300500},)"
    R"("run_state":"completed","succeeded_mission":false,)"
    R"("summary":"La mission n'a pas abouti. Échec\tpartiel",)"
    R"("technical_events":[{"at":1726299000,"message":"exercice démarré"}],)"
    R"("verifier_findings":[{"at":1726300500,"criterion_id":"sc-1","note":"Échec\tpartiel"}]})";

TEST(ResultForms, AuditCheckAndExportsInDeclarationOrder) {
  EXPECT_EQ(answer(AuditCheck{true, 12}), R"({"ok":true,"events":12})");
  // The largest unsigned 64-bit value, 2^64 - 1, must come out digit for digit; passing through a
  // signed integer or a double would change it.
  EXPECT_EQ(answer(AuditCheck{true, 18446744073709551615ULL}), R"({"ok":true,"events":18446744073709551615})");
  // A Windows path doubles its backslashes; accents and the slash are
  // written as they are; control characters take their escapes.
  const MarkdownExport markdown{R"(C:\Users\Zoé\AppData\Roaming\Orvane\Lumeth\demo\transmission-pack.md)",
                                "# Pack « Atelier »\n\tligne \"citée\"\b\f\r\x01/fin"};
  EXPECT_EQ(answer(markdown),
            R"({"path":"C:\\Users\\Zoé\\AppData\\Roaming\\Orvane\\Lumeth\\demo\\transmission-pack.md",)"
            R"("markdown":"# Pack « Atelier »\n\tligne \"citée\"\b\f\r\u0001/fin"})");
  // Angle brackets are not escaped, so the markup stays readable in the answer.
  EXPECT_EQ(answer(HtmlExport{"/tmp/d/transmission-pack.html", "<p>é</p>"}),
            R"({"path":"/tmp/d/transmission-pack.html","html":"<p>é</p>"})");
}

TEST(ResultForms, AbsentValuesAndEmptyLists) {
  // An absent single value answers null, but an empty list stays [] and an empty object stays {},
  // so the reader can tell them apart.
  EXPECT_EQ(null_answer(), "null");
  EXPECT_EQ(answer(std::optional<core::TakeoverAct>{}), "null");
  EXPECT_EQ(answer(std::vector<core::Capability>{}), "[]");
  EXPECT_EQ(free_answer(core::JsonValue::object()), "{}");
}

TEST(ResultForms, TakeoverActFreeFormSortsItsKeysWhileTheTypedFormKeepsItsOrder) {
  const auto act = act_of_run();
  EXPECT_EQ(core::write_value(takeover_act_to_value(act)), kActFree);
  // The act answered on its own is its stored JSON, in declaration order.
  const auto typed = *answer(act);
  EXPECT_EQ(typed, core::write_takeover_act_json(act));
  // The typed form opens with "id", where the sorted form opens with "capability_id"; checking
  // both ends pins the declaration order.
  EXPECT_TRUE(typed.starts_with(R"({"id":")" + kAct + R"(","organization_id":)")) << typed;
  EXPECT_TRUE(typed.ends_with(R"("created_at":1726300600})")) << typed;

  auto revealed = act;
  revealed.sealed_revealed = "note \"scellée\"";
  // Only this fragment is searched for, since the rest of the form is already compared in full
  // against kActFree.
  EXPECT_NE(core::write_value(takeover_act_to_value(revealed)).find(R"("sealed_revealed":"note \"scellée\"")"),
            std::string::npos);
}

TEST(OutcomeObject, KeysInByteOrderAtEveryDepthWithActCapabilityAndSummary) {
  const auto value = build_outcome_json(completed_outcome(), id(kCap), act_of_run());
  // "acte" sorts before "capability_id", so the act comes first and the remainder can be shared
  // with the test without an act.
  EXPECT_EQ(*free_answer(value), R"({"acte":)" + kActFree + "," + kOutcomeRest);
}

TEST(OutcomeObject, WithoutActTheKeyIsLeftOut) {
  const auto value = build_outcome_json(completed_outcome(), id(kCap), std::nullopt);
  // The remainder is unchanged, summary included, so the summary's closing note comes from the
  // outcome's own findings and not from the act.
  EXPECT_EQ(*free_answer(value), "{" + kOutcomeRest);
}

TEST(OutcomeObject, AnInterruptionIsSummedUpAsAnInterruption) {
  auto outcome = completed_outcome();
  outcome.run_state = core::ExerciseRunState::Interrupted;
  outcome.capability_outcome = std::nullopt;
  // Even a stray success mark does not make the summary a success.
  outcome.succeeded_mission = true;
  // Added after the partial result already there; the summary expected below quotes this one and
  // not the earlier one.
  outcome.partial_results.push_back({1726300700, "Interrompu, résultats partiels conservés : panne"});
  const auto value = build_outcome_json(outcome, id(kCap), std::nullopt);
  EXPECT_EQ(value["summary"],
            "L'exercice a été interrompu. Interrompu, résultats partiels conservés : panne Un exercice interrompu "
            "n'est pas un succès.");
  EXPECT_TRUE(value["capability_outcome"].is_null());
  // The written text is searched as well, to show that the key is kept with a null value, unlike
  // "acte", which disappears when there is no act.
  EXPECT_NE(free_answer(value)->find(R"("capability_outcome":null,)"), std::string::npos);
}

TEST(Conversions, IdentifierArgumentsAndErrorTexts) {
  const auto parsed = parse_id_arg("01j7px8m00000000000000000a");
  ASSERT_TRUE(parsed);
  // Lower case is accepted on input, but the identifier is given back in its upper-case form.
  EXPECT_EQ(parsed->str(), kCap);
  // Surrounding white space is not trimmed: the leading tab causes the refusal and is repeated in
  // the message as received.
  EXPECT_EQ(parse_id_arg("\t" + kCap).error(), "identifiant ULID invalide (26 caractères attendus) : \t" + kCap);
  // A core failure raised by a body has no prefix; raised inside storage it
  // carries storage's.
  const auto refused = core::CoreError::illegal_transition("terminé", "action d'exercice");
  EXPECT_EQ(core_error_to_string(refused), "transition d'état interdite (terminé → action d'exercice)");
  EXPECT_EQ(storage_error_to_string(storage::StorageError::core(refused)),
            "cœur : transition d'état interdite (terminé → action d'exercice)");
  EXPECT_EQ(storage_error_to_string(storage::StorageError::msg("exercice introuvable")), "exercice introuvable");
  // The text carries the message behind its "sqlite : " prefix; the numeric code 10 does not
  // appear in it.
  EXPECT_EQ(storage_error_to_string(storage::StorageError::sqlite("disk I/O error", 10)), "sqlite : disk I/O error");
}

}  // namespace
}  // namespace lumeth::desktop
