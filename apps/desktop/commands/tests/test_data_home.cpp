// The temporary data folder of the test run, set up as a global environment.

#include "test_data_home.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <system_error>

namespace lumeth::desktop::testing_support {

namespace {

std::filesystem::path& home() {
  static std::filesystem::path path;
  return path;
}

class DataHome : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeth-commands-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home() = pattern;
    ASSERT_EQ(setenv("XDG_DATA_HOME", pattern.c_str(), 1), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home(), ignored);
  }
};

[[maybe_unused]] ::testing::Environment* const kDataHome = ::testing::AddGlobalTestEnvironment(new DataHome);

}  // namespace

const std::filesystem::path& data_home() { return home(); }

}  // namespace lumeth::desktop::testing_support
