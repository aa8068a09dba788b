/*
 * Checks the JSON readers and writers for exercise contracts, outcomes, runs, sessions and
 * takeover acts. Helper functions build one accepted text, and the tests then edit a single piece
 * of it and check whether the reader accepts the result or which error it gives. Writers are
 * compared byte for byte, so the expected texts fix key order, explicit nulls and escaping. Most
 * objects are also read from a positional array form, which as_array derives from the object text.
 * The constants and helpers at the top are shared by all tests and are never modified.
 */
#include <gtest/gtest.h>

#include "lumeth/core/exercise.hpp"

using namespace lumeth::core;

namespace {

// The identifiers are 26 characters long and differ only in their last character. Several of them
// are also spelled out inside literals further down, such as kSampleOutcome and the lower-case
// variants, so changing a value here means changing it there too.
const std::string kOrg = "01C6AT3E848280976877278521";
const std::string kCap = "01C6AT3E84828097687727852A";
const std::string kDoc = "01C6AT3E84828097687727852B";
const std::string kRun = "01C6AT3E84828097687727852C";
const std::string kContract = "01C6AT3E84828097687727852D";
const std::string kRole = "01C6AT3E84828097687727852E";
const std::string kHash = "sha256:0000000000000000000000000000000000000000000000000000000000000000";

// Dereferences the parse result unchecked, so it is meant only for the well-formed constants
// above.
Id id(const std::string& s) { return *parse_id(s); }

// The judge argument is pasted straight before the closing brace. It must be empty or start with a
// comma, as in `,"x":1`, or the text stops being valid JSON.
std::string assistance_text(const std::string& judge) {
  return R"({"creator_help_allowed":false,"ai_critique_docs_allowed":true)" + judge + "}";
}

// A contract object with the given authorization and assistance texts and the
// given tail after `parameters_hash`.
std::string contract_text(const std::string& authorization, const std::string& assistance,
                          const std::string& tail = R"(,"sealed_creator_note":"scellé")") {
  // The keys stand in the order the writer uses, which lets a test compare the written contract
  // with this very text. The authorization and assistance are inserted raw, so they may be null or
  // deliberately malformed. Like the judge text, a non-empty tail must bring its own leading
  // comma.
  return R"({"id":")" + kContract + R"(","organization_id":")" + kOrg + R"(","capability_id":")" + kCap +
         R"(","kind":"human_takeover","objective":"Reprendre « Paie »","environment":{"description":"Local","locality":"local"},)"
         R"("allowed_documents":[")" + kDoc + R"("],"allowed_access":[],"success_criteria":[{"id":"sc-1","description":"d","expected_evidence":"e"}],)"
         R"("allowed_assistance":)" + assistance + R"(,"stop_conditions":["stop"],"authorization":)" + authorization +
         R"(,"plan_version":1,"parameters_hash":")" + kHash + R"(")" + tail + "}";
}

// Built from kCap, kDoc and kHash, so it has to be defined after them: constants in one source
// file are initialised in order of definition. The null entries are spelled out because the writer
// emits absent optionals as null.
const std::string kAuthorization = R"({"granted_by":"opérateur local","granted_at":-5,"scope":{"capability_id":")" + kCap +
                                   R"(","exercise_kind":"human_takeover","sandbox_profile":null,"source_ids":[")" + kDoc +
                                   R"("]},"expires_at":null,"plan_version":1,"parameters_hash":")" + kHash + R"("})";

// The array form of an object text: its values in key order.
std::string as_array(const std::string& object_text, std::size_t keep = SIZE_MAX) {
  // Copies each top-level value as raw text between two reader offsets, so nested objects keep
  // their object form. The input must be a well-formed object, since the result of next_member is
  // dereferenced unchecked.
  JsonReader r(object_text);
  std::string out = "[";
  std::string key;
  EXPECT_TRUE(r.begin_object());
  std::size_t n = 0;
  while (*r.next_member(key)) {
    const auto start = r.offset();
    EXPECT_TRUE(r.skip_value());
    // Values past the limit are still skipped over by the reader, just not copied, so the loop
    // runs to the end of the object. With keep 14 on a fifteen-key contract, the values numbered 0
    // to 13 are kept and the last is dropped.
    if (n++ >= keep) continue;
    // n has already been incremented here, so it is 1 for the first value, which therefore gets no
    // comma.
    if (n > 1) out += ",";
    out += object_text.substr(start, r.offset() - start);
  }
  return out + "]";
}

// Gives a placeholder on success so that an unexpected acceptance shows up as a failed comparison
// instead of an access to an error that is not there.
template <class T>
std::string error_of(const JsonResult<T>& r) {
  return r ? std::string("(accepted)") : r.error().message;
}

}  // namespace

// ---------------------------------------------------------------------------
// Contract

