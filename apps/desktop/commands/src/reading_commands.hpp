#pragma once

// The bodies of the reading commands: the dashboard, the list of missions,
// the evaluation and the dependency graph of a mission, the transmission
// pack (preview and the two exports), the latest mission sheet and takeover
// act of a mission, and the answer of the assistant Sorbine.

#include <optional>
#include <string>

#include "answer.hpp"

namespace lumeth::desktop {

Answer overview();
Answer capability_list();
Answer eval_capability(const std::string& id, const std::string& scenario);
Answer graph_for_capability(const std::string& id);
Answer transmission_preview();
Answer transmission_export();
Answer transmission_export_html();
Answer mission_sheet(const std::string& capability_id);
Answer takeover_act(const std::string& capability_id);
// An absent act is the act "explain".
Answer sorbine_explain(const std::string& subject_id, const std::optional<std::string>& act);

}  // namespace lumeth::desktop
