// Dossiers that an unlucky user or a crafted file can bring, each of which
// once cost the application all its memory, its stack or a valid page:
// - missions whose paths multiply (each needs the three before it), whose
//   explanations grew exponentially;
// - a chain of 50,000 nested missions, and a cycle of 20,000, whose
//   fingerprints recursed as deep as the chain;
// - bytes that are not UTF-8 in the stored texts that reach the packs.
// The dossiers are built directly in memory, and every call on them must
// answer within a fraction of a second, sanitizers included.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/graph.hpp"
#include "lumeth/core/overview.hpp"
#include "lumeth/core/pack.hpp"
#include "lumeth/core/reprise_score.hpp"
#include "lumeth/core/sorbine.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

OrganizationId org() { return to_organization_id(fixed_id(1)); }

Capability mission(Id id, std::string name, DependencyExpr dependency, bool selected) {
  Capability c;
  c.id = std::move(id);
  c.organization_id = org();
  c.name = std::move(name);
  c.expected_result = "résultat";
  c.quality_level = "correct";
  c.dependency = std::move(dependency);
  c.selected_for_dashboard = selected;
  return c;
}

KnowHow know_how(Id id, std::string name, Availability availability = Availability::Available) {
  KnowHow k;
  k.id = std::move(id);
  k.organization_id = org();
  k.name = std::move(name);
  k.availability = availability;
  return k;
}

// ---------------------------------------------------------------------------
// Paths that multiply

// Mission i needs its own means and the three missions before it; every
// means is available and every mission is on the dashboard.
Bundle mission_web(std::size_t missions) {
  Bundle b;
  b.organization.id = org();
  b.organization.name = "Toile";
  std::vector<Id> ids;
  for (std::size_t i = 0; i < missions; ++i) {
    b.know_hows.push_back(know_how(fixed_id(1000 + 2 * i), "moyen " + std::to_string(i)));
    std::vector<DependencyExpr> items{DependencyExpr::leaf(b.know_hows.back().id, true)};
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) items.push_back(DependencyExpr::leaf(ids[i - back], true));
    ids.push_back(fixed_id(1001 + 2 * i));
    b.capabilities.push_back(mission(ids.back(), "mission " + std::to_string(i), DependencyExpr::all(std::move(items)), true));
  }
  rebuild_bundle_indexes(b);
  return b;
}

TEST(MissionWeb, ExplanationsStopAtTheBoundAndSayTheExplorationIsIncomplete) {
  const Bundle b = mission_web(28);
  const Capability& top = b.capabilities.back();
  const auto e = evaluate_capability_by_id(b, top.id, ScenarioKind::Current);
  ASSERT_TRUE(e);
  // Past the depth limit every path stays indeterminate.
  EXPECT_EQ(e->outcome, CapabilityOutcome::Indeterminate);
  EXPECT_EQ(e->explaining_path.size(), kExplanationLimit);
  EXPECT_TRUE(e->exploration_limit_hit);
  EXPECT_TRUE(e->unknown_leaves.empty());
  // The path begins as the walk gives it: the first nested mission, then its own.
  EXPECT_EQ(e->explaining_path[0].entity_id, b.capabilities[26].id);
  EXPECT_EQ(e->explaining_path[0].note, "capacité « mission 26 » : indéterminée");
  EXPECT_EQ(e->explaining_path[1].entity_id, b.capabilities[25].id);

  // A mission low in the web stays whole and untouched by the bound.
  const auto low = evaluate_capability_by_id(b, b.capabilities[3].id, ScenarioKind::Current);
  EXPECT_EQ(low->outcome, CapabilityOutcome::Maintained);
  EXPECT_TRUE(low->explaining_path.empty());
  EXPECT_FALSE(low->exploration_limit_hit);
}

TEST(MissionWeb, EveryCallerStaysBounded) {
  const Bundle b = mission_web(28);
  const Overview ov = build_overview_at(b, kNow);
  ASSERT_EQ(ov.capabilities.size(), 28u);
  EXPECT_EQ(ov.capabilities.back().outcome, CapabilityOutcome::Indeterminate);
  EXPECT_EQ(ov.capabilities.front().outcome, CapabilityOutcome::Maintained);

  const Capability& top = b.capabilities.back();
  const SorbineAnswer explained = answer_sorbine(b, top.id, SorbineAct::Explain, std::nullopt);
  EXPECT_FALSE(explained.claims.empty());
  const SorbineAnswer compared = answer_sorbine(b, top.id, SorbineAct::Compare, std::nullopt);
  EXPECT_EQ(compared.claims.front().text, "État actuel : mission indéterminée.");

  const TransmissionPreview preview = build_transmission_preview_at(b, {}, {}, kNow);
  EXPECT_EQ(preview.included.size(), 28u);
  const std::string html = render_transmission_pack_html_at(b, preview, {}, {}, kNow);
  EXPECT_NE(html.find("mission 27"), std::string::npos);
}

