#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumeth/core/pack.hpp"

namespace lumeth::core {
namespace {

struct ScanCase {
  const char* line;
  bool flagged;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << (c.flagged ? "flags " : "passes ") << '"' << c.line << '"'; }

class SecretScanLine : public ::testing::TestWithParam<ScanCase> {};

TEST_P(SecretScanLine, FlagsOrPasses) {
  const auto& c = GetParam();
  const auto found = scan_secret_lines(c.line);
  EXPECT_EQ(found.size(), c.flagged ? 1u : 0u) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    TokenFormats, SecretScanLine,
    ::testing::Values(ScanCase{"ghp_16C7e42F292c6912E7710c838347Ae178B4a", true},
                      ScanCase{"clé : github_pat_11ABCDEFG0123456789", true},
                      ScanCase{"gho_abc", true}, ScanCase{"ghs_abc", true},
                      ScanCase{"AKIAIOSFODNN7EXAMPLE", true},
                      ScanCase{"OPENAI=sk-proj-abc", true},
                      ScanCase{"sk_live_4eC39HqLyjWDarjtT1zdp7dc", true},
                      ScanCase{"sk_test_4eC39HqLyjWDarjtT1zdp7dc", true},
                      ScanCase{"xoxb-17653672481-19874698323", true},
                      ScanCase{"xoxp-17653672481-19874698323", true},
                      ScanCase{"-----BEGIN RSA PRIVATE KEY-----", true},
                      ScanCase{"-----begin openssh private key-----", true},
                      ScanCase{"-----BeGiN CERTIFICATE-----", true},
                      ScanCase{"glpat-xxxxxxxxxxxxxxxxxxxx", true},
                      ScanCase{"AIzaSyDdI0hCZtE6vySjMm-WEfRq3CPzqKqqsHI", true},
                      // inside a longer word
                      ScanCase{"monghp_jeton", true}, ScanCase{"voirAKIAici", true},
                      // Kelvin sign: lower-cased by the full Unicode rules only
                      ScanCase{"A\u212AIA0123", true},
                      ScanCase{"ghp-abc gh_p ----begin", false}));

// 41 characters, three parts.
constexpr const char* kJwt41 = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abcd";

INSTANTIATE_TEST_SUITE_P(
    JsonWebTokens, SecretScanLine,
    ::testing::Values(ScanCase{kJwt41, true},
                      ScanCase{"Bearer EYJHBGCIOIJIUZI1NIJ9.EYJZDWIIOIIXIN0.ABCD", true},
                      ScanCase{"jeton=(eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abcd)", true},
                      // 40 characters
                      ScanCase{"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abc", false},
                      // a single dot
                      ScanCase{"eyJhbGciOiJIUzI1NiJ9eyJzdWIiOiIxIn0.abcdefgh", false},
                      // does not begin the word
                      ScanCase{"xeyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.abcd", false},
                      // a non-ASCII letter ends the word before it is long enough
                      ScanCase{"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0é.abcd", false}));

INSTANTIATE_TEST_SUITE_P(
    PasswordWords, SecretScanLine,
    ::testing::Values(ScanCase{"password: abcdef", false}, ScanCase{"password: abc1def", true},
                      ScanCase{"password : abc1def", false}, ScanCase{"MOT DE PASSE=abcdefghijkl", true},
                      ScanCase{"mot de passe=abcdefghijk", false}, ScanCase{"mot de passe=abcdefghij1", true},
                      ScanCase{"mdp=12345", false}, ScanCase{"mdp=123456", true}, ScanCase{"mdp=", false},
                      ScanCase{"mdp:", false}, ScanCase{"mdp: \t  abc123", true},
                      ScanCase{"Passwd=Abcdef1", true}, ScanCase{"passphrase: correcthorsebattery", true},
                      ScanCase{"Secret=abcdefghijkl", true}, ScanCase{"API KEY: abcdefghijklm", true},
                      ScanCase{"api_key=abc123", true}, ScanCase{"token=abc123", true},
                      ScanCase{"le token: abcdef", false},
                      // the value ends at the first white space
                      ScanCase{"password=abc12 3456789", false},
                      // only the first occurrence of a word counts
                      ScanCase{"tokens: voir plus bas ; token=abcdefghijklmnop", false},
                      // a later word in the list still gets its own look
                      ScanCase{"token_x puis secret=abcdefghijklmnop", true},
                      // lengths are counted in bytes: six two-byte letters
                      ScanCase{"mdp=éééééé", true}, ScanCase{"mdp=ééééé", false},
                      // the fixed texts of the pack itself
                      ScanCase{"- Jetons, mots de passe, clés privées", false},
                      ScanCase{"- Compte GitHub personnel (secret hors bande)", false},
                      ScanCase{"- Transfert éventuel d'un secret : procédure séparée, hors pack documentaire.",
                               false}));

TEST(SecretScan, ListsExcerptsInLineOrder) {
  const auto found = scan_secret_lines("# Pack\nghp_premier\n\ntexte\r\nmdp=abc123\r\n  xoxb-1  \n");
  EXPECT_EQ(found, (std::vector<std::string>{"ghp_premier", "mdp=abc123", "xoxb-1"}));
}

TEST(SecretScan, OnlyALineFeedEndsALine) {
  // A carriage return on its own does not split the line.
  EXPECT_EQ(scan_secret_lines("note\rmdp=abc123"), std::vector<std::string>{"note\rmdp=abc123"});
  EXPECT_EQ(scan_secret_lines("mdp=abc123\n"), std::vector<std::string>{"mdp=abc123"});
}

TEST(SecretScan, TrimsUnicodeWhiteSpaceAndKeepsCase) {
  const auto found = scan_secret_lines("\u00a0\u2003 PassWord=Abc1Def\u3000\r\n");
  EXPECT_EQ(found, (std::vector<std::string>{"PassWord=Abc1Def"}));
}

TEST(SecretScan, BlankTextsGiveNothing) {
  for (const char* text : {"", "\n", "\n\n\r\n", "   \t\n\u00a0\u2028\n", "\r"}) {
    EXPECT_TRUE(scan_secret_lines(text).empty()) << text;
  }
}

TEST(SecretScan, ExcerptKeepsFortyEightCharacters) {
  // 48 characters: "ghp_" and 44 two-byte letters.
  std::string line48 = "ghp_";
  for (int i = 0; i < 44; ++i) line48 += "é";
  EXPECT_EQ(scan_secret_lines(line48), std::vector<std::string>{line48});
  EXPECT_EQ(scan_secret_lines(line48 + "x"), std::vector<std::string>{line48 + "…"});
  EXPECT_EQ(scan_secret_lines("  " + line48 + "   "), std::vector<std::string>{line48});

  const std::string ascii49 = "password=" + std::string(40, '7');
  EXPECT_EQ(scan_secret_lines(ascii49), std::vector<std::string>{ascii49.substr(0, 48) + "…"});
}

TEST(SecretScan, OneExcerptPerLineWhateverTheRules) {
  EXPECT_EQ(scan_secret_lines("ghp_x sk-y token=abcdefghijklmnop " + std::string(kJwt41)).size(), 1u);
}

}  // namespace
}  // namespace lumeth::core