TEST(ExerciseContractJson, WritesEveryKeyInDeclarationOrderAndReadsBack) {
  // The judge flag is given explicitly as false because the writer always puts it out; without it
  // the round trip could not return the same bytes.
  const std::string text = contract_text(kAuthorization, assistance_text(R"(,"ai_may_judge_success":false)"));
  auto c = read_exercise_contract(text);
  ASSERT_TRUE(c) << format_json_error(c.error());
  EXPECT_EQ(write_contract_json(*c), text);
  ASSERT_TRUE(c->authorization);
  // A negative time must survive, so the field is signed and has no lower limit at zero.
  EXPECT_EQ(c->authorization->granted_at, -5);
  EXPECT_EQ(write_authorization_json(*c->authorization), kAuthorization);

  // The command-result writer gives the stored body byte for byte.
  std::string ipc;
  JsonWriter w(ipc);
  write_contract_json_ipc(w, *c);
  EXPECT_EQ(ipc, text);

  auto again = read_exercise_contract(write_contract_json(*c));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *c);

  EXPECT_EQ(exercise_kind_column_value(ExerciseKind::HumanTakeover).get<std::string>(), "human_takeover");
  // The positions count from one: allowed_assistance is the tenth key of the contract text,
  // sealed_creator_note the fifteenth and last. Matching is case-sensitive, so "Id" finds nothing.
  EXPECT_EQ(match_contract_field("allowed_assistance"), 10u);
  EXPECT_EQ(match_contract_field("sealed_creator_note"), 15u);
  EXPECT_EQ(match_contract_field("Id"), std::nullopt);
  EXPECT_EQ(match_authorization_field("expires_at"), 4u);
}

TEST(ExerciseContractJson, AbsentOptionalsReadAsNoneAndAreWrittenAsNull) {
  // Without authorization and note, and without ai_may_judge_success.
  std::string text = contract_text("null", assistance_text(""), "");
  // Remove the authorization key altogether.
  const std::string auth_key = R"(,"authorization":null)";
  // The erased piece includes its leading comma, which keeps the remaining object valid. The text
  // occurs once because this contract was built with a null authorization.
  text.erase(text.find(auth_key), auth_key.size());
  auto c = read_exercise_contract(text);
  ASSERT_TRUE(c) << format_json_error(c.error());
  EXPECT_FALSE(c->authorization);
  EXPECT_FALSE(c->sealed_creator_note);
  EXPECT_FALSE(c->allowed_assistance.ai_may_judge_success);
  const std::string written = write_contract_json(*c);
  // Reading an absent key and reading null end in the same state, and writing makes the key
  // visible again: a contract read without these keys comes back with null, or false for the judge
  // flag, in their usual places.
  EXPECT_NE(written.find(R"("stop_conditions":["stop"],"authorization":null,"plan_version")"), std::string::npos);
  EXPECT_NE(written.find(R"("ai_may_judge_success":false})"), std::string::npos);
  EXPECT_TRUE(written.ends_with(R"("sealed_creator_note":null})"));
}

// Covers the flag as last key, as first key, in the array form of the contract and in a bare
// policy. The refusal has its own fixed text, compared exactly, so a different error from another
// rule would fail the test.
TEST(ExerciseContractJson, RefusesTheAiAsJudgeWhereverItStands) {
  const std::string judge = assistance_text(R"(,"ai_may_judge_success":true)");
  const std::string object_form = contract_text(kAuthorization, judge);
  // Keys that follow the assistance, even malformed ones, are never reached.
  const std::string broken_tail = contract_text(kAuthorization, judge, R"(,"plan_version":"x","id":"short")");
  const std::string judge_first =
      contract_text(kAuthorization, R"({"ai_may_judge_success":true,"creator_help_allowed":false,"ai_critique_docs_allowed":true})");
  // The second text repeats plan_version and id with bad values after the policy. Getting the
  // judge error there, and not a duplicate or type error, shows that reading stops at the policy.
  for (const auto& text : {object_form, broken_tail, as_array(object_form), judge_first}) {
    auto c = read_exercise_contract(text);
    EXPECT_EQ(error_of(c), kAiMayNotJudgeText) << text;
  }
  // The assistance array form with three elements, the third true.
  JsonReader r("[false,true,true]");
  // Calling the policy reader directly gives the same error, so the rule sits in that reader and
  // does not depend on the contract around it.
  EXPECT_EQ(error_of(read_assistance_policy(r)), kAiMayNotJudgeText);

  // The policy is read whole by the ordinary rules before the value is judged:
  // a policy that is malformed besides fails on its own fault.
  struct Case {
    std::string assistance;
    std::string fault;
  };
  // In each case the flag is true, yet the ordinary fault wins. The duplicate case sets it to true
  // and then false: the second value does not override the first, the repeated key itself is the
  // error.
  const std::vector<Case> malformed = {
      {R"({"ai_may_judge_success":true})", "missing field `creator_help_allowed`"},
      {R"({"ai_may_judge_success":true,"creator_help_allowed":false})", "missing field `ai_critique_docs_allowed`"},
      {R"({"ai_may_judge_success":true,"ai_may_judge_success":false,"creator_help_allowed":false,"ai_critique_docs_allowed":true})",
       "duplicate field `ai_may_judge_success`"},
      {R"({"ai_may_judge_success":true,"creator_help_allowed":0,"ai_critique_docs_allowed":true})", "expected a boolean"},
  };
  for (const auto& c : malformed) {
    auto refused = read_exercise_contract(contract_text(kAuthorization, c.assistance));
    ASSERT_FALSE(refused) << c.assistance;
    // Only a part of the message is compared, because the reader may surround the fault with more
    // text.
    EXPECT_NE(refused.error().message.find(c.fault), std::string::npos)
        << c.assistance << ": " << refused.error().message;
  }
}