TEST(MissionWeb, FalseAlternativesStopAtTheBoundToo) {
  // Each mission also has an Or whose two branches share one element: the
  // false alternative is met again on every path through the mission.
  Bundle b = mission_web(28);
  const Id shared = fixed_id(900);
  b.know_hows.push_back(know_how(shared, "compte partagé"));
  b.know_hows.push_back(know_how(fixed_id(901), "clé A"));
  b.know_hows.push_back(know_how(fixed_id(902), "clé B"));
  for (auto& c : b.capabilities) {
    auto& items = std::get<And>(c.dependency.node).items;
    items.push_back(DependencyExpr::any(
        {DependencyExpr::all({DependencyExpr::leaf(fixed_id(901), true), DependencyExpr::leaf(shared, true)}),
         DependencyExpr::all({DependencyExpr::leaf(fixed_id(902), true), DependencyExpr::leaf(shared, true)})}));
  }
  rebuild_bundle_indexes(b);
  const auto e = evaluate_capability_by_id(b, b.capabilities.back().id, ScenarioKind::Current);
  ASSERT_EQ(e->false_alternatives.size(), kExplanationLimit);
  EXPECT_EQ(e->false_alternatives[0].or_node_path, "or/and[4]");
  EXPECT_EQ(e->false_alternatives[1].or_node_path, "cap:mission 26/or/and[4]");
  EXPECT_EQ(e->false_alternatives[1].shared_leaf, shared);
  EXPECT_TRUE(e->exploration_limit_hit);
}

// ---------------------------------------------------------------------------
// Chains as long as the dossier

constexpr std::size_t kChain = 50'000;
constexpr std::size_t kCycle = 20'000;

// Mission i needs mission i + 1; the last one needs a document, or, with
// `cycle`, the first mission again. The first mission has a tested proof of a
// successful human takeover, tied to its fingerprint by build_takeover_proof.
Bundle mission_chain(std::size_t length, bool cycle) {
  Bundle b;
  b.organization.id = org();
  b.organization.name = "Chaîne";
  b.capabilities.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const Id next = i + 1 < length ? fixed_id(10'000 + i + 1) : cycle ? fixed_id(10'000) : fixed_id(2);
    b.capabilities.push_back(mission(fixed_id(10'000 + i), "m" + std::to_string(i), DependencyExpr::leaf(next, true),
                                     i < 3));
  }
  Document d;
  d.id = fixed_id(2);
  d.organization_id = org();
  d.name = "procédure";
  d.content_hash = content_hash_str("procédure v1");
  b.documents.push_back(d);

  ExerciseContract k;
  k.id = fixed_id(3);
  k.organization_id = org();
  k.capability_id = b.capabilities.front().id;
  k.kind = ExerciseKind::HumanTakeover;
  b.contracts.push_back(k);
  ExerciseRun r;
  r.id = fixed_id(4);
  r.contract_id = k.id;
  r.organization_id = org();
  r.state = ExerciseRunState::Completed;
  ExerciseOutcome o;
  o.exercise_id = r.id;
  o.run_state = ExerciseRunState::Completed;
  o.succeeded_mission = true;
  r.outcome = o;
  r.ended_at = kNow - 60;
  b.runs.push_back(r);
  rebuild_bundle_indexes(b);
  b.proofs.push_back(build_takeover_proof(b, r, k.capability_id, org()));
  b.proofs.back().observed_at = kNow - 60;
  // The one entry that indexing the dossier again would add.
  b.names.emplace(b.proofs.back().id, "preuve:" + format_proof_status_name(ProofStatus::Tested));
  return b;
}

// Each call below walks the whole chain once: a fingerprint is recomputed
// by every caller that needs it.
TEST(MissionChain, FingerprintsOfAChainOfFiftyThousandMissions) {
  const Bundle b = mission_chain(kChain, false);
  const Capability& top = b.capabilities[0];
  // build_takeover_proof tied the tested proof to the fingerprint, through
  // current_content_hash. Each text names the next mission's fingerprint,
  // down to the document.
  std::string expected = content_hash_str("procédure=" + *b.documents[0].content_hash);
  for (std::size_t i = kChain - 1; i > 0; --i) {
    std::string line = "m";
    line += std::to_string(i);
    line += '=';
    line += expected;
    expected = content_hash_str(line);
  }
  EXPECT_EQ(b.proofs.back().content_hash, expected);

  // The takeover stays demonstrated through the fingerprint, for the score
  // of the dashboard and for Sorbine.
  const Overview ov = build_overview_at(b, kNow);
  ASSERT_EQ(ov.capabilities.size(), 3u);
  EXPECT_TRUE(ov.capabilities[0].taken_over);
  EXPECT_EQ(ov.capabilities[0].reprise_axes[2].points, 200u);
  EXPECT_FALSE(ov.capabilities[1].taken_over);
  const SorbineAnswer answer = answer_sorbine(b, top.id, SorbineAct::Explain, std::nullopt);
  bool tested_claim = false;
  for (const auto& c : answer.claims) tested_claim = tested_claim || c.tag.pointing_to == b.proofs.back().id;
  EXPECT_TRUE(tested_claim);
  const auto graph = build_capability_graph(b, top.id, 64);
  ASSERT_TRUE(graph);
  EXPECT_EQ(graph->nodes.size(), 2u);
}

