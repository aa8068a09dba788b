#pragma once

// The calls the tests of two or more lumeth-invoke processes make: one line
// of a command, its answer read back, and the folders they look into.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "invoke_process.hpp"

namespace lumeth::invoke_testing {

using Json = nlohmann::json;

inline const std::string kHeld = "\"Ce dossier est déjà ouvert dans une autre fenêtre d’Orvane Lumeth.\"";
inline const std::string kNoneOpen = "\"aucun dossier ouvert ; ouvrez un dossier d'abord\"";

inline std::string line(const std::string& cmd, const Json& args = Json::object()) {
  return Json{{"cmd", cmd}, {"args", args}}.dump();
}

// One call: the answer's JSON, failing the test on a refusal.
inline Json ok(Invoke& p, const std::string& cmd, const Json& args = Json::object()) {
  p.send(line(cmd, args));
  const auto answer = p.receive();
  EXPECT_TRUE(answer && answer->starts_with("OK ")) << cmd << ": " << answer.value_or("(no answer)");
  if (!answer || !answer->starts_with("OK ")) return Json();
  return Json::parse(answer->substr(3));
}

// The files of a folder, sorted.
inline std::vector<std::string> files_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

inline fs::path dossier_dir(const fs::path& home, const std::string& id) { return home / "Orvane" / "Lumeth" / "dossiers" / id; }

}  // namespace lumeth::invoke_testing
