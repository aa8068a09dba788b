/*
 * Checks the 26-character identifiers, their error texts, the content hash and the reading of
 * identifiers from JSON. Parsing takes upper or lower case but gives back one canonical upper-case
 * text, and a refusal keeps the text as it came. That refusal is then followed through the JSON
 * reader, where its wording becomes the reader's error message.
 */
#include <gtest/gtest.h>

#include "lumeth/core/ids.hpp"
#include "lumeth/core/json.hpp"

using namespace lumeth::core;

// The given text is appended unquoted and untrimmed, so an empty one leaves the message ending in
// a space after the colon.
TEST(CoreErrorText, DisplayTexts) {
  EXPECT_EQ(format_core_error(CoreError::invalid_id("")), "identifiant ULID invalide (26 caractères attendus) : ");
  EXPECT_EQ(format_core_error(CoreError::invalid_id(" x ")),
            "identifiant ULID invalide (26 caractères attendus) :  x ");
  EXPECT_EQ(format_core_error(CoreError::ai_may_not_judge_success()), "l'IA ne peut pas juger le succès d'un exercice");
  EXPECT_EQ(format_core_error(CoreError::invalid_authorization("version du plan")),
            "autorisation invalide : version du plan");
  EXPECT_EQ(format_core_error(CoreError::illegal_transition("en cours", "autorisé")),
            "transition d'état interdite (en cours \u2192 autorisé)");
  EXPECT_EQ(format_core_error(CoreError::msg("")), "");
}

TEST(Ids, FixedIdentifiers) {
  EXPECT_EQ(fixed_id(1).str(), "01J7PX8M000000000000000001");
  EXPECT_EQ(demo_creator_role_id().str(), "01J7PX8M000000000000000002");
  // The number fills the last digits in base 32, whose letters skip I, L, O and U: 50 is 1 × 32 +
  // 18, written 1J, and 56 is 1 × 32 + 24, written 1R.
  EXPECT_EQ(fixed_id(50).str(), "01J7PX8M00000000000000001J");
  EXPECT_EQ(fixed_id(56).str(), "01J7PX8M00000000000000001R");
}

TEST(Ids, ParseAcceptsEitherCaseAndGivesCanonicalText) {
  auto id = parse_id("01j7px8m000000000000000001");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, fixed_id(1));
  auto same = parse_id("01J7PX8M000000000000000001");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->str(), "01J7PX8M000000000000000001");
  // A first digit worth 8 or more counts modulo 8.
  auto high = parse_id("81J7PX8M000000000000000001");
  // 26 digits of 5 bits make 130 bits, two more than an identifier holds, so the first digit loses
  // its top two bits and 8 becomes 0.
  ASSERT_TRUE(high);
  EXPECT_EQ(high->str(), "01J7PX8M000000000000000001");
}

TEST(Ids, ParseRefusesAndQuotesTheTextAsGiven) {
  // The texts with é are 26 bytes long, so the alphabet must refuse them, not the length. The last
  // literal is split because \xa91 would read as a single escape.
  const std::string cases[] = {
      "",
      "01J7PX8M00000000000000000",      // 25
      "01J7PX8M0000000000000000011",    // 27
      " 01J7PX8M000000000000000001",    // leading space
      "01J7PX8M000000000000000001 ",    // trailing space
      "01J7PX8M00000000000000000I", "01J7PX8M00000000000000000l", "01J7PX8M00000000000000000O",
      "01J7PX8M00000000000000000u", "01J7PX8M0000000000000000-1", "01J7PX8M0000000000000000\xc3\xa9",
      "01J7PX8M000000000000000\xc3\xa9" "1",
  };
  for (const auto& text : cases) {
    auto id = parse_id(text);
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error(), CoreError::invalid_id(text));
  }
}

TEST(Ids, NewIdsAreCanonicalAndCarryTheTime) {
  const auto before = now_millis();
  const Id a = new_id();
  const Id b = new_id();
  EXPECT_NE(a, b);
  auto reparsed = parse_id(a.str());
  ASSERT_TRUE(reparsed);
  // The first ten characters hold the milliseconds, and the digits are in ASCII order, so
  // comparing the texts compares the times.
  EXPECT_EQ(*reparsed, a);
  // The time part of an id made now is not before the time read just before.
  EXPECT_GE(a.str().substr(0, 10), id_from_parts(before, 0, 0).str().substr(0, 10));
  EXPECT_GT(now_secs(), 1700000000);
}

TEST(Ids, NewIdsMadeTogetherAreStrictlyIncreasing) {
  // Thousands of ids fall within the same millisecond: each must still sort
  // after the one before, and stay a valid identifier.
  Id previous = new_id();
  for (int i = 0; i < 20000; ++i) {
    const Id next = new_id();
    ASSERT_LT(previous, next) << i;
    auto reparsed = parse_id(next.str());
    ASSERT_TRUE(reparsed);
    ASSERT_EQ(*reparsed, next);
    previous = next;
  }
}

TEST(Ids, ContentHash) {
  EXPECT_EQ(content_hash_str(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(content_hash_str("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(content_hash_str("abc\n"), content_hash_str("abc"));
  // The prefix takes 7 characters and the hexadecimal digest 64, whatever the input's length.
  EXPECT_EQ(content_hash_str("x").size(), 71u);
}

TEST(Ids, JsonReaderCarriesTheInvalidIdText) {
  auto id = read_json<Id>("\"not-an-id\"");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "identifiant ULID invalide (26 caractères attendus) : not-an-id");
  EXPECT_FALSE(read_json<Id>("12"));
  auto list = read_json<std::vector<Id>>("[\"01J7PX8M000000000000000001\",\"01j7px8m000000000000000001\"]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1], fixed_id(1));
  EXPECT_FALSE(read_json<std::vector<Id>>("null"));
  auto none = read_json<std::optional<Id>>("null");
  // Two levels: the read itself succeeds, and the optional it gives is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}