// The missions of a cycle depend on which of them are being visited; a walk
// around a long cycle keeps that cheap at every step.
TEST(MissionChain, FingerprintsOfALongCycleOfMissions) {
  const Bundle b = mission_chain(kCycle, true);
  const Capability& top = b.capabilities[0];
  // Walking from the top, the last mission meets the top again.
  std::vector<Id> stack{top.id};
  EXPECT_EQ(canonical_capability_text(b, b.capabilities.back(), stack), "m0=" + content_hash_str("m0=cycle"));
  EXPECT_EQ(stack, std::vector<Id>{top.id});
  const std::string rest = canonical_capability_text(b, b.capabilities[1], stack);
  EXPECT_EQ(b.proofs.back().content_hash, content_hash_str("m1=" + content_hash_str(rest)));
}

// ---------------------------------------------------------------------------
// Bytes that are not UTF-8

TEST(TransmissionPacks, StrayBytesInStoredTextsBecomeReplacementCharacters) {
  // A lone continuation byte, a truncated sequence, an overlong form and a
  // byte that UTF-8 never uses, around valid accented text.
  const std::string bad = "é\x80z\xC3 \xC0\xAF\xFF fin";
  Bundle b;
  b.organization.id = org();
  b.organization.name = "Org " + bad;
  b.know_hows.push_back(know_how(fixed_id(20), "moyen " + bad));
  b.capabilities.push_back(mission(fixed_id(10), "Mission " + bad, DependencyExpr::leaf(fixed_id(20), true), true));
  ExerciseContract k;
  k.id = fixed_id(30);
  k.organization_id = org();
  k.capability_id = fixed_id(10);
  b.contracts.push_back(k);
  ExerciseRun r;
  r.id = fixed_id(31);
  r.contract_id = k.id;
  r.organization_id = org();
  r.state = ExerciseRunState::Completed;
  ExerciseOutcome o;
  o.exercise_id = r.id;
  o.run_state = ExerciseRunState::Completed;
  o.verifier_findings.push_back(VerifierFinding{0, std::nullopt, "constat " + bad});
  r.outcome = o;
  b.runs.push_back(r);
  rebuild_bundle_indexes(b);

  TakeoverAct act;
  act.id = fixed_id(40);
  act.number = 1;
  act.mission_name = "Mission " + bad;
  act.verdict = "verdict " + bad;
  act.markdown = "# Acte " + bad + "\n";
  MissionSheet sheet;
  sheet.id = fixed_id(41);
  sheet.version = 2;
  sheet.title = "Fiche " + bad;
  sheet.markdown = "# Fiche " + bad + "\n";
  const std::vector<TakeoverAct> acts{act};
  const std::vector<MissionSheet> sheets{sheet};

  TransmissionPreview preview = build_transmission_preview_at(b, sheets, acts, kNow);
  // The preview's own texts may come from elsewhere too.
  preview.recipient_label += bad;
  preview.excluded.push_back("exclu " + bad);
  const std::string markdown = render_transmission_pack_markdown(b, preview, sheets, acts);
  const std::string html = render_transmission_pack_html_at(b, preview, sheets, acts, kNow);
  const std::string fixed = to_valid_utf8(bad);
  EXPECT_EQ(fixed, "é\xEF\xBF\xBDz\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD fin");
  for (const std::string* page : {&markdown, &html}) {
    EXPECT_TRUE(is_valid_utf8(*page));
    EXPECT_EQ(page->find(bad), std::string::npos);
    for (const std::string where : {"Org ", "Mission ", "verdict ", "Fiche ", "constat ", "exclu "}) {
      EXPECT_NE(page->find(where + fixed), std::string::npos) << where;
    }
  }
  EXPECT_NE(markdown.find("# Acte " + fixed + "\n"), std::string::npos);
  EXPECT_NE(html.find("Développeur de maintenance" + fixed), std::string::npos);
  EXPECT_EQ(escape_html("<é\xFF>"), "&lt;é\xEF\xBF\xBD&gt;");
}

}  // namespace
}  // namespace lumeth::core
