// JSON forms of the exercise records: the compact form kept by storage, the
// identical command-result text, and the sorted JSON value form of an outcome.

#include <utility>

#include "lumeth/core/exercise.hpp"

namespace lumeth::core {

namespace {

// ---------------------------------------------------------------------------
// Record reading with optional trailing elements in the array form

// Like read_record, except that the array form may stop after `min_len`
// elements; the fields left off keep the defaults of a fresh record.
template <class R, std::size_t N>
JsonResult<R> read_record_min(JsonReader& r, std::string_view name, const std::array<Field<R>, N>& fields,
                              std::size_t min_len) {
  // The minimum length does not apply to the object form, which goes to read_record and has its
  // unknown keys skipped. Everything after this line handles the array form, where elements carry
  // no names and are matched to the field table by position.
  if (r.peek() != '[') return read_record(r, name, fields, UnknownKeys::Skip);
  if (auto b = r.begin_array(); !b) return std::unexpected(b.error());
  const auto expected_len = "struct " + std::string(name) + " with " + std::to_string(N) + " elements";
  R out{};
  // Each pass asks whether another element exists, then lets the table entry at that position read
  // it into out. With N = 15 and min_len = 14, an array that stops after 14 elements ends at i =
  // 14 and is accepted with the last field at its default; one that stops after 13 fails with
  // "invalid length 13".
  for (std::size_t i = 0; i < N; ++i) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      if (i >= min_len) return out;
      return std::unexpected(r.error("invalid length " + std::to_string(i) + ", expected " + expected_len));
    }
    if (auto v = fields[i].read(r, out); !v) return std::unexpected(v.error());
  }
  // All N fields are filled, but the array has not yet been seen to end. This extra request must
  // report the end; a further element is an error and is not silently ignored.
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (*more) return std::unexpected(r.error("trailing elements: expected " + expected_len));
  return out;
}

// Looks a key up by exact name and returns its position counted from 1, not the array index. An
// unknown key gives an empty optional, not an error.
template <class R, std::size_t N>
std::optional<std::size_t> match_field(const std::array<Field<R>, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].key == key) return i + 1;
  }
  return std::nullopt;
}

// The third field of an assistance policy is read as a plain boolean, false
// when absent; the policy's reader then refuses the value true.
JsonResult<void> read_ai_may_judge_success(JsonReader& r, AssistancePolicy& out) {
  auto v = r.read_bool();
  if (!v) return std::unexpected(v.error());
  out.ai_may_judge_success = *v;
  return {};
}

void write_ai_may_judge_success(JsonWriter& w, const AssistancePolicy& v) { w.boolean(v.ai_may_judge_success); }

JsonResult<void> read_interruptions(JsonReader& r, ExerciseOutcome& out) {
  auto v = r.read_u32();
  if (!v) return std::unexpected(v.error());
  out.interruptions = *v;
  return {};
}

void write_interruptions(JsonWriter& w, const ExerciseOutcome& v) { w.unsigned_integer(v.interruptions); }

// ---------------------------------------------------------------------------
// Field tables, in declaration order

const std::array<Field<ExerciseEnvironment>, 2> kEnvironmentFields{{
    field<&ExerciseEnvironment::description>("description"),
    field<&ExerciseEnvironment::locality>("locality"),
}};

// Order matters in this table and the others: the array form reads by position and the match
// functions return positions, so moving an entry changes the meaning of existing arrays. A new
// field that older arrays may lack has to go last, with the codec's minimum length left as it was.
const std::array<Field<SuccessCriterion>, 3> kCriterionFields{{
    field<&SuccessCriterion::id>("id"),
    field<&SuccessCriterion::description>("description"),
    field<&SuccessCriterion::expected_evidence>("expected_evidence"),
}};

// The third entry is spelled out instead of built from a member pointer, so it names the pair of
// functions above. Its place at the end is what allows a two-element array.
const std::array<Field<AssistancePolicy>, 3> kAssistanceFields{{
    field<&AssistancePolicy::creator_help_allowed>("creator_help_allowed"),
    field<&AssistancePolicy::ai_critique_docs_allowed>("ai_critique_docs_allowed"),
    Field<AssistancePolicy>{"ai_may_judge_success", false, &read_ai_may_judge_success, &write_ai_may_judge_success},
}};

const std::array<Field<AuthorizationScope>, 4> kScopeFields{{
    field<&AuthorizationScope::capability_id>("capability_id"),
    field<&AuthorizationScope::exercise_kind>("exercise_kind"),
    field<&AuthorizationScope::sandbox_profile>("sandbox_profile"),
    field<&AuthorizationScope::source_ids>("source_ids"),
}};

const std::array<Field<Authorization>, 6> kAuthorizationFields{{
    field<&Authorization::granted_by>("granted_by"),
    field<&Authorization::granted_at>("granted_at"),
    field<&Authorization::scope>("scope"),
    field<&Authorization::expires_at>("expires_at"),
    field<&Authorization::plan_version>("plan_version"),
    field<&Authorization::parameters_hash>("parameters_hash"),
}};

