#pragma once

// Takeover exercises: the contract and its authorization, the run and its
// journal, the outcome, the state machine that moves a run, and the documents
// (takeover act, mission sheet) written from a run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/error.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core {

// ---------------------------------------------------------------------------
// Enumerations

enum class ExerciseKind { HumanTakeover, TechnicalReconstruction, Substitution };
enum class ExerciseRunState { Draft, Authorized, InProgress, Interrupted, Completed, Aborted };
enum class EventLane { Technical, Participant, Verifier };
enum class SignalKind { CannotFindInfo, ProcedureMismatch, MustAskCreator };

template <>
struct EnumNames<ExerciseKind> {
  static constexpr std::string_view type_name = "ExerciseKind";
  static constexpr std::array<std::string_view, 3> names{"human_takeover", "technical_reconstruction",
                                                         "substitution"};
};
template <>
struct EnumNames<ExerciseRunState> {
  static constexpr std::string_view type_name = "ExerciseRunState";
  static constexpr std::array<std::string_view, 6> names{"draft",       "authorized", "in_progress",
                                                         "interrupted", "completed",  "aborted"};
};
template <>
struct EnumNames<EventLane> {
  static constexpr std::string_view type_name = "EventLane";
  static constexpr std::array<std::string_view, 3> names{"technical", "participant", "verifier"};
};
template <>
struct EnumNames<SignalKind> {
  static constexpr std::string_view type_name = "SignalKind";
  static constexpr std::array<std::string_view, 3> names{"cannot_find_info", "procedure_mismatch",
                                                         "must_ask_creator"};
};

// ---------------------------------------------------------------------------
// Contract and authorization

struct ExerciseEnvironment {
  std::string description;
  std::string locality;
  bool operator==(const ExerciseEnvironment&) const = default;
};

struct SuccessCriterion {
  std::string id;
  std::string description;
  std::string expected_evidence;
  bool operator==(const SuccessCriterion&) const = default;
};

struct AssistancePolicy {
  bool creator_help_allowed = false;
  bool ai_critique_docs_allowed = false;
  // Always false in a contract that the reader accepts.
  bool ai_may_judge_success = false;
  bool operator==(const AssistancePolicy&) const = default;
};

struct AuthorizationScope {
  Id capability_id;
  ExerciseKind exercise_kind = ExerciseKind::HumanTakeover;
  std::optional<std::string> sandbox_profile;
  std::vector<Id> source_ids;
  bool operator==(const AuthorizationScope&) const = default;
};

struct Authorization {
  std::string granted_by;
  std::int64_t granted_at = 0;
  AuthorizationScope scope;
  std::optional<std::int64_t> expires_at;
  std::uint32_t plan_version = 0;
  std::string parameters_hash;
  bool operator==(const Authorization&) const = default;
};

struct ExerciseContract {
  Id id;
  OrganizationId organization_id;
  Id capability_id;
  ExerciseKind kind = ExerciseKind::HumanTakeover;
  std::string objective;
  ExerciseEnvironment environment;
  std::vector<Id> allowed_documents;
  std::vector<Id> allowed_access;
  std::vector<SuccessCriterion> success_criteria;
  AssistancePolicy allowed_assistance;
  std::vector<std::string> stop_conditions;
  std::optional<Authorization> authorization;
  std::uint32_t plan_version = 0;
  std::string parameters_hash;
  std::optional<std::string> sealed_creator_note;
  bool operator==(const ExerciseContract&) const = default;
};

// ---------------------------------------------------------------------------
// Outcome

struct Intervention {
  std::int64_t at = 0;
  Id by_role_id;
  std::string reason;
  bool operator==(const Intervention&) const = default;
};

struct ParticipantSignal {
  std::int64_t at = 0;
  SignalKind kind = SignalKind::CannotFindInfo;
  std::string note;
  bool operator==(const ParticipantSignal&) const = default;
};

struct TechnicalEvent {
  std::int64_t at = 0;
  std::string message;
  bool operator==(const TechnicalEvent&) const = default;
};

struct VerifierFinding {
  std::int64_t at = 0;
  std::optional<std::string> criterion_id;
  std::string note;
  bool operator==(const VerifierFinding&) const = default;
};

struct CorrectiveAction {
  Id id;
  std::string description;
  // "verifier", "creator" or "participant"; any text is kept as read.
  std::string origin;
  bool operator==(const CorrectiveAction&) const = default;
};

struct PartialResult {
  std::int64_t at = 0;
  std::string description;
  bool operator==(const PartialResult&) const = default;
};

