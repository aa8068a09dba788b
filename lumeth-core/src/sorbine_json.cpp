/*
 * Writes an answer and its claims as JSON, maps a text to an act, and corrects claims in place.
 * The writers nest: an answer writes its claims, and a claim writes its tag, with keys in a fixed
 * order.
 */
#include "lumeth/core/sorbine.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {

void JsonCodec<ClaimTag>::write(JsonWriter& w, const ClaimTag& v) {
  w.begin_object();
  w.key("kind");
  JsonCodec<ClaimKind>::write(w, v.kind);
  w.key("pointing_to");
  JsonCodec<std::optional<Id>>::write(w, v.pointing_to);
  w.end_object();
}

void JsonCodec<Claim>::write(JsonWriter& w, const Claim& v) {
  w.begin_object();
  w.key("text");
  w.string(v.text);
  w.key("tag");
  JsonCodec<ClaimTag>::write(w, v.tag);
  w.end_object();
}

void JsonCodec<SorbineAnswer>::write(JsonWriter& w, const SorbineAnswer& v) {
  w.begin_object();
  w.key("markdown");
  w.string(v.markdown);
  w.key("claims");
  JsonCodec<std::vector<Claim>>::write(w, v.claims);
  w.key("act");
  JsonCodec<SorbineAct>::write(w, v.act);
  w.end_object();
}

// Matching is exact and case-sensitive, so "Compare" or an empty text gives Explain; no error is
// reported.
SorbineAct parse_sorbine_act(std::string_view text) {
  if (text == "compare") return SorbineAct::Compare;
  if (text == "interview") return SorbineAct::Interview;
  if (text == "propose") return SorbineAct::Propose;
  return SorbineAct::Explain;
}

void apply_sorbine_final_pass(std::vector<Claim>& claims) {
  for (auto& claim : claims) {
    if (claim.tag.kind == ClaimKind::Established && !claim.tag.pointing_to) claim.tag.kind = ClaimKind::Assumed;
    const std::string lower = to_lower_unicode(claim.text);
    // Tested after the downgrade to Assumed, so a match ends as Verify whatever the kind was.
    // Lowercasing first lets "EXERCICE A RÉUSSI" match too.
    if (lower.find("exercice a réussi") != std::string::npos || lower.find("mission réussie") != std::string::npos) {
      claim.tag.kind = ClaimKind::Verify;
      claim.text = std::string(kSorbineSuccessReplacement);
    }
  }
}

}  // namespace lumeth::core
