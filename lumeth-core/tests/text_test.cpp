/*
 * Checks the text helpers on UTF-8 input: trimming and blank tests over Unicode white space,
 * lower-casing, and counting or cutting by character instead of byte.
 */
#include <gtest/gtest.h>

#include "lumeth/core/text.hpp"

using namespace lumeth::core;

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\u00a0a\u00a0", "a"},                // no-break space
      {"\u3000a\u2029", "a"},                // ideographic space, paragraph separator
      {"\u0085a\u1680\u200a\u202f\u205f", "a"},
      {"\u200ba\u200b", "\u200ba\u200b"},    // zero width space is not white space
      {"\u00e9t\u00e9", "\u00e9t\u00e9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank(" \u00a0\u2003\n"));
  EXPECT_FALSE(is_blank(" . "));
  EXPECT_TRUE(is_blank(""));
}

TEST(Text, ExactlyTheTwentyFiveWhiteSpaceCodePoints) {
  int count = 0;
  // Walks the whole code space, surrogates included, so a range set too wide also shows.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) count += is_unicode_white_space(cp) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

TEST(Text, LowerCasingAndCharacters) {
  EXPECT_EQ(to_lower_unicode("MOT DE PASSE"), "mot de passe");
  EXPECT_EQ(to_lower_unicode("ÉTÉ ΣΑΣ"), "été σας");  // final sigma
  // The lone byte 0xff is not UTF-8 and becomes U+FFFD, bytes ef bf bd. The literal is split so
  // that A is not read as a hex digit.
  EXPECT_EQ(to_lower_unicode("\xff" "A"), "\xef\xbf\xbd" "a");
  EXPECT_EQ(count_chars("été"), 3u);
  EXPECT_EQ(first_chars("été", 2), "ét");
  EXPECT_EQ(first_chars("ab", 5), "ab");
}
