/*
 * Checks the small pieces that every Sorbine answer relies on: turning text into an act, the final
 * pass that rewrites claims in place, and the JSON writer. Claims are built by hand here, with no
 * bundle, so each rule of the pass is seen alone. The pass changes kinds and texts but leaves the
 * pointer of a claim as it was.
 */
#include <gtest/gtest.h>

#include "lumeth/core/sorbine.hpp"

namespace lumeth::core {
namespace {

TEST(SorbineAct, ParsesOnlyTheExactNames) {
  // Matching is exact, byte for byte. A different letter case, a stray space, a longer word or an
  // empty text all fall back to Explain instead of failing.
  const std::pair<std::string_view, SorbineAct> cases[] = {
      {"compare", SorbineAct::Compare},   {"interview", SorbineAct::Interview}, {"propose", SorbineAct::Propose},
      {"explain", SorbineAct::Explain},   {"", SorbineAct::Explain},            {"Compare", SorbineAct::Explain},
      {" compare", SorbineAct::Explain},  {"compare ", SorbineAct::Explain},    {"PROPOSE", SorbineAct::Explain},
      {"interviews", SorbineAct::Explain}, {"comparé", SorbineAct::Explain},
  };
  for (const auto& [text, act] : cases) EXPECT_EQ(parse_sorbine_act(text), act) << "\"" << text << "\"";
}

Id id_n(std::uint64_t n) { return fixed_id(n); }

TEST(SorbineFinalPass, EstablishedClaimWithoutElementBecomesAssumed) {
  std::vector<Claim> claims{
      {"a", {ClaimKind::Established, std::nullopt}},
      {"b", {ClaimKind::Established, id_n(7)}},
      {"c", {ClaimKind::Verify, std::nullopt}},
      {"d", {ClaimKind::Assumed, std::nullopt}},
  };
  apply_sorbine_final_pass(claims);
  EXPECT_EQ(claims[0].tag, (ClaimTag{ClaimKind::Assumed, std::nullopt}));
  EXPECT_EQ(claims[1].tag, (ClaimTag{ClaimKind::Established, id_n(7)}));
  EXPECT_EQ(claims[2].tag, (ClaimTag{ClaimKind::Verify, std::nullopt}));
  EXPECT_EQ(claims[3].tag, (ClaimTag{ClaimKind::Assumed, std::nullopt}));
}

TEST(SorbineFinalPass, ReplacesAnyClaimStatingASuccess) {
  struct Case {
    std::string text;
    bool replaced;
  };
  const Case cases[] = {
      {"L'exercice a réussi hier.", true},
      {"L'EXERCICE A RÉUSSI", true},  // full lower-casing of É
      {"La capacité « Mission Réussie » est un élément du dossier.", true},
      {"MISSION RÉUSSIE", true},
      {"mission reussie", false},  // no accent, no match
      {"exercice a  réussi", false},
      {"La mission a réussi", false},
      {"Aucune reprise humaine Tested n'est enregistrée pour cette mission.", false},
  };
  for (const auto& c : cases) {
    std::vector<Claim> claims{{c.text, {ClaimKind::Established, id_n(20)}}};
    apply_sorbine_final_pass(claims);
    // A replaced claim keeps pointing to id 20, so the reader can still find the element, but its
    // kind drops from Established to Verify.
    if (c.replaced) {
      EXPECT_EQ(claims[0].text, kSorbineSuccessReplacement) << c.text;
      EXPECT_EQ(claims[0].tag, (ClaimTag{ClaimKind::Verify, id_n(20)})) << c.text;
    } else {
      EXPECT_EQ(claims[0].text, c.text);
      EXPECT_EQ(claims[0].tag.kind, ClaimKind::Established) << c.text;
    }
  }
  // Both rules apply in turn: the pointer stays absent and the kind ends as verify.
  std::vector<Claim> claims{{"mission réussie", {ClaimKind::Established, std::nullopt}}};
  // Established with no element first becomes Assumed, then the success phrase turns it into
  // Verify.
  apply_sorbine_final_pass(claims);
  EXPECT_EQ(claims[0].tag, (ClaimTag{ClaimKind::Verify, std::nullopt}));
}

TEST(SorbineJson, KeysInOrderAndNullPointer) {
  SorbineAnswer a{"## T\n",
                  {{"un \"texte\"", {ClaimKind::Verify, std::nullopt}}, {"deux", {ClaimKind::Established, id_n(2)}}},
                  SorbineAct::Interview};
  // Key order is part of the expected text, and an absent pointer is written as null, not left
  // out.
  EXPECT_EQ(write_sorbine_answer_json(a),
            "{\"markdown\":\"## T\\n\",\"claims\":[{\"text\":\"un \\\"texte\\\"\",\"tag\":{\"kind\":\"verify\","
            "\"pointing_to\":null}},{\"text\":\"deux\",\"tag\":{\"kind\":\"established\",\"pointing_to\":"
            "\"01J7PX8M000000000000000002\"}}],\"act\":\"interview\"}");
}

}  // namespace
}  // namespace lumeth::core
