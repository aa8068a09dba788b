// Runs every script of tests/scripts through lumeth-invoke, each in a data
// folder of its own (XDG_DATA_HOME), and compares what the program prints
// with the script's expected output, byte for byte.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh empty folder, removed with its contents at the end of the scope.
class TempDataHome {
 public:
  TempDataHome() {
    std::string pattern = (fs::temp_directory_path() / "lumeth-invoke-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDataHome() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TempDataHome(const TempDataHome&) = delete;
  TempDataHome& operator=(const TempDataHome&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Standard output of lumeth-invoke given the script on standard input.
std::string run_invoke(const fs::path& script, const fs::path& data_home) {
  const std::string command = "XDG_DATA_HOME=" + shell_quoted(data_home.string()) + " " +
                              shell_quoted(LUMETH_INVOKE_PROGRAM) + " < " + shell_quoted(script.string());
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(popen failed)";
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) out += "(exit status " + std::to_string(status) + ")";
  return out;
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
  const std::string expected = read_file(dir / (GetParam() + ".out"));
  ASSERT_FALSE(expected.empty()) << "no expected output for " << GetParam();
  EXPECT_EQ(run_invoke(dir / (GetParam() + ".jsonl"), home.path()), expected);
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
