#pragma once

// What the application's scheme answers for a path, apart from any web view:
// the window shell turns this answer into its own response object. Every
// answer, a missing file's included, carries the content-security policy.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumeth/desktop/embedded_files.hpp"

namespace lumeth::desktop {

struct SchemeAnswer {
  int status = 200;
  std::string reason;
  // MIME type with its charset, "text/html; charset=utf-8".
  std::string content_type;
  // In order; the policy is always one of them.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The answer for a request to lumeth://{host}{path}: the embedded file whose
// key is the path, decompressed, or 404 for another host or an unknown path.
SchemeAnswer answer_scheme_request(EmbeddedTable files, std::string_view host, std::string_view path,
                                   std::string_view content_security_policy);

// The content type of a file, from the extension of its name.
std::string_view content_type_for(std::string_view path);

}  // namespace lumeth::desktop
