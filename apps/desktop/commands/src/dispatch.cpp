// The command table: the 38 commands the page can call, each with its
// arguments in reading order and the body that runs once they are all read.
//
// This file is the only place that knows command names. A row reads the
// arguments by their snake_case keys with the reader of each kind and hands
// the values to the body of its family (dossier, content, reading, exercise
// commands); the body answers the JSON text of its result or a refusal.
// Identifier arguments are read as texts here and parsed by the body, which
// does so before it looks at the session.
//
// A row also says whether the open dossier's summary is read anew after the
// body succeeds. The refresh takes the session lock again once the body has
// released it; when it fails, its text replaces the answer although the
// change is stored. The rename does its own refresh, since its answer is
// the refreshed summary.

#include "lumeth/desktop/dispatch.hpp"

#include <array>
#include <exception>

#include "answer.hpp"
#include "arguments.hpp"
#include "content_commands.hpp"
#include "dossier_commands.hpp"
#include "exercise_commands.hpp"
#include "reading_commands.hpp"
#include "session.hpp"

namespace lumeth::desktop {

namespace {

enum class Refresh { No, Yes };

struct Command {
  std::string_view name;
  Refresh refresh;
  Answer (*invoke)(std::string_view name, const Arguments& args);
};

template <class Body, class... Specs>
Answer run(std::string_view name, const Arguments& args, Body body, const Specs&... specs) {
  return read_arguments_and_run<Answer>(name, args, body, specs...);
}

using A = const Arguments&;
using N = std::string_view;

constexpr std::array kCommands{
    // Dossiers
    Command{"dossier_status", Refresh::No, [](N n, A a) { return run(n, a, dossier_status); }},
    Command{"dossier_list", Refresh::No, [](N n, A a) { return run(n, a, dossier_list); }},
    Command{"dossier_create", Refresh::No,
            [](N n, A a) { return run(n, a, dossier_create, TextArg{"organization_name"}); }},
    Command{"dossier_create_tpe_starter", Refresh::No,
            [](N n, A a) { return run(n, a, dossier_create_tpe_starter, TextArg{"organization_name"}); }},
    Command{"dossier_open", Refresh::No, [](N n, A a) { return run(n, a, dossier_open, TextArg{"id"}); }},
    Command{"demo_open", Refresh::No, [](N n, A a) { return run(n, a, demo_open); }},
    Command{"dossier_close", Refresh::No, [](N n, A a) { return run(n, a, dossier_close); }},
    Command{"dossier_rename", Refresh::No,
            [](N n, A a) { return run(n, a, dossier_rename, TextArg{"organization_name"}); }},
    // Content
    Command{"audit_verify", Refresh::No, [](N n, A a) { return run(n, a, audit_verify); }},
    Command{"capability_upsert", Refresh::Yes,
            [](N n, A a) { return run(n, a, capability_upsert, InputArg<storage::CapabilityInput, storage::read_capability_input>{"input"}); }},
    Command{"capability_delete", Refresh::Yes, [](N n, A a) { return run(n, a, capability_delete, IdArg{"id"}); }},
    Command{"capability_set_selected", Refresh::Yes,
            [](N n, A a) { return run(n, a, capability_set_selected, IdArg{"id"}, FlagArg{"selected"}); }},
    Command{"dependency_view", Refresh::No, [](N n, A a) { return run(n, a, dependency_view, IdArg{"id"}); }},
    Command{"role_upsert", Refresh::Yes, [](N n, A a) { return run(n, a, role_upsert, InputArg<storage::RoleInput, storage::read_role_input>{"input"}); }},
    Command{"know_how_upsert", Refresh::Yes,
            [](N n, A a) { return run(n, a, know_how_upsert, InputArg<storage::KnowHowInput, storage::read_know_how_input>{"input"}); }},
    Command{"digital_asset_upsert", Refresh::Yes,
            [](N n, A a) { return run(n, a, digital_asset_upsert, InputArg<storage::DigitalAssetInput, storage::read_digital_asset_input>{"input"}); }},
    Command{"technical_dependency_upsert", Refresh::Yes,
            [](N n, A a) {
              return run(n, a, technical_dependency_upsert, InputArg<storage::TechnicalDependencyInput, storage::read_technical_dependency_input>{"input"});
            }},
    Command{"document_upsert", Refresh::Yes,
            [](N n, A a) { return run(n, a, document_upsert, InputArg<storage::DocumentInput, storage::read_document_input>{"input"}); }},
    Command{"entity_delete", Refresh::Yes, [](N n, A a) { return run(n, a, entity_delete, IdArg{"id"}); }},
    Command{"means_list", Refresh::No, [](N n, A a) { return run(n, a, means_list); }},
    Command{"proof_declare", Refresh::Yes,
            [](N n, A a) {
              return run(n, a, proof_declare, IdArg{"subject_id"}, TextArg{"status"}, TextArg{"note"});
            }},
    // Reading and analysis
    Command{"overview", Refresh::No, [](N n, A a) { return run(n, a, overview); }},
    Command{"capability_list", Refresh::No, [](N n, A a) { return run(n, a, capability_list); }},
    Command{"eval_capability", Refresh::No,
            [](N n, A a) { return run(n, a, eval_capability, IdArg{"id"}, TextArg{"scenario"}); }},
    Command{"graph_for_capability", Refresh::No, [](N n, A a) { return run(n, a, graph_for_capability, IdArg{"id"}); }},
    Command{"transmission_preview", Refresh::No, [](N n, A a) { return run(n, a, transmission_preview); }},
    Command{"transmission_export", Refresh::No, [](N n, A a) { return run(n, a, transmission_export); }},
    Command{"transmission_export_html", Refresh::No, [](N n, A a) { return run(n, a, transmission_export_html); }},
    Command{"mission_sheet", Refresh::No, [](N n, A a) { return run(n, a, mission_sheet, IdArg{"capability_id"}); }},
    Command{"takeover_act", Refresh::No, [](N n, A a) { return run(n, a, takeover_act, IdArg{"capability_id"}); }},
    Command{"sorbine_explain", Refresh::No,
            [](N n, A a) { return run(n, a, sorbine_explain, IdArg{"subject_id"}, OptionalTextArg{"act"}); }},
    // Exercises
    Command{"exercise_draft_start", Refresh::Yes,
            [](N n, A a) { return run(n, a, exercise_draft_start, IdArg{"capability_id"}); }},
    Command{"exercise_list", Refresh::No, [](N n, A a) { return run(n, a, exercise_list); }},
    Command{"exercise_resume", Refresh::No, [](N n, A a) { return run(n, a, exercise_resume, IdArg{"run_id"}); }},
    Command{"exercise_retry", Refresh::No,
            [](N n, A a) { return run(n, a, exercise_retry, IdArg{"run_id"}, TextArg{"situation"}); }},
    Command{"exercise_signal", Refresh::No,
            [](N n, A a) {
              return run(n, a, exercise_signal, IdArg{"run_id"}, TextArg{"kind"}, TextArg{"note"});
            }},
    Command{"exercise_complete", Refresh::Yes,
            [](N n, A a) {
              return run(n, a, exercise_complete, IdArg{"run_id"}, FlagArg{"succeeded"}, TextArg{"verifier_note"});
            }},
    Command{"exercise_interrupt", Refresh::Yes,
            [](N n, A a) { return run(n, a, exercise_interrupt, IdArg{"run_id"}, TextArg{"reason"}); }},
};

// The body's answer, then the refresh of the session's summary when the row
// asks for it; the refreshed summary itself is not part of the answer.
Answer run_command(const Command& command, std::string_view args_json) {
  Answer result = command.invoke(command.name, Arguments(args_json));
  if (!result || command.refresh == Refresh::No) return result;
  if (auto refreshed = refresh_open_summary(); !refreshed) return std::unexpected(std::move(refreshed.error()));
  return result;
}

// No exception leaves the command layer: one that escapes a body outside the
// session lock (the lock's own holds catch theirs) is answered as an
// internal failure.
Answer run_guarded(const Command& command, std::string_view args_json) {
  try {
    return run_command(command, args_json);
  } catch (...) {
    return std::unexpected(internal_failure_text(std::current_exception()));
  }
}

}  // namespace

std::expected<std::string, std::string> route(std::string_view name, std::string_view args_json) {
  // Names are compared byte for byte: no case folding, no trimming.
  for (const auto& command : kCommands) {
    if (command.name == name) return run_guarded(command, args_json);
  }
  return std::unexpected("Command " + std::string(name) + " not found");
}

}  // namespace lumeth::desktop