TEST(ExerciseContractJson, ObjectFormRules) {
  const std::string ok_assistance = assistance_text("");
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  const std::string base = contract_text("null", ok_assistance);
  std::string dup_after_null = base;
  // Inserting at size minus one puts the new member just before the closing brace. The base
  // already holds a null authorization, so this checks that a key counts as seen even when its
  // value was null.
  dup_after_null.insert(dup_after_null.size() - 1, R"(,"authorization":null)");
  std::string extra = base;
  extra.insert(extra.size() - 1, R"(,"extra":{"a":[1,{"b":null}]})");
  std::string upper_doc = base;
  // Despite its name, this text holds the identifier in lower case. The first occurrence is the
  // one in allowed_documents, because the null authorization carries no scope that would repeat
  // it.
  upper_doc.replace(upper_doc.find(kDoc), kDoc.size(), "01j7px8m00000000000000000b");
  std::string short_doc = base;
  // Dropping the first character leaves 25, one short of the required length.
  short_doc.replace(short_doc.find(kDoc), kDoc.size(), kDoc.substr(1));
  const std::vector<Case> cases = {
      {"authorization null", base, true},
      {"second authorization after null", dup_after_null, false},
      {"unknown key skipped", extra, true},
      {"lower-case id", upper_doc, true},
      {"25-character id", short_doc, false},
      {"assistance without creator_help_allowed",
       contract_text("null", R"({"ai_critique_docs_allowed":true})"), false},
      {"assistance without ai_critique_docs_allowed",
       contract_text("null", R"({"creator_help_allowed":true})"), false},
      {"assistance with extra key", contract_text("null", assistance_text(R"(,"x":1)")), true},
      {"assistance judge null", contract_text("null", assistance_text(R"(,"ai_may_judge_success":null)")), false},
      {"null contract", "null", false},
  };
  for (const auto& c : cases) {
    auto r = read_exercise_contract(c.text);
    // On a mismatch the output shows either the reader's error or "(accepted)", next to the name
    // of the case.
    EXPECT_EQ(r.has_value(), c.accepted) << c.name << ": " << error_of(r);
  }
  auto upper = read_exercise_contract(upper_doc);
  ASSERT_TRUE(upper);
  // Lower-case identifiers are accepted but stored in upper case, so the parsed value equals kDoc
  // and not the text that was read.
  EXPECT_EQ(upper->allowed_documents.at(0).str(), kDoc);
  EXPECT_NE(error_of(read_exercise_contract(short_doc)).find("identifiant ULID invalide (26 caractères attendus) : "),
            std::string::npos);
}