struct Provenance {
  std::string actor;
  std::int64_t recorded_at = 0;
  std::string note;
  bool operator==(const Provenance&) const = default;
};

struct ExerciseOutcome {
  Id exercise_id;
  ExerciseRunState run_state = ExerciseRunState::Draft;
  std::optional<CapabilityOutcome> capability_outcome;
  bool succeeded_mission = false;
  std::vector<Intervention> creator_interventions;
  std::vector<ParticipantSignal> participant_signals;
  std::vector<TechnicalEvent> technical_events;
  std::vector<VerifierFinding> verifier_findings;
  std::vector<CorrectiveAction> corrective_actions;
  std::vector<PartialResult> partial_results;
  Provenance provenance;
  std::string execution_limits;
  std::uint32_t interruptions = 0;
  bool operator==(const ExerciseOutcome&) const = default;
};

// ---------------------------------------------------------------------------
// Run, journal and session

struct ExerciseRun {
  Id id;
  Id contract_id;
  OrganizationId organization_id;
  ExerciseRunState state = ExerciseRunState::Draft;
  std::optional<ExerciseOutcome> outcome;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> ended_at;
  bool operator==(const ExerciseRun&) const = default;
};

struct ExerciseEvent {
  Id id;
  Id run_id;
  EventLane lane = EventLane::Technical;
  std::int64_t at = 0;
  JsonValue payload;
  bool operator==(const ExerciseEvent&) const = default;
};

struct ExerciseSession {
  ExerciseContract contract;
  ExerciseRun run;
  std::vector<ExerciseEvent> events;
  std::optional<Id> creator_role_id;
  bool operator==(const ExerciseSession&) const = default;
};

// ---------------------------------------------------------------------------
// Documents

struct TakeoverAct {
  Id id;
  OrganizationId organization_id;
  Id capability_id;
  Id run_id;
  std::uint32_t number = 0;
  std::string mission_name;
  std::string organization_name;
  std::string verdict;
  bool succeeded = false;
  std::vector<std::string> exceptions;
  std::vector<std::string> decisions;
  std::string verifier_note;
  std::string next_situation;
  std::optional<std::string> sealed_revealed;
  std::string markdown;
  std::string content_hash;
  std::int64_t created_at = 0;
  bool operator==(const TakeoverAct&) const = default;
};

struct MissionSheet {
  Id id;
  OrganizationId organization_id;
  Id capability_id;
  std::uint32_t version = 0;
  std::string title;
  std::string markdown;
  std::vector<std::string> exceptions;
  std::vector<std::string> decisions;
  std::vector<std::string> document_names;
  std::string run_state_label;
  bool succeeded = false;
  std::string content_hash;
  std::int64_t created_at = 0;
  bool operator==(const MissionSheet&) const = default;
};

// ---------------------------------------------------------------------------
// Codecs. Writers write the compact object, keys in declaration order.
// Readers take the object form (keys in any order, unknown keys skipped) or
// the array form. Run, event, session and sheet have no reader.

#define LUMETH_EXERCISE_CODEC(Type)                  \
  template <>                                        \
  struct JsonCodec<Type> {                           \
    static JsonResult<Type> read(JsonReader& r);     \
    static void write(JsonWriter& w, const Type& v); \
  };
LUMETH_EXERCISE_CODEC(ExerciseEnvironment)
LUMETH_EXERCISE_CODEC(SuccessCriterion)
LUMETH_EXERCISE_CODEC(AssistancePolicy)
LUMETH_EXERCISE_CODEC(AuthorizationScope)
LUMETH_EXERCISE_CODEC(Authorization)
LUMETH_EXERCISE_CODEC(ExerciseContract)
LUMETH_EXERCISE_CODEC(Intervention)
LUMETH_EXERCISE_CODEC(ParticipantSignal)
LUMETH_EXERCISE_CODEC(TechnicalEvent)
LUMETH_EXERCISE_CODEC(VerifierFinding)
LUMETH_EXERCISE_CODEC(CorrectiveAction)
LUMETH_EXERCISE_CODEC(PartialResult)
LUMETH_EXERCISE_CODEC(Provenance)
LUMETH_EXERCISE_CODEC(ExerciseOutcome)
LUMETH_EXERCISE_CODEC(TakeoverAct)
#undef LUMETH_EXERCISE_CODEC