// write_contract_json_ipc lists these fifteen names by hand in the same order. A change here must
// be made there too, or the two texts stop being identical.
const std::array<Field<ExerciseContract>, 15> kContractFields{{
    field<&ExerciseContract::id>("id"),
    field<&ExerciseContract::organization_id>("organization_id"),
    field<&ExerciseContract::capability_id>("capability_id"),
    field<&ExerciseContract::kind>("kind"),
    field<&ExerciseContract::objective>("objective"),
    field<&ExerciseContract::environment>("environment"),
    field<&ExerciseContract::allowed_documents>("allowed_documents"),
    field<&ExerciseContract::allowed_access>("allowed_access"),
    field<&ExerciseContract::success_criteria>("success_criteria"),
    field<&ExerciseContract::allowed_assistance>("allowed_assistance"),
    field<&ExerciseContract::stop_conditions>("stop_conditions"),
    field<&ExerciseContract::authorization>("authorization"),
    field<&ExerciseContract::plan_version>("plan_version"),
    field<&ExerciseContract::parameters_hash>("parameters_hash"),
    field<&ExerciseContract::sealed_creator_note>("sealed_creator_note"),
}};

const std::array<Field<Intervention>, 3> kInterventionFields{{
    field<&Intervention::at>("at"),
    field<&Intervention::by_role_id>("by_role_id"),
    field<&Intervention::reason>("reason"),
}};

const std::array<Field<ParticipantSignal>, 3> kSignalFields{{
    field<&ParticipantSignal::at>("at"),
    field<&ParticipantSignal::kind>("kind"),
    field<&ParticipantSignal::note>("note"),
}};

const std::array<Field<TechnicalEvent>, 2> kTechnicalEventFields{{
    field<&TechnicalEvent::at>("at"),
    field<&TechnicalEvent::message>("message"),
}};

const std::array<Field<VerifierFinding>, 3> kFindingFields{{
    field<&VerifierFinding::at>("at"),
    field<&VerifierFinding::criterion_id>("criterion_id"),
    field<&VerifierFinding::note>("note"),
}};

const std::array<Field<CorrectiveAction>, 3> kActionFields{{
    field<&CorrectiveAction::id>("id"),
    field<&CorrectiveAction::description>("description"),
    field<&CorrectiveAction::origin>("origin"),
}};

const std::array<Field<PartialResult>, 2> kPartialResultFields{{
    field<&PartialResult::at>("at"),
    field<&PartialResult::description>("description"),
}};

const std::array<Field<Provenance>, 3> kProvenanceFields{{
    field<&Provenance::actor>("actor"),
    field<&Provenance::recorded_at>("recorded_at"),
    field<&Provenance::note>("note"),
}};

// write_outcome_json_ipc and outcome_to_value repeat these thirteen names by hand, so a new field
// has to be added in all three places.
const std::array<Field<ExerciseOutcome>, 13> kOutcomeFields{{
    field<&ExerciseOutcome::exercise_id>("exercise_id"),
    field<&ExerciseOutcome::run_state>("run_state"),
    field<&ExerciseOutcome::capability_outcome>("capability_outcome"),
    field<&ExerciseOutcome::succeeded_mission>("succeeded_mission"),
    field<&ExerciseOutcome::creator_interventions>("creator_interventions"),
    field<&ExerciseOutcome::participant_signals>("participant_signals"),
    field<&ExerciseOutcome::technical_events>("technical_events"),
    field<&ExerciseOutcome::verifier_findings>("verifier_findings"),
    field<&ExerciseOutcome::corrective_actions>("corrective_actions"),
    field<&ExerciseOutcome::partial_results>("partial_results"),
    field<&ExerciseOutcome::provenance>("provenance"),
    field<&ExerciseOutcome::execution_limits>("execution_limits"),
    Field<ExerciseOutcome>{"interruptions", false, &read_interruptions, &write_interruptions},
}};

const std::array<Field<TakeoverAct>, 17> kActFields{{
    field<&TakeoverAct::id>("id"),
    field<&TakeoverAct::organization_id>("organization_id"),
    field<&TakeoverAct::capability_id>("capability_id"),
    field<&TakeoverAct::run_id>("run_id"),
    field<&TakeoverAct::number>("number"),
    field<&TakeoverAct::mission_name>("mission_name"),
    field<&TakeoverAct::organization_name>("organization_name"),
    field<&TakeoverAct::verdict>("verdict"),
    field<&TakeoverAct::succeeded>("succeeded"),
    field<&TakeoverAct::exceptions>("exceptions"),
    field<&TakeoverAct::decisions>("decisions"),
    field<&TakeoverAct::verifier_note>("verifier_note"),
    field<&TakeoverAct::next_situation>("next_situation"),
    field<&TakeoverAct::sealed_revealed>("sealed_revealed"),
    field<&TakeoverAct::markdown>("markdown"),
    field<&TakeoverAct::content_hash>("content_hash"),
    field<&TakeoverAct::created_at>("created_at"),
}};

