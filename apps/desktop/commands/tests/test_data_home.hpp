#pragma once

// Every test of the command layer works in a data folder of its own, never
// in the user's: a temporary folder set as XDG_DATA_HOME for the whole run,
// and a fresh one for each test that derives from FreshDataHome, which also
// starts and ends with no dossier open.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace lumeth::desktop::testing_support {

// A new empty temporary folder; empty on failure.
std::filesystem::path make_temp_dir(const std::string& prefix);

class FreshDataHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& data_home() const { return home_; }

 private:
  std::filesystem::path home_;
  std::string previous_;
};

}  // namespace lumeth::desktop::testing_support