TEST(ExerciseContractJson, ArrayFormLengths) {
  const std::string object_form = contract_text("null", assistance_text(R"(,"ai_may_judge_success":false)"));
  // The full array has fifteen elements, one for each contract key. Both forms must parse to equal
  // contracts.
  const std::string full = as_array(object_form);
  auto whole = read_exercise_contract(full);
  ASSERT_TRUE(whole) << format_json_error(whole.error());
  EXPECT_EQ(whole->sealed_creator_note, std::optional<std::string>("scellé"));
  EXPECT_EQ(*whole, *read_exercise_contract(object_form));

  // Only the last element, the note, may be left off. The authorization is empty here for another
  // reason: element twelve is an explicit null.
  auto fourteen = read_exercise_contract(as_array(object_form, 14));
  ASSERT_TRUE(fourteen);
  EXPECT_FALSE(fourteen->sealed_creator_note);
  EXPECT_FALSE(fourteen->authorization);

  // Thirteen elements lack the parameters hash, and eleven also lack the authorization and plan
  // version. Elements are matched by position, so an optional one in the middle has to be written
  // as null and cannot simply be missing.
  EXPECT_FALSE(read_exercise_contract(as_array(object_form, 13)));
  EXPECT_FALSE(read_exercise_contract(as_array(object_form, 11)));
  std::string sixteen = full;
  sixteen.insert(sixteen.size() - 1, ",null");
  EXPECT_FALSE(read_exercise_contract(sixteen));
  // The length error names the full count, 15, even though 14 elements would be accepted.
  EXPECT_NE(error_of(read_exercise_contract(as_array(object_form, 13))).find("15"), std::string::npos);

  // The assistance may leave off its third element; the authorization and
  // the scope need all of theirs.
  JsonReader two("[true,false]");
  auto a = read_assistance_policy(two);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (AssistancePolicy{true, false, false}));
  const std::string scope = R"(["01J7PX8M00000000000000000A","substitution",null,[]])";
  JsonReader s4(scope);
  EXPECT_TRUE(read_authorization_scope(s4));
  // Leaving out the null sandbox profile moves the source list into third place and leaves three
  // elements where four are needed.
  JsonReader s3(R"(["01J7PX8M00000000000000000A","substitution",[]])");
  EXPECT_FALSE(read_authorization_scope(s3));
  const std::string auth6 = R"(["op",1,)" + scope + R"(,null,1,"h"])";
  JsonReader a6(auth6);
  // The reader gives a result that holds an optional: the outer layer tells whether reading
  // succeeded, the inner one whether there is an authorization. Hence the two separate checks.
  auto six = read_authorization(a6);
  ASSERT_TRUE(six);
  ASSERT_TRUE(*six);
  const std::string auth5 = R"(["op",1,)" + scope + R"(,1,"h"])";
  JsonReader a5(auth5);
  EXPECT_FALSE(read_authorization(a5));
  // In the object form a missing expires_at is fine, unlike in the array form just above. The
  // scope is an array inside this object, so the two forms may be mixed between levels.
  const std::string no_expiry_text =
      R"({"granted_by":"op","granted_at":1,"scope":)" + scope + R"(,"plan_version":1,"parameters_hash":"h"})";
  JsonReader no_expiry(no_expiry_text);
  auto obj = read_authorization(no_expiry);
  ASSERT_TRUE(obj && *obj);
  EXPECT_FALSE((*obj)->expires_at);
  // A bare null reads successfully as no authorization, which must stay distinct from a failed
  // read.
  JsonReader null_auth("null");
  auto none = read_authorization(null_auth);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(ExerciseContractJson, KindAndPlanVersionValues) {
  struct Case {
    std::string text;
    std::optional<ExerciseKind> kind;
  };
  // A kind may be its name as a string, or an object with that name as its single key and null as
  // its value. Numbers, other capitalisation, an empty string, a non-null value and a second key
  // are refused.
  const std::vector<Case> kinds = {
      {R"("substitution")", ExerciseKind::Substitution},
      {R"({"substitution":null})", ExerciseKind::Substitution},
      {R"("technical_reconstruction")", ExerciseKind::TechnicalReconstruction},
      {R"("Substitution")", std::nullopt},
      {R"("")", std::nullopt},
      {"2", std::nullopt},
      {"null", std::nullopt},
      {R"({"substitution":{}})", std::nullopt},
      {R"({"substitution":null,"human_takeover":null})", std::nullopt},
  };
  for (const auto& k : kinds) {
    JsonReader r(k.text);
    auto got = read_exercise_kind(r);
    // Turns a failed read into an empty optional, so accepted and refused cases share one
    // comparison.
    EXPECT_EQ(got ? std::optional(*got) : std::nullopt, k.kind) << k.text;
  }
  std::string written;
  JsonWriter w(written);
  write_exercise_kind_ipc(w, ExerciseKind::Substitution);
  EXPECT_EQ(written, R"("substitution")");

  const std::string assistance = assistance_text("");
  // Swaps in another plan version as raw text. The authorization is null here, so the key occurs
  // once; a full authorization would contain it too, and earlier in the text.
  const auto with_plan = [&](const std::string& v) {
    std::string t = contract_text("null", assistance);
    const std::string key = R"("plan_version":1)";
    t.replace(t.find(key), key.size(), R"("plan_version":)" + v);
    return t;
  };
  // 4294967295 is the largest unsigned 32-bit value and is kept exactly; one more is refused
  // instead of wrapping to 0. The form 1.0 is refused as well, although its value is whole.
  auto max = read_exercise_contract(with_plan("4294967295"));
  ASSERT_TRUE(max);
  EXPECT_EQ(max->plan_version, 4294967295u);
  for (const auto* bad : {"4294967296", "-1", "1.0", "null"}) {
    EXPECT_FALSE(read_exercise_contract(with_plan(bad))) << bad;
  }
}

// ---------------------------------------------------------------------------
// Outcome

