// Runs every script of tests/scripts through lumeth-invoke, each in a data
// folder of its own (XDG_DATA_HOME), and compares what the program prints
// with the script's expected output.
//
// The script is fed one line at a time and each answer read before the next
// line goes out, so that a later line can name what an earlier answer made.
// What changes from run to run is written in the expected output, and may be
// used in the script, as a placeholder:
//   {{home}}      the data folder;
//   {{id:N}}      the N-th identifier made during the run (by its time part),
//                 numbered in order of first appearance; {{id:N:lower}} is
//                 the same in lower case;
//   {{time}}      a time in seconds taken during the run;
//   {{date}}      the day of the run, "YYYY-MM-DD";
//   {{hash:N}}    the N-th content hash seen on an answer line that holds
//                 one of the above (a line without them is compared byte for
//                 byte, hashes included).
// A script line that begins with "#" is a comment and is not sent; "#sleep N"
// waits N milliseconds first, where an answer's order depends on two times
// being apart. Everything else is compared byte for byte, except on the lines of a script
// line that begins with "~" (the "~" is not sent): their answer depends on
// the day the test runs (the age of the demo's proofs), and is compared by
// its shape only: the same keys in the same order at every depth, values of
// the same JSON type. LUMETH_UPDATE_GOLDENS=1 writes the expected outputs
// anew from the run, for review.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "invoke_process.hpp"

namespace fs = std::filesystem;

