// Answers of the application's scheme. A path names a table key exactly: no
// directory index, no query, no normalisation, so the only files that can
// ever be served are the ones built into the executable. A damaged entry is
// answered 500 rather than served truncated.

#include "lumeth/desktop/scheme_answer.hpp"

#include "lumeth/desktop/app_context.hpp"

namespace lumeth::desktop {

namespace {

SchemeAnswer plain(int status, std::string reason, std::string body, std::string_view policy) {
  SchemeAnswer answer;
  answer.status = status;
  answer.reason = std::move(reason);
  answer.content_type = "text/plain; charset=utf-8";
  answer.headers = {{"Content-Security-Policy", std::string(policy)}};
  answer.body = std::move(body);
  return answer;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
  };
  for (const auto& type : kTypes) {
    if (path.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

SchemeAnswer answer_scheme_request(EmbeddedTable files, std::string_view host, std::string_view path,
                                   std::string_view content_security_policy) {
  const EmbeddedFile* file = host == kAppHost ? find_embedded_file(files, path) : nullptr;
  if (file == nullptr) {
    return plain(404, "Not Found", "Fichier introuvable", content_security_policy);
  }
  auto bytes = decompress(*file);
  if (!bytes) return plain(500, "Internal Server Error", bytes.error(), content_security_policy);

  SchemeAnswer answer;
  answer.status = 200;
  answer.reason = "OK";
  answer.content_type = std::string(content_type_for(path));
  answer.headers = {{"Content-Security-Policy", std::string(content_security_policy)}};
  answer.body = std::move(*bytes);
  return answer;
}

}  // namespace lumeth::desktop