namespace {

// Fills each list with one entry and sets the optional fields, so the written text shows the
// layout of each part record. It must be kept in step with kSampleOutcome, which spells out the
// same data.
ExerciseOutcome sample_outcome() {
  ExerciseOutcome o;
  o.exercise_id = id(kRun);
  o.run_state = ExerciseRunState::Completed;
  o.capability_outcome = CapabilityOutcome::Blocked;
  o.succeeded_mission = false;
  o.creator_interventions = {Intervention{3, id(kRole), "mot de passe"}};
  o.participant_signals = {ParticipantSignal{2, SignalKind::MustAskCreator, "mot de passe"}};
  o.technical_events = {TechnicalEvent{4, "disque plein"}};
  // The quotes and the line break test escaping: here they are real characters, while the raw
  // literal in kSampleOutcome shows them as backslash sequences.
  o.verifier_findings = {VerifierFinding{5, std::string("sc-1"), "manque \"clé\"\n"}};
  o.corrective_actions = {CorrectiveAction{id(kDoc), "mot de passe", "creator"}};
  // The dash is given as a code point here and stands as a plain character in the expected text,
  // so the writer must emit non-ASCII characters directly, not as escapes.
  o.partial_results = {PartialResult{2, "je dois demander au créateur \u2014 mot de passe"}};
  o.provenance = Provenance{"opérateur", 1, "exercice humain ; l'IA n'est pas juge"};
  o.execution_limits = "exercice humain, hors sandbox technique, hors production";
  o.interruptions = 1;
  return o;
}

// Follows the writer's key order, with no spaces. The reading tests cut and replace exact
// fragments of it, so a change in its wording also affects their search texts.
const std::string kSampleOutcome =
    R"({"exercise_id":"01J7PX8M00000000000000000C","run_state":"completed","capability_outcome":"blocked",)"
    R"("succeeded_mission":false,"creator_interventions":[{"at":3,"by_role_id":"01J7PX8M00000000000000000E","reason":"mot de passe"}],)"
    R"("participant_signals":[{"at":2,"kind":"must_ask_creator","note":"mot de passe"}],)"
    R"("technical_events":[{"at":4,"message":"disque plein"}],)"
    R"("verifier_findings":[{"at":5,"criterion_id":"sc-1","note":"manque \"clé\"\n"}],)"
    R"("corrective_actions":[{"id":"01J7PX8M00000000000000000B","description":"mot de passe","origin":"creator"}],)"
    R"("partial_results":[{"at":2,"description":"je dois demander au créateur — mot de passe"}],)"
    R"("provenance":{"actor":"opérateur","recorded_at":1,"note":"exercice humain ; l'IA n'est pas juge"},)"
    R"("execution_limits":"exercice humain, hors sandbox technique, hors production","interruptions":1})";

// Changes only the first occurrence. A fragment that is not found is reported as a failure,
// because the unchanged text would otherwise let an "accepted" case pass without testing anything.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

TEST(ExerciseOutcomeJson, CompactAndCommandFormsAreTheSameBytes) {
  const ExerciseOutcome o = sample_outcome();
  EXPECT_EQ(write_outcome_json(o), kSampleOutcome);
  std::string ipc;
  JsonWriter w(ipc);
  // The command form writes the key "outcome" as well as its value, so it needs an object already
  // opened by the caller.
  w.begin_object();
  write_outcome_json_ipc(w, o);
  w.end_object();
  EXPECT_EQ(ipc, R"({"outcome":)" + kSampleOutcome + "}");
  auto back = read_exercise_outcome(kSampleOutcome);
  ASSERT_TRUE(back) << format_json_error(back.error());
  EXPECT_EQ(*back, o);
  auto from_array = read_exercise_outcome(as_array(kSampleOutcome));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(*from_array, o);

  std::string none;
  JsonWriter wn(none);
  wn.begin_object();
  // An absent outcome still produces its key, with null as the value.
  write_outcome_json_ipc(wn, std::nullopt);
  wn.end_object();
  EXPECT_EQ(none, R"({"outcome":null})");
  // Also counted from one: interruptions is the thirteenth and last key of the outcome.
  EXPECT_EQ(match_outcome_field("interruptions"), 13u);
  EXPECT_EQ(match_outcome_field("summary"), std::nullopt);
}

// Going through a generic value loses the declaration order: keys come out sorted at each level.
// In provenance, for instance, note now precedes recorded_at, whereas the direct writer puts it
// last.
TEST(ExerciseOutcomeJson, ValueFormListsKeysInByteOrder) {
  const std::string text = write_value(outcome_to_value(sample_outcome()));
  EXPECT_EQ(text,
            R"({"capability_outcome":"blocked",)"
            R"("corrective_actions":[{"description":"mot de passe","id":"01J7PX8M00000000000000000B","origin":"creator"}],)"
            R"("creator_interventions":[{"at":3,"by_role_id":"01J7PX8M00000000000000000E","reason":"mot de passe"}],)"
            R"("execution_limits":"exercice humain, hors sandbox technique, hors production",)"
            R"("exercise_id":"01J7PX8M00000000000000000C","interruptions":1,)"
            R"("partial_results":[{"at":2,"description":"je dois demander au créateur — mot de passe"}],)"
            R"("participant_signals":[{"at":2,"kind":"must_ask_creator","note":"mot de passe"}],)"
            R"("provenance":{"actor":"opérateur","note":"exercice humain ; l'IA n'est pas juge","recorded_at":1},)"
            R"("run_state":"completed","succeeded_mission":false,"technical_events":[{"at":4,"message":"disque plein"}],)"
            R"("verifier_findings":[{"at":5,"criterion_id":"sc-1","note":"manque \"clé\"\n"}]})");
  ExerciseOutcome empty = new_outcome(id(kRun));
  const JsonValue v = outcome_to_value(empty);
  // A fresh outcome keeps the key with null instead of leaving it out, and its interruption count
  // starts at 0.
  EXPECT_TRUE(v.at("capability_outcome").is_null());
  EXPECT_EQ(v.at("interruptions"), 0);
}

