// The application's scheme, lumeth://app/, on a WebKit web context. Each
// request is answered from the embedded table (scheme_answer.hpp) with the
// status, content type and headers of that answer, the policy among them.
// The scheme is registered as secure, so the page is a secure context like
// one served over HTTPS, and its origin (lumeth://app) is the 'self' of the
// policy.

#include <glib.h>
#include <libsoup/soup.h>

#include "lumeth/desktop/gtk_shell.hpp"
#include "lumeth/desktop/scheme_answer.hpp"

namespace lumeth::desktop {

namespace {

// "lumeth://app/index.html?x#y" gives the host "app" and the path
// "/index.html". GLib normalises the path as RFC 3986 says: it decodes the
// escapes of unreserved characters ("/index%2ehtml" and "/%69ndex.html" are
// "/index.html") and removes dot segments ("/x/../app.js" is "/app.js").
// Every other escape stays encoded ("/index.html%2F", "/index%00.html"), so
// such a path never matches a key. Either way the path names one of the
// table's keys exactly or is answered 404: only the embedded files are
// ever served.
struct Target {
  std::string host;
  std::string path;
};

Target target_of(const char* uri) {
  Target target;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return target;
  if (const char* host = g_uri_get_host(parsed)) target.host = host;
  target.path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return target;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const AppContext*>(data);
  Target target = target_of(webkit_uri_scheme_request_get_uri(request));
  SchemeAnswer answer =
      answer_scheme_request(context->files, target.host, target.path, context->content_security_policy);

  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);

  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), answer.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void serve_app_scheme(WebKitWebContext* web_context, const AppContext& context) {
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_scheme_request,
                                         const_cast<AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace lumeth::desktop
