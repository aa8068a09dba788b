// The JSON answer of the dependency view: a mission's groups as the editor
// reads them back.
//
// The keys and their order are fixed, and not those of the input's field
// table: `k` is always written (null when absent) while `nominal_k` is left
// out when absent, so the editor can tell "no threshold" from "no nominal".

#include "lumeth/storage/edit_groups.hpp"

namespace lumeth::storage {

void write_dependency_input(core::JsonWriter& w, const DependencyInput& input) {
  w.begin_object();
  w.key("groups");
  w.begin_array();
  for (const auto& group : input.groups) {
    w.begin_object();
    w.key("mode");
    w.string(group_mode_name(group.mode));
    w.key("k");
    if (group.k) w.unsigned_integer(*group.k);
    else w.null();
    if (group.nominal_k) {
      w.key("nominal_k");
      w.unsigned_integer(*group.nominal_k);
    }
    w.key("means");
    w.begin_array();
    for (const auto& mean : group.means) {
      w.begin_object();
      w.key("entity_id");
      w.string(mean.entity_id);
      w.key("required");
      w.boolean(mean.required);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("lossy");
  w.boolean(input.lossy);
  w.end_object();
}

std::string write_dependency_input_json(const DependencyInput& input) {
  std::string out;
  core::JsonWriter w(out);
  write_dependency_input(w, input);
  return out;
}

}  // namespace lumeth::storage