TEST(ExerciseOutcomeJson, ReadingRules) {
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  const std::string no_interruptions = replace(kSampleOutcome, R"(,"interruptions":1)", "");
  // Absent and null are different things here. Interruptions may be missing but not null, a list
  // must be present but may be empty, and capability_outcome may be missing. Unknown keys are
  // skipped at the top level and inside records, while a repeated key is refused even if both
  // values are null.
  const std::vector<Case> cases = {
      {"interruptions absent", no_interruptions, true},
      {"interruptions null", replace(kSampleOutcome, R"("interruptions":1)", R"("interruptions":null)"), false},
      {"interruptions -1", replace(kSampleOutcome, R"("interruptions":1)", R"("interruptions":-1)"), false},
      {"interruptions 2^32", replace(kSampleOutcome, R"("interruptions":1)", R"("interruptions":4294967296)"), false},
      {"capability_outcome absent", replace(kSampleOutcome, R"("capability_outcome":"blocked",)", ""), true},
      {"technical_events absent", replace(kSampleOutcome, R"("technical_events":[{"at":4,"message":"disque plein"}],)", ""),
       false},
      {"technical_events empty", replace(kSampleOutcome, R"([{"at":4,"message":"disque plein"}])", "[]"), true},
      {"technical_events null", replace(kSampleOutcome, R"([{"at":4,"message":"disque plein"}])", "null"), false},
      {"provenance absent",
       replace(kSampleOutcome, R"("provenance":{"actor":"opérateur","recorded_at":1,"note":"exercice humain ; l'IA n'est pas juge"},)", ""),
       false},
      {"execution_limits absent",
       replace(kSampleOutcome, R"(,"execution_limits":"exercice humain, hors sandbox technique, hors production")", ""), false},
      {"unknown keys everywhere",
       replace(replace(kSampleOutcome, R"({"at":4,)", R"({"x":{"y":[1,2]},"at":4,)"), R"("run_state")",
               R"("other":[{"a":null}],"run_state")"),
       true},
      {"signal kind object",
       replace(kSampleOutcome, R"("kind":"must_ask_creator")", R"("kind":{"must_ask_creator":null})"), true},
      {"signal kind hyphens", replace(kSampleOutcome, R"("kind":"must_ask_creator")", R"("kind":"must-ask-creator")"),
       false},
      {"signal kind capital", replace(kSampleOutcome, R"("kind":"must_ask_creator")", R"("kind":"Must_ask_creator")"),
       false},
      {"signal kind object with 1",
       replace(kSampleOutcome, R"("kind":"must_ask_creator")", R"("kind":{"must_ask_creator":1})"), false},
      {"finding without criterion", replace(kSampleOutcome, R"("criterion_id":"sc-1",)", ""), true},
      {"origin of any text", replace(kSampleOutcome, R"("origin":"creator")", R"("origin":"")"), true},
      {"lower-case role id", replace(kSampleOutcome, "01C6AT3E84828097687727852E", "01w8ap3d67607786382602550g"), true},
      {"25-character exercise id", replace(kSampleOutcome, "01C6AT3E84828097687727852C", "01S2SQ0X4559405465499648L"),
       false},
      {"duplicate key after null",
       replace(kSampleOutcome, R"("capability_outcome":"blocked",)", R"("capability_outcome":null,"capability_outcome":null,)"),
       false},
      {"run_state capitalised", replace(kSampleOutcome, R"("run_state":"completed")", R"("run_state":"Completed")"), false},
  };
  for (const auto& c : cases) {
    auto r = read_exercise_outcome(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << c.name << ": " << error_of(r);
  }

  auto defaulted = read_exercise_outcome(no_interruptions);
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(defaulted->interruptions, 0u);
  // The default becomes explicit on writing: a text without interruptions comes back with the key
  // set to 0.
  EXPECT_NE(write_outcome_json(*defaulted).find(R"("interruptions":0})"), std::string::npos);
  auto no_outcome = read_exercise_outcome(replace(kSampleOutcome, R"("capability_outcome":"blocked",)", ""));
  ASSERT_TRUE(no_outcome);
  EXPECT_FALSE(no_outcome->capability_outcome);
  EXPECT_NE(write_outcome_json(*no_outcome).find(R"("capability_outcome":null,)"), std::string::npos);
  auto lower = read_exercise_outcome(replace(kSampleOutcome, "01C6AT3E84828097687727852E", "01w8ap3d67607786382602550g"));
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->creator_interventions.at(0).by_role_id.str(), kRole);

  // Array forms: 12 elements give 0 interruptions; 11 and 14 are refused.
  auto twelve = read_exercise_outcome(as_array(kSampleOutcome, 12));
  ASSERT_TRUE(twelve);
  EXPECT_EQ(twelve->interruptions, 0u);
  EXPECT_FALSE(read_exercise_outcome(as_array(kSampleOutcome, 11)));
  std::string fourteen = as_array(kSampleOutcome);
  fourteen.insert(fourteen.size() - 1, ",0");
  EXPECT_FALSE(read_exercise_outcome(fourteen));

  // The part records have exact arities.
  JsonReader f2(R"([5,null,"n"])");
  auto finding = read_verifier_finding(f2);
  ASSERT_TRUE(finding);
  EXPECT_FALSE(finding->criterion_id);
  // Two elements are refused although the criterion is optional: in an array its place must be
  // held by null. The object form, by contrast, may leave criterion_id out.
  JsonReader f1(R"([5,"n"])");
  EXPECT_FALSE(read_verifier_finding(f1));
  JsonReader p2(R"([1,"x"])");
  EXPECT_TRUE(read_partial_result(p2));
}

