#pragma once

// A mission's dependency as groups of means, and back.
//
// The mission editor shows a dependency as a flat list of groups, each
// combining its means by "all", "any" or "k_of_n"; the dossier stores it as a
// dependency expression. Groups always have an expression. An expression has
// groups only when it is a group node or a top all-of whose children are
// leaves and group nodes; any other shape is shown flattened into one "all"
// group of every leaf, marked lossy, so the editor can still show and resave it.
//
// All of this is pure: no database, no state.

#include <optional>
#include <string>

#include "lumeth/core/expr.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/storage/edit_input.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// The expression to store for the groups of a mission, in group order; the
// first refused group or identifier ends it with a French message naming the
// group by its number from 1. `lossy` is not looked at.
StorageResult<core::DependencyExpr> groups_to_expr(const DependencyInput& input);

// The leaf of one means: its identifier parsed exactly as sent, or
// "identifiant invalide : {text}".
StorageResult<core::Leaf> mean_ref_to_leaf(const MeanRef& mean);

// The group of one node: a leaf, or a group node whose children are all
// leaves; nothing for any other node.
std::optional<DependencyGroup> expr_to_group(const core::DependencyExpr& node);

// The groups of a stored expression, flattened and marked lossy when they
// cannot show it exactly.
DependencyInput expr_to_groups(const core::DependencyExpr& expr);

// The answer of the dependency view as compact JSON:
// {"groups":[{"mode":…,"k":…|null,["nominal_k":…,]"means":[{"entity_id":…,"required":…}]}],"lossy":…}
void write_dependency_input(core::JsonWriter& w, const DependencyInput& input);
std::string write_dependency_input_json(const DependencyInput& input);

}  // namespace lumeth::storage
