// Reading commands on dossiers the scripts cannot build by hand: a mission
// whose graph is larger than the command's limit of 64 nodes, a mission whose
// dependency has no exact form as groups, and the act
// the assistant answers when the argument is left out, null, or not one of
// the three other acts' exact names.

#include <gtest/gtest.h>

#include <string>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/whole_dossier.hpp"
#include "test_data_home.hpp"

namespace lumeth::desktop {
namespace {

using testing_support::FreshDataHome;

core::JsonValue answer_of(std::string_view name, const std::string& args) {
  auto answer = route(name, args);
  EXPECT_TRUE(answer) << name << ": " << (answer ? "" : answer.error());
  return answer ? *core::read_value_text(*answer) : core::JsonValue();
}

class ReadingCommands : public FreshDataHome {
 protected:
  // Stores the dossier in the data folder under a new id and opens it.
  void open_stored(const core::Bundle& bundle) {
    const std::string id = core::new_id().str();
    auto handle = storage::create_dossier_db(data_home() / "Orvane" / "Lumeth" / "dossiers" / id);
    ASSERT_TRUE(handle);
    auto written =
        storage::in_transaction(handle->conn, [&] { return storage::write_whole_dossier(handle->conn, bundle); });
    ASSERT_TRUE(written);
    handle->conn = storage::Connection();
    ASSERT_TRUE(route("dossier_open", R"({"id":")" + id + R"("})"));
  }
};

// One mission needing `means` know-hows, all of them required.
core::Bundle wide_mission(std::size_t means) {
  core::Bundle b;
  std::uint64_t next = 5000;
  b.organization.id = core::to_organization_id(core::fixed_id(next++));
  b.organization.name = "Atelier large";
  std::vector<core::DependencyExpr> leaves;
  for (std::size_t i = 0; i < means; ++i) {
    core::KnowHow k;
    k.id = core::fixed_id(next++);
    k.organization_id = b.organization.id;
    k.name = "savoir-faire " + std::to_string(i);
    leaves.push_back(core::DependencyExpr::leaf(k.id, true));
    b.know_hows.push_back(std::move(k));
  }
  core::Capability c;
  c.id = core::fixed_id(next++);
  c.organization_id = b.organization.id;
  c.name = "mission large";
  c.dependency = core::DependencyExpr::all(std::move(leaves));
  b.capabilities.push_back(std::move(c));
  core::rebuild_bundle_indexes(b);
  return b;
}

TEST_F(ReadingCommands, AGraphLargerThanTheLimitIsCutAtSixtyFourNodes) {
  for (const std::size_t means : {62u, 80u}) {
    const core::Bundle b = wide_mission(means);
    open_stored(b);
    const auto graph = answer_of("graph_for_capability", R"({"id":")" + b.capabilities[0].id.str() + R"("})");
    // The mission, its And node and its means.
    EXPECT_EQ(graph["nodes"].size(), std::min<std::size_t>(means + 2, 64)) << means;
    EXPECT_EQ(graph["truncated"], means + 2 > 64) << means;
  }
}

TEST_F(ReadingCommands, ADependencyWithoutAnExactFormAsGroupsIsShownFlattenedAndLossy) {
  core::Bundle b = wide_mission(3);
  const auto& k = b.know_hows;
  using E = core::DependencyExpr;
  // Either the first two means, or the first and the third: an Or over Ands.
  b.capabilities[0].dependency = E::any({E::all({E::leaf(k[0].id, true), E::leaf(k[1].id, true)}),
                                         E::all({E::leaf(k[0].id, true), E::leaf(k[2].id, false)})});
  core::rebuild_bundle_indexes(b);
  open_stored(b);
  auto view = route("dependency_view", R"({"id":")" + b.capabilities[0].id.str() + R"("})");
  ASSERT_TRUE(view) << view.error();
  // One "all" group of every leaf in depth-first order, the repeat kept.
  const auto mean = [](const core::KnowHow& h, bool required) {
    return R"({"entity_id":")" + h.id.str() + R"(","required":)" + (required ? "true" : "false") + "}";
  };
  EXPECT_EQ(*view, R"({"groups":[{"mode":"all","k":null,"means":[)" + mean(k[0], true) + "," + mean(k[1], true) + "," +
                       mean(k[0], true) + "," + mean(k[2], false) + R"(]}],"lossy":true})");
}

TEST_F(ReadingCommands, TheAssistantExplainsUnlessAnotherActIsNamedExactly) {
  ASSERT_TRUE(route("dossier_open", R"({"id":"demo"})"));
  const std::string subject = R"("subject_id":"01J7PX8M00000000000000000M")";
  const struct {
    std::string act;  // the "act" member, or nothing
    std::string answered;
  } cases[] = {
      {"", "explain"},
      {R"(,"act":null)", "explain"},
      {R"(,"act":"")", "explain"},
      {R"(,"act":"propose")", "propose"},
      {R"(,"act":"PROPOSE")", "explain"},
      {R"(,"act":" compare")", "explain"},
      {R"(,"act":"compare")", "compare"},
      {R"(,"act":"interview")", "interview"},
      {R"(,"act":"explain")", "explain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_of("sorbine_explain", "{" + subject + c.act + "}")["act"], c.answered) << c.act;
  }
}

}  // namespace
}  // namespace lumeth::desktop
