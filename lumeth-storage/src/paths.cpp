// The data folders. On this platform the per-user data home is the XDG one;
// a relative `$XDG_DATA_HOME` is ignored, as the XDG rules ask, and a machine
// without a home falls back to the temporary folder without a message.

#include "lumeth/storage/paths.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "lumeth/core/text.hpp"

namespace lumeth::storage {

namespace {

std::filesystem::path data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    std::filesystem::path p(xdg);
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    std::filesystem::path p(home);
    if (p.is_absolute()) return p / ".local" / "share";
  }
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec || tmp.empty()) return std::filesystem::path("/tmp");
  return tmp;
}

}  // namespace

std::filesystem::path user_data_dir() { return data_home() / "Orvane" / "Lumeth"; }

std::filesystem::path demo_dossier_dir() { return user_data_dir() / kDemoFolderName; }

std::string display_path(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  if (core::is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t len = 0;
    const char32_t cp = core::decode_utf8(text, pos, len);
    core::append_utf8(out, cp);
    pos += len == 0 ? 1 : len;
  }
  return out;
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace lumeth::storage