// ---------------------------------------------------------------------------
// Run states, lanes, runs, events and sessions

TEST(ExerciseRunStateJson, NamesLabelsAndReaders) {
  const std::array<std::pair<ExerciseRunState, std::string_view>, 6> labels{{
      {ExerciseRunState::Draft, "brouillon"},
      {ExerciseRunState::Authorized, "autorisé"},
      {ExerciseRunState::InProgress, "en cours"},
      {ExerciseRunState::Interrupted, "interrompu"},
      {ExerciseRunState::Completed, "terminé"},
      {ExerciseRunState::Aborted, "annulé"},
  }};
  // Labels are French display texts and separate from the JSON names, so only the name is written
  // and read back. Each state gets a new string, so the reader sees exactly one value.
  for (const auto& [state, label] : labels) {
    EXPECT_EQ(run_state_label(state), label);
    std::string text;
    JsonWriter w(text);
    write_run_state(w, state);
    JsonReader r(text);
    auto back = read_run_state(r);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, state);
  }
  for (const auto* ok : {R"("in_progress")", R"({"in_progress":null})"}) {
    JsonReader r(ok);
    auto s = read_run_state(r);
    ASSERT_TRUE(s) << ok;
    EXPECT_EQ(*s, ExerciseRunState::InProgress);
  }
  // Includes the empty text, which must give an error, and an object with two valid state names,
  // which is refused because exactly one key is allowed.
  for (const auto* bad : {R"("In_progress")", R"({"in_progress":{}})", "2", "null", "", R"({"in_progress":null,"draft":null})"}) {
    JsonReader r(bad);
    EXPECT_FALSE(read_run_state(r)) << bad;
  }
  EXPECT_EQ(*parse_run_state(JsonValue("completed")), ExerciseRunState::Completed);
  EXPECT_EQ(*parse_run_state(JsonValue{{"aborted", nullptr}}), ExerciseRunState::Aborted);
  // The argument is the bare state name, not JSON text, which would need its own quotes.
  EXPECT_EQ(*parse_run_state("completed"), ExerciseRunState::Completed);
  auto done = parse_run_state(JsonValue("done"));
  ASSERT_FALSE(done);
  // The error for an unknown state must list all six accepted names, so a new state has to appear
  // in that message as well.
  for (const auto* name : {"draft", "authorized", "in_progress", "interrupted", "completed", "aborted"}) {
    EXPECT_NE(done.error().message.find(name), std::string::npos) << name;
  }
  EXPECT_FALSE(parse_run_state(JsonValue(2)));
  EXPECT_FALSE(parse_run_state(JsonValue{{"aborted", 1}}));
}

