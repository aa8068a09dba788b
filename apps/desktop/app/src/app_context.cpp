// The values of the application configuration, and the checks of the few that
// are converted before use. The identifier comes from the build
// (LUMETH_APP_ID); everything else is written here.

#include "lumeth/desktop/app_context.hpp"

#include <charconv>

#ifndef LUMETH_APP_ID
#error "LUMETH_APP_ID must name the application identifier"
#endif

namespace lumeth::desktop {

namespace {

// Used twice by build_app_context: copied as text into the context and parsed into the package's
// three numbers, so the two cannot disagree.
constexpr std::string_view kVersion = "0.2.0";

// A label names a window in permissions: letters, digits, '-', '_', '/', ':'.
bool is_window_label(std::string_view label) {
  // The loop below would accept an empty label, since it has no character to refuse.
  if (label.empty()) return false;
  for (char c : label) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '/' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// Two or more dot-separated elements of letters, digits, '_' and '-', none
// empty or starting with a digit, at most 255 characters: the rule of GLib
// and of desktop-entry file names.
bool is_reverse_domain(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  std::size_t elements = 0;
  std::size_t start = 0;
  while (true) {
    auto end = id.find('.', start);
    auto element = id.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A trailing dot is caught here: for "org." the second pass starts at 4, the length of the
    // text, where substr is still valid and gives an empty element.
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
    for (char c : element) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '-';
      if (!ok) return false;
    }
    ++elements;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A name without a dot, such as "lumeth", passes the loop with a count of 1 and is refused here.
  return elements >= 2;
}

}  // namespace

// Walks the text once, with pos at the first character not yet read. For "0.2.0" the parts begin
// at 0, 2 and 4, and pos ends at 5.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  auto refuse = [&] { return std::unexpected("invalid semantic version: " + std::string(text)); };
  std::uint64_t parts[3] = {};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return refuse();
      ++pos;
    }
    auto rest = text.substr(pos);
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parts[i]);
    auto length = static_cast<std::size_t>(end - rest.data());
    // For an unsigned target from_chars takes no sign or leading space, and it reports a number
    // beyond 64 bits through ec. A lone "0" is valid, while "02" has length 2 and is refused.
    if (ec != std::errc{} || length == 0 || (length > 1 && rest[0] == '0')) return refuse();
    pos += length;
  }
  // Text left after the third number is refused: "0.2.0-rc" stops at 5 of 8 characters.
  if (pos != text.size()) return refuse();
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

std::string page_address(const WindowConfig& window) {
  return std::string(kAppOrigin) + "/" + window.page;
}

bool is_own_address(std::string_view address) {
  auto origin = std::string(kAppOrigin) + "/";
  return address.starts_with(origin);
}

// The first failed check returns its message, so a caller never receives a partly filled context.
std::expected<AppContext, std::string> build_app_context(EmbeddedTable files) {
  AppContext context;
  context.product_name = "Orvane Lumeth";
  context.version = std::string(kVersion);
  context.identifier = LUMETH_APP_ID;
  if (!is_reverse_domain(context.identifier)) {
    return std::unexpected("invalid application identifier: " + context.identifier);
  }

  auto version = parse_semantic_version(kVersion);
  if (!version) return std::unexpected(version.error());
  context.package = PackageInfo{
      .name = "Orvane Lumeth",
      .version = *version,
      .description = "Orvane Lumeth — jumeau opérationnel",
      .authors = "",
      .package_name = "orvane-lumeth",
  };

  context.window = WindowConfig{
      .label = "main",
      .page = "index.html",
      .title = "Orvane Lumeth",
      .width = 1280,
      .height = 760,
      .min_width = 1024,
      .min_height = 680,
      .centred = true,
  };
  if (!is_window_label(context.window.label)) {
    return std::unexpected("invalid window label: " + context.window.label);
  }

  context.content_security_policy = std::string(kContentSecurityPolicy);
  context.icons = {"icons/32x32.png", "icons/128x128.png", "icons/icon.png", "icons/icon.ico"};
  context.window_icon = window_icon_rgba();
  // Only the view is stored, so the table's entries must outlive the context.
  context.files = files;
  return context;
}

}  // namespace lumeth::desktop
