// The host bridge in WebKitGTK. A user script, injected at document start
// into the top frame of our own pages only, defines the global the page
// tests for, window.lumethHost.core.invoke(cmd, args), which returns a
// Promise. Each call is posted as one text to the script message handler
// "lumeth" and its reply resolves the Promise with the parsed answer or
// rejects it with the bare refusal string (bridge_envelope.hpp).
//
// The script carries a key drawn afresh for each view and kept in its
// closure; the handler answers a message only when it carries that key and
// the view shows one of our own pages, and drops any other, which WebKit
// then answers with undefined without the command layer ever seeing it.
// Calls run the handler synchronously on the main thread, one after another.

#include <exception>
#include <string_view>

#include <jsc/jsc.h>

#include "lumeth/core/json.hpp"
#include "lumeth/desktop/bridge_envelope.hpp"
#include "lumeth/desktop/gtk_shell.hpp"

namespace lumeth::desktop {

namespace {

constexpr const char* kChannel = "lumeth";

// A JSON string, which is also a JavaScript string literal.
std::string json_string(std::string_view text) {
  std::string out;
  core::JsonWriter::append_string(out, text);
  return out;
}

// The script keeps its own references to postMessage, JSON, Promise and the
// few methods it calls, taken before any script of the page runs, so a page
// that replaces them later changes nothing for the bridge.
//
// The key never meets a function the page can reach: the message is the
// fixed head {"key":"…","cmd": joined by the string + operator to the
// stringified command name and arguments. Stringifying an object calls any
// toJSON the page defined on it (Object.prototype.toJSON, for one), so an
// object that holds the key is never stringified. The head lives in the
// closure of the whole script, outside every function the page can get hold
// of (the page may read a function's source text, never a closure's value).
std::string bridge_script(const std::string& key) {
  const std::string head = "{\"key\":" + json_string(key) + ",\"cmd\":";
  return R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.lumeth;
  if (!channel) return;
  const call = Function.prototype.call;
  const uncurry = (method) => call.bind(method);
  const post = uncurry(channel.postMessage);
  const then = uncurry(Promise.prototype.then);
  const hasOwn = uncurry(Object.prototype.hasOwnProperty);
  const NativePromise = Promise;
  const NativeString = String;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const head = )JS" + json_string(head) + R"JS(;
  const describe = (e) => NativeString(e && e.message !== undefined ? e.message : e);
  const invoke = (cmd, args) => new NativePromise((resolve, reject) => {
    let message;
    try {
      message = head + stringify(NativeString(cmd)) + ',"args":' + stringify(args === undefined ? {} : args) + '}';
    } catch (e) {
      reject(describe(e));
      return;
    }
    then(post(channel, message), (reply) => {
      let envelope;
      try {
        envelope = parse(reply);
      } catch (e) {
        reject(describe(e));
        return;
      }
      if (hasOwn(envelope, 'err')) reject(envelope.err);
      else resolve(envelope.ok);
    }, (e) => reject(describe(e)));
  });
  const core = Object.freeze({ invoke });
  Object.defineProperty(window, 'lumethHost', { value: Object.freeze({ core }) });
})();
)JS";
}

struct Bridge {
  WebKitWebView* view = nullptr;
  CommandHandler handler = nullptr;
  std::string key;
};

// A command that throws must not unwind through WebKit's C frames.
CommandAnswer call_handler(CommandHandler handler, const BridgeCall& call) {
  try {
    return handler(call.command, call.args_json);
  } catch (const std::exception& e) {
    return std::unexpected("erreur interne : " + std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("erreur interne"));
  }
}

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* bridge = static_cast<const Bridge*>(data);
  const char* address = webkit_web_view_get_uri(bridge->view);
  if (address == nullptr || !is_own_address(address) || jsc_value_is_string(value) == FALSE) return TRUE;

  char* text = jsc_value_to_string(value);
  std::optional<BridgeCall> call = read_bridge_call(text, bridge->key);
  g_free(text);
  if (!call) return TRUE;

  std::string answer = write_bridge_reply(call_handler(bridge->handler, *call));
  GBytes* bytes = g_bytes_new(answer.data(), answer.size());
  JSCValue* result = jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

void free_bridge(gpointer data, GClosure* /*closure*/) { delete static_cast<Bridge*>(data); }

}  // namespace

void install_bridge(WebKitWebView* view, CommandHandler handler) {
  auto* bridge = new Bridge{view, handler, new_bridge_key()};
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);

  std::string pattern = std::string(kAppOrigin) + "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  std::string source = bridge_script(bridge->key);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kChannel;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), bridge, free_bridge, GConnectFlags{});
}

}  // namespace lumeth::desktop