TEST(ExerciseSessionJson, LaneReaderAndCommandResultForms) {
  EXPECT_EQ(*read_event_lane_value("verifier"), EventLane::Verifier);
  // Lane names are matched exactly, and a refusal names the three valid lanes.
  for (const auto* bad : {"Verifier", "system", ""}) {
    auto lane = read_event_lane_value(bad);
    ASSERT_FALSE(lane) << bad;
    for (const auto* name : {"technical", "participant", "verifier"}) {
      EXPECT_NE(lane.error().message.find(name), std::string::npos);
    }
  }

  // First a session with as little as possible: the run has no outcome or times, there are no
  // events and no creator role. The empty optionals are written as null and the event list as an
  // empty array.
  ExerciseSession s;
  auto c = read_exercise_contract(contract_text("null", assistance_text("")));
  ASSERT_TRUE(c);
  s.contract = *c;
  s.run.id = id(kRun);
  s.run.contract_id = id(kContract);
  s.run.organization_id = *parse_organization_id(kOrg);
  s.run.state = ExerciseRunState::Draft;
  EXPECT_EQ(write_run_json(s.run),
            R"({"id":"01J7PX8M00000000000000000C","contract_id":"01J7PX8M00000000000000000D",)"
            R"("organization_id":"01J7PX8M000000000000000001","state":"draft","outcome":null,"started_at":null,"ended_at":null})");
  // The session text is the contract and run texts placed unchanged under their keys, so a change
  // in either writer carries over here.
  EXPECT_EQ(write_session_json(s), R"({"contract":)" + write_contract_json(s.contract) + R"(,"run":)" +
                                       write_run_json(s.run) + R"(,"events":[],"creator_role_id":null})");

  // The keys are added as reason, then message, but the expected text has message first: the
  // payload is written in sorted order, while the event's own keys keep their declaration order.
  JsonValue payload = JsonValue::object();
  payload["reason"] = "panne";
  payload["message"] = "interrompu";
  s.events.push_back(ExerciseEvent{id(kDoc), id(kRun), EventLane::Technical, -7, payload});
  s.creator_role_id = id(kRole);
  s.run.started_at = 10;
  s.run.outcome = sample_outcome();
  const std::string text = write_session_json(s);
  EXPECT_NE(text.find(R"("events":[{"id":"01J7PX8M00000000000000000B","run_id":"01J7PX8M00000000000000000C",)"
                      R"("lane":"technical","at":-7,"payload":{"message":"interrompu","reason":"panne"}}])"),
            std::string::npos)
      << text;
  // The outcome inside a run has the same bytes as the standalone form. ended_at stays null even
  // though started_at is set, so the two times are independent.
  EXPECT_NE(text.find(R"("outcome":)" + kSampleOutcome + R"(,"started_at":10,"ended_at":null})"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"(,"creator_role_id":"01J7PX8M00000000000000000E"})"));
}

// Leaves decisions and sealed_revealed unset, so the expected text shows an empty array for the
// one and null for the other.
TEST(TakeoverActJson, RoundTripAndReadingRules) {
  TakeoverAct act;
  act.id = id(kDoc);
  act.organization_id = *parse_organization_id(kOrg);
  act.capability_id = id(kCap);
  act.run_id = id(kRun);
  act.number = 3;
  act.mission_name = "Paie";
  act.organization_name = "Asso";
  act.verdict = "v";
  act.succeeded = true;
  act.exceptions = {"e"};
  act.verifier_note = "note";
  act.next_situation = "n";
  act.markdown = "# Acte\n";
  act.content_hash = kHash;
  act.created_at = -3;
  const std::string text = write_takeover_act_json(act);
  EXPECT_EQ(text, R"({"id":"01J7PX8M00000000000000000B","organization_id":"01J7PX8M000000000000000001",)"
                  R"("capability_id":"01J7PX8M00000000000000000A","run_id":"01J7PX8M00000000000000000C","number":3,)"
                  R"("mission_name":"Paie","organization_name":"Asso","verdict":"v","succeeded":true,"exceptions":["e"],)"
                  R"("decisions":[],"verifier_note":"note","next_situation":"n","sealed_revealed":null,)"
                  R"("markdown":"# Acte\n","content_hash":")" + kHash + R"(","created_at":-3})");
  auto back = read_takeover_act(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, act);
  auto arr = read_takeover_act(as_array(text));
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, act);
  // The third way in takes an already parsed value instead of text; all three must give an equal
  // act.
  auto value = read_takeover_act(*read_value_text(text));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, act);

  // sealed_revealed may be missing and an unknown key is skipped, but a repeated number, a number
  // of 2^32 and a missing verdict are each refused.
  EXPECT_TRUE(read_takeover_act(replace(text, R"("sealed_revealed":null,)", "")));
  EXPECT_TRUE(read_takeover_act(replace(text, R"("number":3,)", R"("number":3,"extra":[{}],)")));
  EXPECT_FALSE(read_takeover_act(replace(text, R"("number":3,)", R"("number":3,"number":4,)")));
  EXPECT_FALSE(read_takeover_act(replace(text, R"("number":3,)", R"("number":4294967296,)")));
  EXPECT_FALSE(read_takeover_act(replace(text, R"("verdict":"v",)", "")));
  // The act has seventeen keys, so sixteen elements drop created_at. Unlike the contract's note,
  // this last element is required.
  EXPECT_FALSE(read_takeover_act(as_array(text, 16)));
  // The replacement run identifier has 25 characters, so the length rule for identifiers applies
  // to acts as well.
  EXPECT_FALSE(read_takeover_act(replace(text, "01C6AT3E84828097687727852C", "01C6AT3E84828097687727852")));
}