template <>
struct JsonCodec<ExerciseRun> {
  static void write(JsonWriter& w, const ExerciseRun& v);
};
template <>
struct JsonCodec<ExerciseEvent> {
  static void write(JsonWriter& w, const ExerciseEvent& v);
};
template <>
struct JsonCodec<ExerciseSession> {
  static void write(JsonWriter& w, const ExerciseSession& v);
};
template <>
struct JsonCodec<MissionSheet> {
  static void write(JsonWriter& w, const MissionSheet& v);
};

// ---------------------------------------------------------------------------
// Contract JSON

// The message with which a contract letting the AI judge success is refused.
inline constexpr std::string_view kAiMayNotJudgeText =
    "ai_may_judge_success doit rester false : l'IA n'est pas juge de succès";

void write_contract_json(const ExerciseContract& contract, std::string& out);
std::string write_contract_json(const ExerciseContract& contract);
void write_authorization_json(const Authorization& authorization, std::string& out);
std::string write_authorization_json(const Authorization& authorization);
// The kind as a JSON string value holding its name.
JsonValue exercise_kind_column_value(ExerciseKind kind);

JsonResult<ExerciseContract> read_exercise_contract(JsonReader& r);
// A stored body: exactly one contract, nothing after it but white space.
JsonResult<ExerciseContract> read_exercise_contract(std::string_view text);
JsonResult<ExerciseEnvironment> read_exercise_environment(JsonReader& r);
JsonResult<SuccessCriterion> read_success_criterion(JsonReader& r);
JsonResult<AssistancePolicy> read_assistance_policy(JsonReader& r);
// null gives none.
JsonResult<std::optional<Authorization>> read_authorization(JsonReader& r);
JsonResult<AuthorizationScope> read_authorization_scope(JsonReader& r);
JsonResult<ExerciseKind> read_exercise_kind(JsonReader& r);
// The 1-based position of the key's field, or none when the value is to be skipped.
std::optional<std::size_t> match_contract_field(std::string_view key);
std::optional<std::size_t> match_authorization_field(std::string_view key);

// Command-result writers: the same text as the compact writers.
void write_contract_json_ipc(JsonWriter& w, const ExerciseContract& contract);
void write_exercise_kind_ipc(JsonWriter& w, ExerciseKind kind);
void write_environment_field_ipc(JsonWriter& w, const ExerciseEnvironment& environment);
void write_success_criteria_field_ipc(JsonWriter& w, const std::vector<SuccessCriterion>& criteria);
void write_assistance_field_ipc(JsonWriter& w, const AssistancePolicy& assistance);
void write_string_list_field_ipc(JsonWriter& w, std::string_view key, const std::vector<std::string>& items);
void write_authorization_field_ipc(JsonWriter& w, const std::optional<Authorization>& authorization);
void write_sealed_note_field_ipc(JsonWriter& w, const std::optional<std::string>& note);

// ---------------------------------------------------------------------------
// Outcome JSON

void write_outcome_json(const ExerciseOutcome& outcome, std::string& out);
std::string write_outcome_json(const ExerciseOutcome& outcome);
JsonResult<ExerciseOutcome> read_exercise_outcome(JsonReader& r);
// A stored outcome: exactly one value, nothing after it but white space.
JsonResult<ExerciseOutcome> read_exercise_outcome(std::string_view text);
// Writes the key `outcome` and the outcome, or null.
void write_outcome_json_ipc(JsonWriter& w, const std::optional<ExerciseOutcome>& outcome);
// The outcome as a JSON value: its objects list their keys in byte order.
JsonValue outcome_to_value(const ExerciseOutcome& outcome);
std::optional<std::size_t> match_outcome_field(std::string_view key);

JsonResult<Intervention> read_intervention(JsonReader& r);
JsonResult<ParticipantSignal> read_participant_signal(JsonReader& r);
JsonResult<TechnicalEvent> read_technical_event(JsonReader& r);
JsonResult<VerifierFinding> read_verifier_finding(JsonReader& r);
JsonResult<CorrectiveAction> read_corrective_action(JsonReader& r);
JsonResult<PartialResult> read_partial_result(JsonReader& r);
JsonResult<Provenance> read_provenance(JsonReader& r);
void write_intervention_json(const Intervention& v, std::string& out);
void write_participant_signal_json(const ParticipantSignal& v, std::string& out);
void write_technical_event_json(const TechnicalEvent& v, std::string& out);
void write_verifier_finding_json(const VerifierFinding& v, std::string& out);
void write_corrective_action_json(const CorrectiveAction& v, std::string& out);
void write_partial_result_json(const PartialResult& v, std::string& out);
void write_provenance_json(const Provenance& v, std::string& out);

