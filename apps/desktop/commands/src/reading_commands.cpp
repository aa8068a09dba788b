// Reading commands. Each loads what it needs anew and hands it to the
// analysis; nothing is kept between calls. The identifier, and the scenario
// of an evaluation, are parsed before the session is looked at, the
// identifier first. The lock is held from the first read until the answer is
// written.

#include "reading_commands.hpp"

#include "forms.hpp"
#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/graph.hpp"
#include "lumeth/core/sorbine.hpp"
#include "lumeth/desktop/conversions.hpp"
#include "lumeth/storage/exports.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/paths.hpp"
#include "lumeth/storage/sheets_and_acts.hpp"
#include "session.hpp"

namespace lumeth::desktop {

namespace {

constexpr std::string_view kCapabilityNotFound = "capacité introuvable";

// The answer of one storage read on the open dossier, in the result's form.
template <class Read>
Answer read_and_answer(Read read) {
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto result = from_storage(read(open.handle));
    if (!result) return std::unexpected(std::move(result.error()));
    return answer(*result);
  });
}

}  // namespace

Answer overview() { return read_and_answer(storage::load_overview); }

Answer capability_list() { return read_and_answer(storage::list_capabilities); }

Answer eval_capability(const std::string& id, const std::string& scenario) {
  const auto capability_id = parse_id_arg(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  const auto kind = from_core(core::parse_scenario(scenario));
  if (!kind) return std::unexpected(kind.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto bundle = from_storage(storage::load_dossier(open.handle));
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    const auto evaluation = core::evaluate_capability_by_id(*bundle, *capability_id, *kind);
    if (!evaluation) return std::unexpected(std::string(kCapabilityNotFound));
    return answer(*evaluation);
  });
}

Answer graph_for_capability(const std::string& id) {
  const auto capability_id = parse_id_arg(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto bundle = from_storage(storage::load_dossier(open.handle));
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    const auto graph = core::build_capability_graph(*bundle, *capability_id, core::kGraphCommandMaxNodes);
    if (!graph) return std::unexpected(std::string(kCapabilityNotFound));
    return answer(*graph);
  });
}

Answer transmission_preview() { return read_and_answer(storage::preview_transmission); }

Answer transmission_export() {
  return with_open_dossier([](OpenDossier& open) -> Answer {
    auto pack = from_storage(storage::export_transmission_markdown(open.handle));
    if (!pack) return std::unexpected(std::move(pack.error()));
    return answer(MarkdownExport{storage::display_path(pack->path), std::move(pack->text)});
  });
}

Answer transmission_export_html() {
  return with_open_dossier([](OpenDossier& open) -> Answer {
    auto page = from_storage(storage::export_transmission_html(open.handle));
    if (!page) return std::unexpected(std::move(page.error()));
    return answer(HtmlExport{storage::display_path(page->path), std::move(page->text)});
  });
}

Answer mission_sheet(const std::string& capability_id) {
  const auto id = parse_id_arg(capability_id);
  if (!id) return std::unexpected(id.error());
  // Any id without a sheet, a mission's or not, answers null.
  return read_and_answer([&](const storage::DossierHandle& h) { return storage::latest_mission_sheet(h, *id); });
}

Answer takeover_act(const std::string& capability_id) {
  const auto id = parse_id_arg(capability_id);
  if (!id) return std::unexpected(id.error());
  return read_and_answer([&](const storage::DossierHandle& h) { return storage::latest_takeover_act(h, *id); });
}

Answer sorbine_explain(const std::string& subject_id, const std::optional<std::string>& act) {
  const auto subject = parse_id_arg(subject_id);
  if (!subject) return std::unexpected(subject.error());
  return with_open_dossier([&](OpenDossier& open) -> Answer {
    auto bundle = from_storage(storage::load_dossier(open.handle));
    if (!bundle) return std::unexpected(std::move(bundle.error()));
    // A subject that is not a mission has no sheet; a failed lookup counts
    // as none, since the assistant can answer without it.
    auto sheet = storage::latest_mission_sheet(open.handle, *subject);
    const std::optional<core::MissionSheet> latest = sheet ? std::move(*sheet) : std::nullopt;
    const core::SorbineAct chosen = core::parse_sorbine_act(act.value_or("explain"));
    return answer(core::answer_sorbine(*bundle, *subject, chosen, latest));
  });
}

}  // namespace lumeth::desktop
