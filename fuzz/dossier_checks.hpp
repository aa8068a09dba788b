#pragma once

// The whole analysis of an assembled dossier: every mission evaluated under
// every scenario, its graph and its score, the dashboard, the transmission
// preview and both packs, the documents and state machine of every run, and
// Sorbine's four acts on every element. Besides not failing, the analysis
// must agree with itself:
// - the dossier's lines read back as the same dossier (the round trip of
//   fuzz_support.hpp, for the whole set of records);
// - a mission evaluated alone gives what the evaluation of all missions gives,
//   its unknown leaves distinct and in id order;
// - the indexed score lookups give what the scans of the lists give;
// - a score has five axes of at most 200 points and a total of at most 1000;
// - a graph's nodes are distinct and within the limit, its edges join nodes;
// - the JSON texts of the dossier, its graphs, dashboard and preview are JSON;
//   the HTML pack holds no markup but its own;
// - a generated act or sheet ends with one line feed and the act reads back
//   as itself; the tested proof carries its mission's current hash;
// - the run state machine refuses without changing anything;
// - every Sorbine answer is for the act asked, an established claim always
//   names its element, and no claim states a success.

#include "dossier_input.hpp"

namespace lumeth::fuzz {

void check_dossier(const DossierInput& input);

}  // namespace lumeth::fuzz