JsonValue interventions_to_value(const std::vector<Intervention>& v);
JsonValue signals_to_value(const std::vector<ParticipantSignal>& v);
JsonValue technical_events_to_value(const std::vector<TechnicalEvent>& v);
JsonValue verifier_findings_to_value(const std::vector<VerifierFinding>& v);
JsonValue corrective_actions_to_value(const std::vector<CorrectiveAction>& v);
JsonValue partial_results_to_value(const std::vector<PartialResult>& v);
JsonValue provenance_to_value(const Provenance& v);

void write_participant_signals_field_ipc(JsonWriter& w, const std::vector<ParticipantSignal>& v);
void write_technical_events_field_ipc(JsonWriter& w, const std::vector<TechnicalEvent>& v);
void write_verifier_findings_field_ipc(JsonWriter& w, const std::vector<VerifierFinding>& v);
void write_corrective_actions_field_ipc(JsonWriter& w, const std::vector<CorrectiveAction>& v);
void write_partial_results_field_ipc(JsonWriter& w, const std::vector<PartialResult>& v);
void write_provenance_field_ipc(JsonWriter& w, const Provenance& v);

JsonResult<SignalKind> read_signal_kind(JsonReader& r);
std::optional<SignalKind> read_signal_kind_string(std::string_view name);
std::optional<SignalKind> read_signal_kind_map_key(std::string_view key);
void write_signal_kind_field(JsonWriter& w, SignalKind kind);
JsonValue signal_kind_to_value(SignalKind kind);

void write_capability_outcome_field(JsonWriter& w, const std::optional<CapabilityOutcome>& outcome);
void write_capability_outcome_ipc(JsonWriter& w, const std::optional<CapabilityOutcome>& outcome);
JsonValue capability_outcome_to_value(const std::optional<CapabilityOutcome>& outcome);

// ---------------------------------------------------------------------------
// Run states

// "brouillon", "autorisé", "en cours", "interrompu", "terminé", "annulé"
std::string_view run_state_label(ExerciseRunState state);

void write_run_state(JsonWriter& w, ExerciseRunState state);
void write_run_state_ipc(JsonWriter& w, std::string_view key, ExerciseRunState state);
JsonResult<ExerciseRunState> read_run_state(JsonReader& r);
std::optional<ExerciseRunState> match_run_state_variant(std::string_view name);
std::optional<ExerciseRunState> read_run_state_string(std::string_view name);
std::optional<ExerciseRunState> read_run_state_map_key(std::string_view key);
// A state held as a JSON value: a name string, or a one-key object whose value is null.
JsonResult<ExerciseRunState> parse_run_state(const JsonValue& value);
// A state column's text.
JsonResult<ExerciseRunState> parse_run_state(std::string_view text);
JsonResult<ExerciseRunState> parse_run_state(const std::string& text);
JsonResult<ExerciseRunState> parse_run_state(const char* text);
JsonResult<ExerciseRunState> read_run_state_value(std::string_view name);
std::optional<ExerciseRunState> read_run_state_variant(std::string_view name);

// ---------------------------------------------------------------------------
// Run, event and session JSON (command results)

void write_session_json_ipc(JsonWriter& w, const ExerciseSession& session);
void write_run_json_ipc(JsonWriter& w, const ExerciseRun& run);
void write_events_json_ipc(JsonWriter& w, std::string_view key, const std::vector<ExerciseEvent>& events);
std::string write_session_json(const ExerciseSession& session);
std::string write_run_json(const ExerciseRun& run);

// A lane column's text.
JsonResult<EventLane> read_event_lane_value(std::string_view text);
std::optional<EventLane> read_event_lane_variant(std::string_view name);

// ---------------------------------------------------------------------------
// Creation and authorization

struct ExerciseDraft {
  OrganizationId organization_id;
  Id capability_id;
  ExerciseKind kind = ExerciseKind::HumanTakeover;
  std::string objective;
  ExerciseEnvironment environment;
  std::vector<Id> allowed_documents;
  std::vector<Id> allowed_access;
  std::vector<SuccessCriterion> success_criteria;
  AssistancePolicy allowed_assistance;
  std::vector<std::string> stop_conditions;
  std::uint32_t plan_version = 0;
  std::optional<Id> creator_role_id;
};

inline constexpr std::string_view kLocalOperator = "opérateur local";