namespace {

using lumeth::invoke_testing::Invoke;
using lumeth::invoke_testing::TempDataHome;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_blank(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string utc_date(std::int64_t secs) {
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

constexpr std::string_view kUlidAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The time part of an upper-case ULID text, in seconds.
std::optional<std::int64_t> ulid_secs(std::string_view text) {
  std::uint64_t millis = 0;
  for (const char c : text.substr(0, 10)) {
    const auto digit = kUlidAlphabet.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    millis = millis * 32 + digit;
  }
  return static_cast<std::int64_t>(millis / 1000);
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
}

// What varies between runs, and the placeholders it is written as.
class Placeholders {
 public:
  Placeholders(std::string home, std::int64_t start) : home_(std::move(home)), start_(start) {}

  // A script line with its placeholders replaced by what they stand for.
  std::string fill(std::string line) const {
    replace_all(line, "{{home}}", home_);
    for (const auto& [n, id] : ids_) {
      replace_all(line, "{{id:" + std::to_string(n) + ":lower}}", lower(id));
      replace_all(line, "{{id:" + std::to_string(n) + "}}", id);
    }
    return line;
  }

  // An answer line with what varies replaced by placeholders.
  std::string normalise(std::string line) {
    bool varies = false;
    if (line.find(home_) != std::string::npos) {
      replace_all(line, home_, "{{home}}");
      varies = true;
    }
    varies |= replace_fresh_ids(line);
    varies |= replace_times(line);
    const std::int64_t end = now_secs();
    for (const std::int64_t day : {start_, end}) {
      const std::string date = utc_date(day);
      if (line.find(date) != std::string::npos) {
        replace_all(line, date, "{{date}}");
        varies = true;
      }
    }
    if (varies) replace_hashes(line);
    return line;
  }

 private:
  bool fresh(std::int64_t secs) const { return secs >= start_ - 5 && secs <= now_secs() + 5; }

  int number_of(const std::string& id) {
    for (const auto& [n, known] : ids_) {
      if (known == id) return n;
    }
    const int n = static_cast<int>(ids_.size()) + 1;
    ids_.emplace(n, id);
    return n;
  }

  bool replace_fresh_ids(std::string& line) {
    bool replaced = false;
    for (std::size_t pos = 0; pos + 26 <= line.size(); ++pos) {
      if (pos > 0 && is_word_char(line[pos - 1])) continue;
      if (pos + 26 < line.size() && is_word_char(line[pos + 26])) continue;
      const std::string token = line.substr(pos, 26);
      const std::string canonical = upper(token);
      if (!std::all_of(canonical.begin(), canonical.end(),
                       [](char c) { return kUlidAlphabet.find(c) != std::string_view::npos; })) {
        continue;
      }
      const auto secs = ulid_secs(canonical);
      if (!secs || !fresh(*secs)) continue;
      const std::string placeholder = "{{id:" + std::to_string(number_of(canonical)) +
                                      (token == canonical ? "" : ":lower") + "}}";
      line.replace(pos, 26, placeholder);
      pos += placeholder.size() - 1;
      replaced = true;
    }
    return replaced;
  }

  // JSON numbers of ten digits that fall within the run.
  bool replace_times(std::string& line) {
    bool replaced = false;
    for (std::size_t pos = 0; pos + 10 <= line.size(); ++pos) {
      if (pos == 0 || (line[pos - 1] != ':' && line[pos - 1] != ',' && line[pos - 1] != '[')) continue;
      std::size_t end = pos;
      while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
      if (end - pos != 10 || end == line.size() || (line[end] != ',' && line[end] != '}' && line[end] != ']')) continue;
      if (!fresh(std::stoll(line.substr(pos, 10)))) continue;
      line.replace(pos, 10, "{{time}}");
      replaced = true;
    }
    return replaced;
  }

  void replace_hashes(std::string& line) {
    static constexpr std::string_view kPrefix = "sha256:";
    for (std::size_t pos = 0; (pos = line.find(kPrefix, pos)) != std::string::npos;) {
      const std::size_t start = pos + kPrefix.size();
      if (start + 64 > line.size() ||
          !std::all_of(line.begin() + static_cast<std::ptrdiff_t>(start),
                       line.begin() + static_cast<std::ptrdiff_t>(start + 64),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        pos = start;
        continue;
      }
      const std::string hash = line.substr(pos, kPrefix.size() + 64);
      auto [it, added] = hashes_.emplace(hash, static_cast<int>(hashes_.size()) + 1);
      const std::string placeholder = "{{hash:" + std::to_string(it->second) + "}}";
      line.replace(pos, hash.size(), placeholder);
      pos += placeholder.size();
    }
  }

  std::string home_;
  std::int64_t start_;
  std::map<int, std::string> ids_;
  std::map<std::string, int> hashes_;
};

using Ordered = nlohmann::ordered_json;

bool same_kind(const Ordered& a, const Ordered& b) {
  if (a.is_number() && b.is_number()) return true;
  return a.type() == b.type();
}

// Whether `actual` has the shape of `expected`; `where` names the first
// difference. A null matches any value (an optional that may be set); arrays
// of the same length are compared element by element.
bool same_shape(const Ordered& expected, const Ordered& actual, std::string& where) {
  if (expected.is_null() || actual.is_null()) return true;
  if (!same_kind(expected, actual)) {
    where += ": " + std::string(actual.type_name()) + " in place of " + expected.type_name();
    return false;
  }
  if (expected.is_object()) {
    std::vector<std::string> ek, ak;
    for (const auto& [k, v] : expected.items()) ek.push_back(k);
    for (const auto& [k, v] : actual.items()) ak.push_back(k);
    if (ek != ak) {
      where += ": keys differ";
      return false;
    }
    for (const auto& k : ek) {
      std::string inner = where + "." + k;
      if (!same_shape(expected[k], actual[k], inner)) {
        where = inner;
        return false;
      }
    }
  }
  if (expected.is_array() && !expected.empty()) {
    for (std::size_t i = 0; i < actual.size(); ++i) {
      std::string inner = where + "[" + std::to_string(i) + "]";
      if (expected.size() == actual.size()) {
        if (!same_shape(expected[i], actual[i], inner)) {
          where = inner;
          return false;
        }
        continue;
      }
      // Lists of another length: each element must have the shape of one of
      // the expected elements.
      bool matched = false;
      for (const auto& candidate : expected) {
        std::string ignored;
        if (same_shape(candidate, actual[i], ignored)) {
          matched = true;
          break;
        }
      }
      if (!matched) {
        where = inner + ": no expected element has its shape";
        return false;
      }
    }
  }
  return true;
}

// The check of one answer line against its expected line.
void expect_line(const std::string& actual, const std::string& expected, const std::string& context) {
  if (expected.starts_with("~OK ") && actual.starts_with("~OK ")) {
    const Ordered e = Ordered::parse(expected.substr(4), nullptr, false);
    const Ordered a = Ordered::parse(actual.substr(4), nullptr, false);
    if (!e.is_discarded() && !a.is_discarded()) {
      std::string where = "answer";
      EXPECT_TRUE(same_shape(e, a, where)) << context << ", " << where << "\n" << actual.substr(0, 300);
      return;
    }
  }
  EXPECT_EQ(actual, expected) << context;
}

std::vector<std::string> script_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(LUMETH_INVOKE_SCRIPTS)) {
    if (entry.path().extension() == ".jsonl") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class InvokeScript : public testing::TestWithParam<std::string> {};

TEST_P(InvokeScript, PrintsTheExpectedLines) {
  const fs::path dir = LUMETH_INVOKE_SCRIPTS;
  const TempDataHome home;
  ASSERT_FALSE(home.path().empty());
  Placeholders placeholders(home.path().string(), now_secs());
  Invoke invoke(home.path());
  ASSERT_TRUE(invoke.running());

  std::string printed;
  for (const auto& script_line : lines_of(read_file(dir / (GetParam() + ".jsonl")))) {
    if (script_line.starts_with("#")) {
      if (script_line.starts_with("#sleep ")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(script_line.substr(7))));
      }
      continue;
    }
    const bool by_shape = script_line.starts_with("~");
    const std::string line = by_shape ? script_line.substr(1) : script_line;
    invoke.send(placeholders.fill(line));
    if (is_blank(line)) continue;  // the program answers nothing to a blank line
    const auto answer = invoke.receive();
    if (!answer) {
      printed += "(no answer)\n";
      break;
    }
    printed += (by_shape ? "~" : "") + placeholders.normalise(*answer) + "\n";
  }
  if (const int status = invoke.finish(); status != 0) printed += "(exit status " + std::to_string(status) + ")\n";

  const fs::path golden = dir / (GetParam() + ".out");
  if (const char* update = std::getenv("LUMETH_UPDATE_GOLDENS"); update != nullptr && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary) << printed;
  }
  const auto expected = lines_of(read_file(golden));
  ASSERT_FALSE(expected.empty()) << "no expected output for " << GetParam();
  const auto actual = lines_of(printed);
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    expect_line(i < actual.size() ? actual[i] : "(missing)", i < expected.size() ? expected[i] : "(none)",
                GetParam() + ".out line " + std::to_string(i + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, InvokeScript, testing::ValuesIn(script_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
