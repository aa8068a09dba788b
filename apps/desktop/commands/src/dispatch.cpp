// The command table: the 38 commands the page can call, each with its
// arguments in reading order and the body that runs once they are all read.
//
// This file is the only place that knows command names. A row reads the
// arguments by their snake_case keys with the reader of each kind and hands
// the values to the body of its family (dossier, content, reading, exercise
// commands); the body answers the JSON text of its result or a refusal.
// Identifier arguments are read as texts here and parsed by the body, which
// does so before it looks at the session.

#include "lumeth/desktop/dispatch.hpp"

#include <array>

#include "answer.hpp"
#include "arguments.hpp"
#include "content_commands.hpp"
#include "dossier_commands.hpp"
#include "exercise_commands.hpp"
#include "reading_commands.hpp"

namespace lumeth::desktop {

namespace {

struct Command {
  std::string_view name;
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
    Command{"dossier_status", [](N n, A a) { return run(n, a, dossier_status); }},
    Command{"dossier_list", [](N n, A a) { return run(n, a, dossier_list); }},
    Command{"dossier_create",
            [](N n, A a) { return run(n, a, dossier_create, TextArg{"organization_name"}); }},
    Command{"dossier_create_tpe_starter",
            [](N n, A a) { return run(n, a, dossier_create_tpe_starter, TextArg{"organization_name"}); }},
    Command{"dossier_open", [](N n, A a) { return run(n, a, dossier_open, TextArg{"id"}); }},
    Command{"demo_open", [](N n, A a) { return run(n, a, demo_open); }},
    Command{"dossier_close", [](N n, A a) { return run(n, a, dossier_close); }},
    Command{"dossier_rename",
            [](N n, A a) { return run(n, a, dossier_rename, TextArg{"organization_name"}); }},
    // Content
    Command{"audit_verify", [](N n, A a) { return run(n, a, audit_verify); }},
    Command{"capability_upsert",
            [](N n, A a) { return run(n, a, capability_upsert, RawInputArg{"input", "CapabilityInput"}); }},
    Command{"capability_delete", [](N n, A a) { return run(n, a, capability_delete, IdArg{"id"}); }},
    Command{"capability_set_selected",
            [](N n, A a) { return run(n, a, capability_set_selected, IdArg{"id"}, FlagArg{"selected"}); }},
    Command{"dependency_view", [](N n, A a) { return run(n, a, dependency_view, IdArg{"id"}); }},
    Command{"role_upsert", [](N n, A a) { return run(n, a, role_upsert, RawInputArg{"input", "RoleInput"}); }},
    Command{"know_how_upsert",
            [](N n, A a) { return run(n, a, know_how_upsert, RawInputArg{"input", "KnowHowInput"}); }},
    Command{"digital_asset_upsert",
            [](N n, A a) { return run(n, a, digital_asset_upsert, RawInputArg{"input", "DigitalAssetInput"}); }},
    Command{"technical_dependency_upsert",
            [](N n, A a) {
              return run(n, a, technical_dependency_upsert, RawInputArg{"input", "TechnicalDependencyInput"});
            }},
    Command{"document_upsert",
            [](N n, A a) { return run(n, a, document_upsert, RawInputArg{"input", "DocumentInput"}); }},
    Command{"entity_delete", [](N n, A a) { return run(n, a, entity_delete, IdArg{"id"}); }},
    Command{"means_list", [](N n, A a) { return run(n, a, means_list); }},
    Command{"proof_declare",
            [](N n, A a) {
              return run(n, a, proof_declare, IdArg{"subject_id"}, TextArg{"status"}, TextArg{"note"});
            }},
    // Reading and analysis
    Command{"overview", [](N n, A a) { return run(n, a, overview); }},
    Command{"capability_list", [](N n, A a) { return run(n, a, capability_list); }},
    Command{"eval_capability",
            [](N n, A a) { return run(n, a, eval_capability, IdArg{"id"}, TextArg{"scenario"}); }},
    Command{"graph_for_capability", [](N n, A a) { return run(n, a, graph_for_capability, IdArg{"id"}); }},
    Command{"transmission_preview", [](N n, A a) { return run(n, a, transmission_preview); }},
    Command{"transmission_export", [](N n, A a) { return run(n, a, transmission_export); }},
    Command{"transmission_export_html", [](N n, A a) { return run(n, a, transmission_export_html); }},
    Command{"mission_sheet", [](N n, A a) { return run(n, a, mission_sheet, IdArg{"capability_id"}); }},
    Command{"takeover_act", [](N n, A a) { return run(n, a, takeover_act, IdArg{"capability_id"}); }},
    Command{"sorbine_explain",
            [](N n, A a) { return run(n, a, sorbine_explain, IdArg{"subject_id"}, OptionalTextArg{"act"}); }},
    // Exercises
    Command{"exercise_draft_start",
            [](N n, A a) { return run(n, a, exercise_draft_start, IdArg{"capability_id"}); }},
    Command{"exercise_list", [](N n, A a) { return run(n, a, exercise_list); }},
    Command{"exercise_resume", [](N n, A a) { return run(n, a, exercise_resume, IdArg{"run_id"}); }},
    Command{"exercise_retry",
            [](N n, A a) { return run(n, a, exercise_retry, IdArg{"run_id"}, TextArg{"situation"}); }},
    Command{"exercise_signal",
            [](N n, A a) {
              return run(n, a, exercise_signal, IdArg{"run_id"}, TextArg{"kind"}, TextArg{"note"});
            }},
    Command{"exercise_complete",
            [](N n, A a) {
              return run(n, a, exercise_complete, IdArg{"run_id"}, FlagArg{"succeeded"}, TextArg{"verifier_note"});
            }},
    Command{"exercise_interrupt",
            [](N n, A a) { return run(n, a, exercise_interrupt, IdArg{"run_id"}, TextArg{"reason"}); }},
};

}  // namespace

std::expected<std::string, std::string> route(std::string_view name, std::string_view args_json) {
  // Names are compared byte for byte: no case folding, no trimming.
  for (const auto& command : kCommands) {
    if (command.name == name) return command.invoke(command.name, Arguments(args_json));
  }
  return std::unexpected("Command " + std::string(name) + " not found");
}

}  // namespace lumeth::desktop