// A new session in draft; refused when the draft lets the AI judge success.
CoreResult<ExerciseSession> create_exercise(ExerciseDraft draft);
// The default exercise of a mission, with its sealed note.
CoreResult<ExerciseSession> draft_exercise_for_capability(const OrganizationId& organization_id,
                                                          const Capability& capability,
                                                          const std::vector<Id>& document_ids);
std::string sealed_note_for_capability(const Capability& capability);
// "sha256:" and the digest of the contract's parameters as sorted compact JSON.
std::string compute_parameters_hash(const ExerciseContract& contract);
Authorization build_authorization(const ExerciseContract& contract, std::string_view actor);
// Checks the authorization against the contract and installs it; on refusal
// the session is left as it was.
CoreResult<void> authorize_exercise(ExerciseSession& session, Authorization authorization);
ExerciseOutcome new_outcome(const Id& run_id);

JsonValue exercise_kind_to_value(ExerciseKind kind);
JsonValue environment_to_value(const ExerciseEnvironment& environment);
JsonValue success_criterion_to_value(const SuccessCriterion& criterion);
JsonValue assistance_policy_to_value(const AssistancePolicy& assistance);
CoreError kind_mismatch_error();

// ---------------------------------------------------------------------------
// Run state machine. Every operation checks before it changes anything: a
// refused operation leaves the session, its outcome and its journal as they were.

CoreResult<void> start_exercise(ExerciseSession& session);
// Accepts the names with underscores or with hyphens, exactly.
CoreResult<SignalKind> parse_signal_kind(std::string_view text);
// "je ne trouve pas l'information", ...
std::string_view signal_kind_label(SignalKind kind);
CoreResult<void> record_participant_signal(ExerciseSession& session, SignalKind kind, std::string note);
CoreResult<ExerciseOutcome> complete_exercise(ExerciseSession& session, bool succeeded, std::string note);
CoreResult<ExerciseOutcome> interrupt_exercise(ExerciseSession& session, std::string reason);
CoreResult<void> resume_exercise(ExerciseSession& session);
// A new exercise in draft; the old session is only read.
CoreResult<ExerciseSession> retry_exercise(const ExerciseSession& session, std::string_view situation);
CoreResult<void> require_in_progress(const ExerciseSession& session);
ExerciseOutcome& ensure_outcome(ExerciseSession& session);
void append_exercise_event(ExerciseSession& session, EventLane lane, JsonValue payload);

// ---------------------------------------------------------------------------
// Summary and proof

std::string summarize_outcome(const ExerciseOutcome& outcome);
// "{i}. {reason}", counting from 1.
std::vector<std::string> list_intervention_reasons(const std::vector<Intervention>& interventions);
// The tested proof that a successful exercise leaves; its content hash is left unset.
Proof new_takeover_proof(const ExerciseRun& run, const Id& capability_id, const OrganizationId& organization_id);

// ---------------------------------------------------------------------------
// Takeover act

struct SignalNotes {
  std::vector<std::string> exceptions;
  std::vector<std::string> decisions;
  bool operator==(const SignalNotes&) const = default;
};

// The notes of the non-blank signals, untrimmed, in signal order.
SignalNotes split_signal_notes(const std::optional<ExerciseOutcome>& outcome);
TakeoverAct render_takeover_act(const ExerciseSession& session, std::string_view mission_name,
                                std::string_view organization_name, std::uint32_t number);
// "YYYY-MM-DD" (UTC) of a time of 1 or more, "date inconnue" below.
std::string act_date_text(std::int64_t secs);

std::string write_takeover_act_json(const TakeoverAct& act);
JsonResult<TakeoverAct> read_takeover_act(JsonReader& r);
JsonResult<TakeoverAct> read_takeover_act(std::string_view text);
JsonResult<TakeoverAct> read_takeover_act(const std::string& text);
JsonResult<TakeoverAct> read_takeover_act(const char* text);
JsonResult<TakeoverAct> read_takeover_act(const JsonValue& value);

// ---------------------------------------------------------------------------
// Mission sheet

MissionSheet render_mission_sheet(const ExerciseSession& session, std::string_view mission_name,
                                  std::uint32_t version, const std::vector<std::string>& document_labels);
// Each text trimmed; the empty ones left out.
std::vector<std::string> keep_nonblank_lines(const std::vector<std::string>& lines);

void write_mission_sheet_json_ipc(JsonWriter& w, const MissionSheet& sheet);
std::string write_mission_sheet_json(const MissionSheet& sheet);
void write_created_at_field_ipc(JsonWriter& w, std::string_view key, std::int64_t value);

}  // namespace lumeth::core
