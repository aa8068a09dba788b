// The unusable mark of the session lock. Once a body has ended abnormally
// while holding the lock, every command that needs the slot is refused with
// "verrou du dossier empoisonné" for the rest of the process, while the
// checks made before the slot still answer first and the list of dossiers,
// which never touches the slot, still works. The mark is final, so this runs
// as a program of its own.

#include <gtest/gtest.h>

#include <string>

#include "lumeth/core/json.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "session.hpp"
#include "test_data_home.hpp"

namespace lumeth::desktop {
namespace {

using testing_support::FreshDataHome;

std::string text_of(std::string_view name, std::string_view args = "{}") {
  auto answer = route(name, args);
  return answer ? "OK " + *answer : "ERR " + answer.error();
}

class PoisonedLock : public FreshDataHome {};

TEST_F(PoisonedLock, AnAbnormalEndUnderTheLockLeavesEveryCommandOnTheSlotRefused) {
  ASSERT_TRUE(route("dossier_open", R"({"id":"demo"})"));
  ASSERT_TRUE(route("overview", "{}"));

  fail_next_body_abnormally_for_tests();
  EXPECT_EQ(text_of("overview"), "ERR erreur interne : arrêt anormal provoqué pour les essais");

  const std::string poisoned = "ERR verrou du dossier empoisonné";
  const std::string mission = R"({"id":"01J7PX8M00000000000000000M","scenario":"current"})";
  EXPECT_EQ(text_of("overview"), poisoned);
  EXPECT_EQ(text_of("eval_capability", mission), poisoned);
  EXPECT_EQ(text_of("dossier_status"), poisoned);
  EXPECT_EQ(text_of("dossier_close"), poisoned);
  EXPECT_EQ(text_of("dossier_rename", R"({"organization_name":"Autre"})"), poisoned);
  EXPECT_EQ(text_of("exercise_list"), poisoned);
  EXPECT_EQ(text_of("demo_open"), poisoned);
  // Checks made before the slot still come first.
  EXPECT_EQ(text_of("eval_capability", R"({"id":"abc","scenario":"current"})"),
            "ERR identifiant ULID invalide (26 caractères attendus) : abc");
  EXPECT_EQ(text_of("eval_capability", R"({"id":"01J7PX8M00000000000000000M","scenario":"Current"})"),
            "ERR scénario inconnu : Current");
  EXPECT_EQ(text_of("capability_delete"),
            "ERR invalid args `id` for command `capability_delete`: command capability_delete missing required key id");

  // A created dossier is refused at its install but stays on disk, where the
  // list, which never takes the lock, still finds it.
  EXPECT_EQ(text_of("dossier_create", R"({"organization_name":"Atelier Vell"})"), poisoned);
  auto list = route("dossier_list", "{}");
  ASSERT_TRUE(list) << list.error();
  const auto dossiers = *core::read_value_text(*list);
  ASSERT_EQ(dossiers.size(), 2u);
  EXPECT_EQ(dossiers[0]["id"], "demo");
  EXPECT_EQ(dossiers[1]["organization_name"], "Atelier Vell");
  EXPECT_EQ(refresh_open_summary(), std::unexpected(std::string(kPoisonedLockText)));
}

}  // namespace
}  // namespace lumeth::desktop
