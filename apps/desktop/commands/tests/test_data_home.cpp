// The temporary data folders of the tests: one for the run, set up as a
// global environment before any test, and one per FreshDataHome test.

#include "test_data_home.hpp"

#include <stdlib.h>

#include <system_error>

#include "lumeth/desktop/dispatch.hpp"

namespace lumeth::desktop::testing_support {

// Builds the template in a string of its own because mkdtemp overwrites the six X's in place with
// the name it creates.
std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

namespace {

void remove_dir(const std::filesystem::path& dir) {
  // The error code overload keeps a failed removal from throwing out of a teardown. An empty path,
  // left by a failed creation, is skipped.
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

class RunDataHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = make_temp_dir("lumeth-commands");
    ASSERT_FALSE(home_.empty());
    ASSERT_EQ(setenv("XDG_DATA_HOME", home_.c_str(), 1), 0);
  }
  void TearDown() override { remove_dir(home_); }

 private:
  std::filesystem::path home_;
};

// Registered during static initialization, so it is in place before the tests start. GoogleTest
// owns the environment and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kRunDataHome = ::testing::AddGlobalTestEnvironment(new RunDataHome);

}  // namespace

void FreshDataHome::SetUp() {
  if (const char* previous = getenv("XDG_DATA_HOME")) previous_ = previous;
  home_ = make_temp_dir("lumeth-commands-test");
  ASSERT_FALSE(home_.empty());
  ASSERT_EQ(setenv("XDG_DATA_HOME", home_.c_str(), 1), 0);
  // Must succeed even with no dossier open, the usual state at this point.
  ASSERT_TRUE(route("dossier_close", "{}"));
}

// Closes the dossier before its folder is removed, so no open database loses its files underneath
// it.
void FreshDataHome::TearDown() {
  (void)route("dossier_close", "{}");
  remove_dir(home_);
  setenv("XDG_DATA_HOME", previous_.c_str(), 1);
}

}  // namespace lumeth::desktop::testing_support
