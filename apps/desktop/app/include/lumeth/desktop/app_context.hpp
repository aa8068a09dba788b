#pragma once

// The application's own configuration, fixed when the executable is built:
// identity, the one main window, the page's content-security policy, the
// icons and the table of embedded front-end files. Start-up builds it once,
// on its context thread, and hands it to the window shell, which creates the
// main window from it and serves the page under its policy.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/desktop/embedded_files.hpp"

namespace lumeth::desktop {

// The page's policy, sent with every answer of the application's scheme.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'";

// The application's own origin: its files are served under lumeth://app/.
inline constexpr std::string_view kAppScheme = "lumeth";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "lumeth://app";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  bool operator==(const SemanticVersion&) const = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string description;
  std::string authors;
  std::string package_name;
};

// The one window the shell creates at start-up. Every setting not listed
// keeps the shell's default: resizable, framed, visible, focused.
struct WindowConfig {
  std::string label;
  // Relative to the application's own files, never an outside address.
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centred = true;
};

struct AppContext {
  std::string product_name;
  std::string version;
  // Reverse-domain identifier, a setting of the build.
  std::string identifier;
  PackageInfo package;
  WindowConfig window;
  std::string content_security_policy;
  // The package's icon files, in order.
  std::vector<std::string> icons;
  // 32 x 32 RGBA, rows from the top.
  std::span<const std::uint8_t> window_icon;
  EmbeddedTable files;
};

// The configuration with this table of front-end files. Every fixed value
// that has to be converted (the version, the window label, the identifier)
// is checked; a failure is described in English and ends start-up.
std::expected<AppContext, std::string> build_app_context(EmbeddedTable files);

// Reads "major.minor.patch", each part a decimal number without leading zero.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// The address of the window's page: "lumeth://app/index.html".
std::string page_address(const WindowConfig& window);

// Whether an address belongs to the application's own origin. Navigation
// anywhere else is refused, and calls from anywhere else are dropped.
bool is_own_address(std::string_view address);

}  // namespace lumeth::desktop
