// Reading commands. Each loads what it needs anew and hands it to the
// analysis; nothing is kept between calls. The identifier, and the scenario
// of an evaluation, are parsed before the session is looked at, the
// identifier first.

#include "reading_commands.hpp"

#include "lumeth/core/bundle.hpp"
#include "lumeth/desktop/conversions.hpp"

namespace lumeth::desktop {

Answer overview() { return not_yet_available(__func__); }

Answer capability_list() { return not_yet_available(__func__); }

Answer eval_capability(const std::string& id, const std::string& scenario) {
  const auto capability_id = parse_id_arg(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  const auto kind = core::parse_scenario(scenario);
  if (!kind) return std::unexpected(core_error_to_string(kind.error()));
  return not_yet_available(__func__);
}

Answer graph_for_capability(const std::string& id) {
  const auto capability_id = parse_id_arg(id);
  if (!capability_id) return std::unexpected(capability_id.error());
  return not_yet_available(__func__);
}

Answer transmission_preview() { return not_yet_available(__func__); }

Answer transmission_export() { return not_yet_available(__func__); }

Answer transmission_export_html() { return not_yet_available(__func__); }

Answer mission_sheet(const std::string& capability_id) {
  const auto id = parse_id_arg(capability_id);
  if (!id) return std::unexpected(id.error());
  return not_yet_available(__func__);
}

Answer takeover_act(const std::string& capability_id) {
  const auto id = parse_id_arg(capability_id);
  if (!id) return std::unexpected(id.error());
  return not_yet_available(__func__);
}

Answer sorbine_explain(const std::string& subject_id, const std::optional<std::string>& /*act*/) {
  const auto subject = parse_id_arg(subject_id);
  if (!subject) return std::unexpected(subject.error());
  return not_yet_available(__func__);
}

}  // namespace lumeth::desktop