// The functions that return JSON text go through this template, so a type needs a JsonCodec with a
// write function before it can be used here. The writer fills the local string, which is then
// returned.
template <class T>
std::string compact(const T& v) {
  std::string out;
  JsonWriter w(out);
  JsonCodec<T>::write(w, v);
  return out;
}

// Serves failures met on a bare name or an already parsed value, where no JsonReader is at hand to
// build the error. The two remaining members get the fixed values 1 and 0.
JsonError error_without_text(std::string message) { return JsonError{std::move(message), 1, 0}; }

}  // namespace

// ---------------------------------------------------------------------------
// Codecs

#define LUMETH_EXERCISE_CODEC_IMPL(Type, Table, MinLen)                                                     \
  JsonResult<Type> JsonCodec<Type>::read(JsonReader& r) { return read_record_min(r, #Type, Table, MinLen); } \
  void JsonCodec<Type>::write(JsonWriter& w, const Type& v) { write_record(w, v, Table); }

// Each line defines a type's read and write from one field table. The type name doubles as the
// struct name in length errors, and the last argument is the shortest array accepted: 2 of 2 here,
// so nothing may be left off. A minimum below the table length lets arrays omit the final fields.
LUMETH_EXERCISE_CODEC_IMPL(ExerciseEnvironment, kEnvironmentFields, 2)
LUMETH_EXERCISE_CODEC_IMPL(SuccessCriterion, kCriterionFields, 3)
LUMETH_EXERCISE_CODEC_IMPL(AuthorizationScope, kScopeFields, 4)
LUMETH_EXERCISE_CODEC_IMPL(Authorization, kAuthorizationFields, 6)
// The fifteenth element, the sealed note, may be left off (then none).
LUMETH_EXERCISE_CODEC_IMPL(ExerciseContract, kContractFields, 14)
LUMETH_EXERCISE_CODEC_IMPL(Intervention, kInterventionFields, 3)
LUMETH_EXERCISE_CODEC_IMPL(ParticipantSignal, kSignalFields, 3)
LUMETH_EXERCISE_CODEC_IMPL(TechnicalEvent, kTechnicalEventFields, 2)
LUMETH_EXERCISE_CODEC_IMPL(VerifierFinding, kFindingFields, 3)
LUMETH_EXERCISE_CODEC_IMPL(CorrectiveAction, kActionFields, 3)
LUMETH_EXERCISE_CODEC_IMPL(PartialResult, kPartialResultFields, 2)
LUMETH_EXERCISE_CODEC_IMPL(Provenance, kProvenanceFields, 3)
// The thirteenth element, interruptions, may be left off (then 0).
LUMETH_EXERCISE_CODEC_IMPL(ExerciseOutcome, kOutcomeFields, 12)
LUMETH_EXERCISE_CODEC_IMPL(TakeoverAct, kActFields, 17)
#undef LUMETH_EXERCISE_CODEC_IMPL

// The one rule the reader enforces on a contract: the AI never judges success.
// The policy is read whole first, by the ordinary rules (the third element may
// be left off, then false); a value true then refuses it, and the contract.
JsonResult<AssistancePolicy> JsonCodec<AssistancePolicy>::read(JsonReader& r) {
  // With a minimum of 2, [true, false] is accepted and the third flag stays false. Malformed or
  // incomplete input fails on this line, so it is reported as such before the rule about judging
  // is considered.
  auto raw = read_record_min(r, "AssistancePolicy", kAssistanceFields, 2);
  if (!raw) return raw;
  if (raw->ai_may_judge_success) return std::unexpected(r.error(std::string(kAiMayNotJudgeText)));
  // The flag is set to a literal false instead of being copied, so no policy that comes out of
  // this reader can hold true.
  return AssistancePolicy{raw->creator_help_allowed, raw->ai_critique_docs_allowed, false};
}
void JsonCodec<AssistancePolicy>::write(JsonWriter& w, const AssistancePolicy& v) {
  write_record(w, v, kAssistanceFields);
}

// The session writer calls the same function, so a run written alone and a run inside a session
// have the same form.
void JsonCodec<ExerciseRun>::write(JsonWriter& w, const ExerciseRun& v) { write_run_json_ipc(w, v); }

// Events have no field table, so this function alone fixes their key names and order. The ids and
// the lane become strings, and the payload is a ready JsonValue whose shape is not looked at here.
void JsonCodec<ExerciseEvent>::write(JsonWriter& w, const ExerciseEvent& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id.str());
  w.key("run_id");
  w.string(v.run_id.str());
  w.key("lane");
  w.string(enum_name(v.lane));
  w.key("at");
  w.integer(v.at);
  w.key("payload");
  w.value(v.payload);
  w.end_object();
}

void JsonCodec<ExerciseSession>::write(JsonWriter& w, const ExerciseSession& v) { write_session_json_ipc(w, v); }

void JsonCodec<MissionSheet>::write(JsonWriter& w, const MissionSheet& v) { write_mission_sheet_json_ipc(w, v); }

// ---------------------------------------------------------------------------
// Contract

void write_contract_json(const ExerciseContract& contract, std::string& out) {
  // Writes into the caller's string, while the overload below returns a new one. Both use the
  // contract codec, so they produce the same text.
  JsonWriter w(out);
  JsonCodec<ExerciseContract>::write(w, contract);
}
std::string write_contract_json(const ExerciseContract& contract) { return compact(contract); }

void write_authorization_json(const Authorization& authorization, std::string& out) {
  JsonWriter w(out);
  JsonCodec<Authorization>::write(w, authorization);
}
std::string write_authorization_json(const Authorization& authorization) { return compact(authorization); }

JsonValue exercise_kind_column_value(ExerciseKind kind) { return enum_to_value(kind); }

// This overload takes the next value from a reader already in progress; the one below starts from
// a text of its own.
JsonResult<ExerciseContract> read_exercise_contract(JsonReader& r) { return JsonCodec<ExerciseContract>::read(r); }
JsonResult<ExerciseContract> read_exercise_contract(std::string_view text) {
  return read_json<ExerciseContract>(text);
}
JsonResult<ExerciseEnvironment> read_exercise_environment(JsonReader& r) {
  return JsonCodec<ExerciseEnvironment>::read(r);
}
JsonResult<SuccessCriterion> read_success_criterion(JsonReader& r) { return JsonCodec<SuccessCriterion>::read(r); }
JsonResult<AssistancePolicy> read_assistance_policy(JsonReader& r) { return JsonCodec<AssistancePolicy>::read(r); }
JsonResult<std::optional<Authorization>> read_authorization(JsonReader& r) {
  return JsonCodec<std::optional<Authorization>>::read(r);
}
JsonResult<AuthorizationScope> read_authorization_scope(JsonReader& r) {
  return JsonCodec<AuthorizationScope>::read(r);
}
JsonResult<ExerciseKind> read_exercise_kind(JsonReader& r) { return JsonCodec<ExerciseKind>::read(r); }

// Positions count from 1 in table order: "id" gives 1, "kind" gives 4 and "sealed_creator_note"
// gives 15. Subtract 1 before indexing the table.
std::optional<std::size_t> match_contract_field(std::string_view key) { return match_field(kContractFields, key); }
std::optional<std::size_t> match_authorization_field(std::string_view key) {
  return match_field(kAuthorizationFields, key);
}

// Writes a complete object value without a key, so the session writer sets the key first. Helpers
// whose names end in field_ipc write their own key; calling w.key before one of them would put two
// keys in a row.
void write_contract_json_ipc(JsonWriter& w, const ExerciseContract& c) {
  w.begin_object();
  w.key("id");
  w.string(c.id.str());
  w.key("organization_id");
  w.string(c.organization_id.str());
  w.key("capability_id");
  w.string(c.capability_id.str());
  w.key("kind");
  write_exercise_kind_ipc(w, c.kind);
  w.key("objective");
  w.string(c.objective);
  write_environment_field_ipc(w, c.environment);
  w.key("allowed_documents");
  JsonCodec<std::vector<Id>>::write(w, c.allowed_documents);
  w.key("allowed_access");
  JsonCodec<std::vector<Id>>::write(w, c.allowed_access);
  write_success_criteria_field_ipc(w, c.success_criteria);
  write_assistance_field_ipc(w, c.allowed_assistance);
  write_string_list_field_ipc(w, "stop_conditions", c.stop_conditions);
  write_authorization_field_ipc(w, c.authorization);
  w.key("plan_version");
  w.unsigned_integer(c.plan_version);
  w.key("parameters_hash");
  w.string(c.parameters_hash);
  write_sealed_note_field_ipc(w, c.sealed_creator_note);
  w.end_object();
}

// Value only: unlike the field helpers below, it leaves the key to the caller.
void write_exercise_kind_ipc(JsonWriter& w, ExerciseKind kind) { w.string(enum_name(kind)); }

void write_environment_field_ipc(JsonWriter& w, const ExerciseEnvironment& environment) {
  w.key("environment");
  JsonCodec<ExerciseEnvironment>::write(w, environment);
}

void write_success_criteria_field_ipc(JsonWriter& w, const std::vector<SuccessCriterion>& criteria) {
  w.key("success_criteria");
  JsonCodec<std::vector<SuccessCriterion>>::write(w, criteria);
}

void write_assistance_field_ipc(JsonWriter& w, const AssistancePolicy& assistance) {
  w.key("allowed_assistance");
  JsonCodec<AssistancePolicy>::write(w, assistance);
}

// The key is a parameter because string lists occur under several names: stop_conditions in the
// contract, and exceptions, decisions and document_names in the mission sheet.
void write_string_list_field_ipc(JsonWriter& w, std::string_view key, const std::vector<std::string>& items) {
  w.key(key);
  JsonCodec<std::vector<std::string>>::write(w, items);
}

// An empty optional does not drop the field: the key is written in any case, and the optional's
// codec has to follow it with a value. The sealed note below works the same way.
void write_authorization_field_ipc(JsonWriter& w, const std::optional<Authorization>& authorization) {
  w.key("authorization");
  JsonCodec<std::optional<Authorization>>::write(w, authorization);
}

void write_sealed_note_field_ipc(JsonWriter& w, const std::optional<std::string>& note) {
  w.key("sealed_creator_note");
  JsonCodec<std::optional<std::string>>::write(w, note);
}

// ---------------------------------------------------------------------------
// Outcome

void write_outcome_json(const ExerciseOutcome& outcome, std::string& out) {
  JsonWriter w(out);
  JsonCodec<ExerciseOutcome>::write(w, outcome);
}
std::string write_outcome_json(const ExerciseOutcome& outcome) { return compact(outcome); }

JsonResult<ExerciseOutcome> read_exercise_outcome(JsonReader& r) { return JsonCodec<ExerciseOutcome>::read(r); }
JsonResult<ExerciseOutcome> read_exercise_outcome(std::string_view text) { return read_json<ExerciseOutcome>(text); }

// A run without an outcome still shows the key, with null as its value. The function writes that
// key itself, so it must be called inside an open object and not right after another key.
void write_outcome_json_ipc(JsonWriter& w, const std::optional<ExerciseOutcome>& outcome) {
  w.key("outcome");
  if (!outcome) {
    w.null();
    return;
  }
  const ExerciseOutcome& o = *outcome;
  w.begin_object();
  w.key("exercise_id");
  w.string(o.exercise_id.str());
  write_run_state_ipc(w, "run_state", o.run_state);
  write_capability_outcome_ipc(w, o.capability_outcome);
  w.key("succeeded_mission");
  w.boolean(o.succeeded_mission);
  w.key("creator_interventions");
  JsonCodec<std::vector<Intervention>>::write(w, o.creator_interventions);
  write_participant_signals_field_ipc(w, o.participant_signals);
  write_technical_events_field_ipc(w, o.technical_events);
  write_verifier_findings_field_ipc(w, o.verifier_findings);
  write_corrective_actions_field_ipc(w, o.corrective_actions);
  write_partial_results_field_ipc(w, o.partial_results);
  write_provenance_field_ipc(w, o.provenance);
  w.key("execution_limits");
  w.string(o.execution_limits);
  w.key("interruptions");
  w.unsigned_integer(o.interruptions);
  w.end_object();
}

// Assignment order has no effect on the result, because the object sorts its keys:
// capability_outcome comes first here, while the written text starts with exercise_id. The two
// forms hold the same fields but cannot be compared as strings.
JsonValue outcome_to_value(const ExerciseOutcome& o) {
  JsonValue v = JsonValue::object();
  v["exercise_id"] = o.exercise_id.str();
  v["run_state"] = enum_to_value(o.run_state);
  v["capability_outcome"] = capability_outcome_to_value(o.capability_outcome);
  v["succeeded_mission"] = o.succeeded_mission;
  v["creator_interventions"] = interventions_to_value(o.creator_interventions);
  v["participant_signals"] = signals_to_value(o.participant_signals);
  v["technical_events"] = technical_events_to_value(o.technical_events);
  v["verifier_findings"] = verifier_findings_to_value(o.verifier_findings);
  v["corrective_actions"] = corrective_actions_to_value(o.corrective_actions);
  v["partial_results"] = partial_results_to_value(o.partial_results);
  v["provenance"] = provenance_to_value(o.provenance);
  v["execution_limits"] = o.execution_limits;
  v["interruptions"] = o.interruptions;
  return v;
}

std::optional<std::size_t> match_outcome_field(std::string_view key) { return match_field(kOutcomeFields, key); }

// This reader and the six below take one element from a reader in progress. Their types all have a
// minimum equal to the table length, so a short array is refused.
JsonResult<Intervention> read_intervention(JsonReader& r) { return JsonCodec<Intervention>::read(r); }
JsonResult<ParticipantSignal> read_participant_signal(JsonReader& r) { return JsonCodec<ParticipantSignal>::read(r); }
JsonResult<TechnicalEvent> read_technical_event(JsonReader& r) { return JsonCodec<TechnicalEvent>::read(r); }
JsonResult<VerifierFinding> read_verifier_finding(JsonReader& r) { return JsonCodec<VerifierFinding>::read(r); }
JsonResult<CorrectiveAction> read_corrective_action(JsonReader& r) { return JsonCodec<CorrectiveAction>::read(r); }
JsonResult<PartialResult> read_partial_result(JsonReader& r) { return JsonCodec<PartialResult>::read(r); }
JsonResult<Provenance> read_provenance(JsonReader& r) { return JsonCodec<Provenance>::read(r); }

void write_intervention_json(const Intervention& v, std::string& out) { write_json(v, out); }
void write_participant_signal_json(const ParticipantSignal& v, std::string& out) { write_json(v, out); }
void write_technical_event_json(const TechnicalEvent& v, std::string& out) { write_json(v, out); }
void write_verifier_finding_json(const VerifierFinding& v, std::string& out) { write_json(v, out); }
void write_corrective_action_json(const CorrectiveAction& v, std::string& out) { write_json(v, out); }
void write_partial_result_json(const PartialResult& v, std::string& out) { write_json(v, out); }
void write_provenance_json(const Provenance& v, std::string& out) { write_json(v, out); }

// Starting from an explicit empty array makes an empty list come out as [] and not null, as in the
// other list converters below. Each braced list of pairs becomes one object, with the role id in
// its string form.
JsonValue interventions_to_value(const std::vector<Intervention>& v) {
  JsonValue a = JsonValue::array();
  for (const auto& e : v) {
    a.push_back(JsonValue{{"at", e.at}, {"by_role_id", e.by_role_id.str()}, {"reason", e.reason}});
  }
  return a;
}

JsonValue signals_to_value(const std::vector<ParticipantSignal>& v) {
  JsonValue a = JsonValue::array();
  for (const auto& e : v) {
    a.push_back(JsonValue{{"at", e.at}, {"kind", signal_kind_to_value(e.kind)}, {"note", e.note}});
  }
  return a;
}

JsonValue technical_events_to_value(const std::vector<TechnicalEvent>& v) {
  JsonValue a = JsonValue::array();
  for (const auto& e : v) a.push_back(JsonValue{{"at", e.at}, {"message", e.message}});
  return a;
}

JsonValue verifier_findings_to_value(const std::vector<VerifierFinding>& v) {
  JsonValue a = JsonValue::array();
  for (const auto& e : v) {
    JsonValue o = JsonValue::object();
    o["at"] = e.at;
    // The key stays present, with null, when criterion_id is empty. Both arms are wrapped in
    // JsonValue because the conditional operator needs a common type.
    o["criterion_id"] = e.criterion_id ? JsonValue(*e.criterion_id) : JsonValue(nullptr);
    o["note"] = e.note;
    a.push_back(std::move(o));
  }
  return a;
}

JsonValue corrective_actions_to_value(const std::vector<CorrectiveAction>& v) {
  JsonValue a = JsonValue::array();
  for (const auto& e : v) {
    a.push_back(JsonValue{{"id", e.id.str()}, {"description", e.description}, {"origin", e.origin}});
  }
  return a;
}

JsonValue partial_results_to_value(const std::vector<PartialResult>& v) {
  JsonValue a = JsonValue::array();
  for (const auto& e : v) a.push_back(JsonValue{{"at", e.at}, {"description", e.description}});
  return a;
}

JsonValue provenance_to_value(const Provenance& v) {
  JsonValue o = JsonValue::object();
  o["actor"] = v.actor;
  o["recorded_at"] = v.recorded_at;
  o["note"] = v.note;
  return o;
}

// The six functions from here on each write a key and then its value, so they belong inside an
// open object. Their fixed key names must match the entries of the outcome table.
void write_participant_signals_field_ipc(JsonWriter& w, const std::vector<ParticipantSignal>& v) {
  w.key("participant_signals");
  JsonCodec<std::vector<ParticipantSignal>>::write(w, v);
}
void write_technical_events_field_ipc(JsonWriter& w, const std::vector<TechnicalEvent>& v) {
  w.key("technical_events");
  JsonCodec<std::vector<TechnicalEvent>>::write(w, v);
}
void write_verifier_findings_field_ipc(JsonWriter& w, const std::vector<VerifierFinding>& v) {
  w.key("verifier_findings");
  JsonCodec<std::vector<VerifierFinding>>::write(w, v);
}
void write_corrective_actions_field_ipc(JsonWriter& w, const std::vector<CorrectiveAction>& v) {
  w.key("corrective_actions");
  JsonCodec<std::vector<CorrectiveAction>>::write(w, v);
}
void write_partial_results_field_ipc(JsonWriter& w, const std::vector<PartialResult>& v) {
  w.key("partial_results");
  JsonCodec<std::vector<PartialResult>>::write(w, v);
}
void write_provenance_field_ipc(JsonWriter& w, const Provenance& v) {
  w.key("provenance");
  JsonCodec<Provenance>::write(w, v);
}

JsonResult<SignalKind> read_signal_kind(JsonReader& r) { return JsonCodec<SignalKind>::read(r); }
// An unknown name gives an empty optional and no message. Plain names and map keys use the same
// lookup.
std::optional<SignalKind> read_signal_kind_string(std::string_view name) { return enum_from_name<SignalKind>(name); }
std::optional<SignalKind> read_signal_kind_map_key(std::string_view key) { return enum_from_name<SignalKind>(key); }
// Despite the word field in the name, only the value is written and the caller supplies the key;
// the same goes for write_capability_outcome_field below.
void write_signal_kind_field(JsonWriter& w, SignalKind kind) { w.string(enum_name(kind)); }
JsonValue signal_kind_to_value(SignalKind kind) { return enum_to_value(kind); }

void write_capability_outcome_field(JsonWriter& w, const std::optional<CapabilityOutcome>& outcome) {
  JsonCodec<std::optional<CapabilityOutcome>>::write(w, outcome);
}
void write_capability_outcome_ipc(JsonWriter& w, const std::optional<CapabilityOutcome>& outcome) {
  w.key("capability_outcome");
  write_capability_outcome_field(w, outcome);
}
// An empty optional becomes an explicit null, so outcome_to_value still shows the key.
JsonValue capability_outcome_to_value(const std::optional<CapabilityOutcome>& outcome) {
  return outcome ? enum_to_value(*outcome) : JsonValue(nullptr);
}

// ---------------------------------------------------------------------------
// Run states

std::string_view run_state_label(ExerciseRunState state) {
  // The state's numeric value is the index, so these words must stay in the order of the
  // enumerators, and a new state needs a new entry and a larger size. The value 3, for example,
  // gives "interrompu". Indexing is not range-checked, so only real enumerators may be passed. The
  // JSON forms use enum_name instead of these words.
  static constexpr std::array<std::string_view, 6> kLabels{"brouillon",  "autorisé", "en cours",
                                                           "interrompu", "terminé",  "annulé"};
  return kLabels[static_cast<std::size_t>(state)];
}

// Value only, for use after a key. The version below takes the key as a parameter because the
// state appears as "state" in a run and as "run_state" in an outcome.
void write_run_state(JsonWriter& w, ExerciseRunState state) { w.string(enum_name(state)); }
void write_run_state_ipc(JsonWriter& w, std::string_view key, ExerciseRunState state) {
  w.key(key);
  write_run_state(w, state);
}
JsonResult<ExerciseRunState> read_run_state(JsonReader& r) { return JsonCodec<ExerciseRunState>::read(r); }
// The string, map key and variant readers that follow all use this one lookup, so they accept
// exactly the same names and give an empty optional for others.
std::optional<ExerciseRunState> match_run_state_variant(std::string_view name) {
  return enum_from_name<ExerciseRunState>(name);
}
std::optional<ExerciseRunState> read_run_state_string(std::string_view name) { return match_run_state_variant(name); }
std::optional<ExerciseRunState> read_run_state_map_key(std::string_view key) { return match_run_state_variant(key); }
std::optional<ExerciseRunState> read_run_state_variant(std::string_view name) { return match_run_state_variant(name); }

// Turns the empty result into an error built from the refused name and the list of accepted ones,
// so callers get a message to pass on.
JsonResult<ExerciseRunState> read_run_state_value(std::string_view name) {
  if (auto s = read_run_state_variant(name)) return *s;
  return std::unexpected(error_without_text(unknown_variant_message(name, EnumNames<ExerciseRunState>::names)));
}

JsonResult<ExerciseRunState> parse_run_state(const JsonValue& value) {
  // Two shapes are accepted: the bare name, or an object with the name as its only key and null as
  // its value, like {"name": null}. get_ref borrows the string held in the value, so the lookup
  // makes no copy.
  if (value.is_string()) return read_run_state_value(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // This check comes first because it guarantees that begin() points at an entry. An empty
    // object is refused here as well as one with two keys.
    if (value.size() != 1) {
      return std::unexpected(error_without_text("expected a single key for enum ExerciseRunState"));
    }
    const auto it = value.begin();
    auto state = read_run_state_value(it.key());
    // An unknown name is reported before the attached value is looked at. A known state paired
    // with 5 passes this line and fails on the next one.
    if (!state) return state;
    if (!it.value().is_null()) return std::unexpected(error_without_text("invalid type: expected unit variant"));
    return state;
  }
  return std::unexpected(
      error_without_text(std::string("invalid type: ") + value.type_name() + ", expected enum ExerciseRunState"));
}

// Takes the bare name, not JSON, so a name inside quote marks would not match. The exact overloads
// for std::string and const char* that follow keep such calls from being ambiguous between
// string_view and JsonValue, since both can be built from a string.
JsonResult<ExerciseRunState> parse_run_state(std::string_view text) { return read_run_state_value(text); }
JsonResult<ExerciseRunState> parse_run_state(const std::string& text) {
  return read_run_state_value(std::string_view(text));
}
JsonResult<ExerciseRunState> parse_run_state(const char* text) { return read_run_state_value(std::string_view(text)); }

// ---------------------------------------------------------------------------
// Run, journal and session

void write_session_json_ipc(JsonWriter& w, const ExerciseSession& s) {
  // The contract and run writers produce plain object values, so their keys are set here; the
  // events helper brings its own. No field table stands behind the session, so this function alone
  // fixes the order.
  w.begin_object();
  w.key("contract");
  write_contract_json_ipc(w, s.contract);
  w.key("run");
  write_run_json_ipc(w, s.run);
  write_events_json_ipc(w, "events", s.events);
  w.key("creator_role_id");
  JsonCodec<std::optional<Id>>::write(w, s.creator_role_id);
  w.end_object();
}

void write_run_json_ipc(JsonWriter& w, const ExerciseRun& run) {
  w.begin_object();
  w.key("id");
  w.string(run.id.str());
  w.key("contract_id");
  w.string(run.contract_id.str());
  w.key("organization_id");
  w.string(run.organization_id.str());
  // This helper and the next write their own keys, "state" and "outcome". The two optional times
  // need a key set first, and that key is written whether or not the time is known.
  write_run_state_ipc(w, "state", run.state);
  write_outcome_json_ipc(w, run.outcome);
  w.key("started_at");
  JsonCodec<std::optional<std::int64_t>>::write(w, run.started_at);
  w.key("ended_at");
  JsonCodec<std::optional<std::int64_t>>::write(w, run.ended_at);
  w.end_object();
}

void write_events_json_ipc(JsonWriter& w, std::string_view key, const std::vector<ExerciseEvent>& events) {
  w.key(key);
  JsonCodec<std::vector<ExerciseEvent>>::write(w, events);
}

std::string write_session_json(const ExerciseSession& session) { return compact(session); }
std::string write_run_json(const ExerciseRun& run) { return compact(run); }

std::optional<EventLane> read_event_lane_variant(std::string_view name) { return enum_from_name<EventLane>(name); }

// Same split as for run states: the variant lookup says nothing about why a name failed, and this
// function builds the error from the list of lane names.
JsonResult<EventLane> read_event_lane_value(std::string_view text) {
  if (auto lane = read_event_lane_variant(text)) return *lane;
  return std::unexpected(error_without_text(unknown_variant_message(text, EnumNames<EventLane>::names)));
}

// ---------------------------------------------------------------------------
// Takeover act and mission sheet

std::string write_takeover_act_json(const TakeoverAct& act) { return compact(act); }
JsonResult<TakeoverAct> read_takeover_act(JsonReader& r) { return JsonCodec<TakeoverAct>::read(r); }
// Unlike parse_run_state, these overloads expect JSON text. Those for std::string and const char*
// again settle the choice between string_view and JsonValue.
JsonResult<TakeoverAct> read_takeover_act(std::string_view text) { return read_json<TakeoverAct>(text); }
JsonResult<TakeoverAct> read_takeover_act(const std::string& text) { return read_json<TakeoverAct>(text); }
JsonResult<TakeoverAct> read_takeover_act(const char* text) { return read_json<TakeoverAct>(std::string_view(text)); }
// The value is written out as text and parsed again, so an act held as a JsonValue meets the same
// field rules as one read from a string, at the cost of a second pass.
JsonResult<TakeoverAct> read_takeover_act(const JsonValue& value) { return read_json<TakeoverAct>(write_value(value)); }

// Key names and order are set here alone, as the sheet has no field table. A field added to the
// record stays out of the JSON until it is also added here.
void write_mission_sheet_json_ipc(JsonWriter& w, const MissionSheet& s) {
  w.begin_object();
  w.key("id");
  w.string(s.id.str());
  w.key("organization_id");
  w.string(s.organization_id.str());
  w.key("capability_id");
  w.string(s.capability_id.str());
  w.key("version");
  w.unsigned_integer(s.version);
  w.key("title");
  w.string(s.title);
  w.key("markdown");
  w.string(s.markdown);
  write_string_list_field_ipc(w, "exceptions", s.exceptions);
  write_string_list_field_ipc(w, "decisions", s.decisions);
  write_string_list_field_ipc(w, "document_names", s.document_names);
  w.key("run_state_label");
  w.string(s.run_state_label);
  w.key("succeeded");
  w.boolean(s.succeeded);
  w.key("content_hash");
  w.string(s.content_hash);
  write_created_at_field_ipc(w, "created_at", s.created_at);
  w.end_object();
}

std::string write_mission_sheet_json(const MissionSheet& sheet) { return compact(sheet); }

// Writes its own key, and the time goes out as a plain integer, not as a formatted date.
void write_created_at_field_ipc(JsonWriter& w, std::string_view key, std::int64_t value) {
  w.key(key);
  w.integer(value);
}

}  // namespace lumeth::core
