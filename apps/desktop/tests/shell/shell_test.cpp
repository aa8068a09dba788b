// The shell's parts that need no display: the embedded files and the
// scheme's answers, the bridge's envelope, the application context, the
// context thread, and the program started without a display.

#include <pthread.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "lumeth/desktop/app_context.hpp"
#include "lumeth/desktop/bridge_envelope.hpp"
#include "lumeth/desktop/scheme_answer.hpp"
#include "lumeth/desktop/shell.hpp"
#include "support/process.hpp"

namespace lumeth::desktop {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Embedded files and the scheme

TEST(EmbeddedFiles, TableHoldsTheThreeFrontEndFilesInKeyOrder) {
  // The size is asserted first, so a shorter table ends the test here instead of being read past
  // its end. Keys carry their leading slash and stand in byte order, "/app.js" before
  // "/index.html" before "/styles.css".
  EmbeddedTable table = front_end_files();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].key, "/app.js");
  EXPECT_EQ(table[1].key, "/index.html");
  EXPECT_EQ(table[2].key, "/styles.css");
}

// Each body is compared with the file on disk in LUMETH_FRONT_END_DIR, so the test fails on a
// wrong decompression and also when the embedded copy no longer matches its source.
TEST(SchemeAnswer, ServesEachFileDecompressedWithItsTypeAndThePolicy) {
  struct Case {
    const char* name;
    const char* type;
  };
  for (const Case& c : {Case{"index.html", "text/html; charset=utf-8"},
                        Case{"app.js", "text/javascript; charset=utf-8"},
                        Case{"styles.css", "text/css; charset=utf-8"}}) {
    // The request's path is itself the table key: "/" and "index.html" give "/index.html".
    SchemeAnswer answer =
        answer_scheme_request(front_end_files(), "app", std::string("/") + c.name, kContentSecurityPolicy);
    EXPECT_EQ(answer.status, 200) << c.name;
    EXPECT_EQ(answer.content_type, c.type) << c.name;
    // The policy is the one header expected here; the content type and the status travel in fields
    // of their own.
    ASSERT_EQ(answer.headers.size(), 1u);
    EXPECT_EQ(answer.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(answer.headers[0].second, kContentSecurityPolicy);
    EXPECT_EQ(answer.body, testing::read_file(std::filesystem::path(LUMETH_FRONT_END_DIR) / c.name)) << c.name;
  }
}

// The path is matched as written: "/" has no default page, capitals count, dot segments are not
// resolved, and "/%69ndex.html" stays unknown although %69 stands for "i". A known path under
// another host, or under an empty one, is refused too.
TEST(SchemeAnswer, AnythingButAKeyOfTheOwnHostIs404WithThePolicy) {
  struct Case {
    const char* host;
    const char* path;
  };
  for (const Case& c : {Case{"app", "/nope.html"}, Case{"app", "/"}, Case{"app", ""}, Case{"app", "/INDEX.html"},
                        Case{"app", "/index.html/"}, Case{"app", "/./index.html"}, Case{"app", "/../index.html"},
                        Case{"app", "/%69ndex.html"}, Case{"app", "index.html"}, Case{"other", "/index.html"},
                        Case{"", "/index.html"}}) {
    SchemeAnswer answer = answer_scheme_request(front_end_files(), c.host, c.path, kContentSecurityPolicy);
    EXPECT_EQ(answer.status, 404) << c.host << c.path;
    // Refusals carry the policy as well, so an answer's headers do not depend on whether the file
    // was found.
    ASSERT_EQ(answer.headers.size(), 1u);
    EXPECT_EQ(answer.headers[0].second, kContentSecurityPolicy);
  }
}

TEST(SchemeAnswer, DamagedEntryIs500RatherThanATruncatedFile) {
  const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // "hello" compressed, announced with the wrong size.
  const std::uint8_t hello[] = {0x0f, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
  // The last member is the size announced for the decompressed file. The same nine bytes therefore
  // answer "hello" when 5 is announced and 500 when 9 is: a stream that decodes well but ends
  // short counts as damaged.
  const EmbeddedFile table[] = {{"/bad.js", garbage, 10}, {"/short.js", hello, 9}, {"/ok.js", hello, 5}};
  // Each span shows the lookup a single entry. The three keys are not in order here, so the
  // outcome must not hang on how a longer table is searched.
  EXPECT_EQ(answer_scheme_request(std::span(table, 1), "app", "/bad.js", "p").status, 500);
  EXPECT_EQ(answer_scheme_request(std::span(table + 1, 1), "app", "/short.js", "p").status, 500);
  SchemeAnswer ok = answer_scheme_request(std::span(table + 2, 1), "app", "/ok.js", "p");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hello");
}

TEST(AppContext, PolicyIsTheExact93Characters) {
  // The length is checked on the constant and the text on the built context, so a change to the
  // policy has to be made in both places here.
  EXPECT_EQ(kContentSecurityPolicy.size(), 93u);
  auto context = build_app_context(front_end_files());
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->content_security_policy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'");
}

TEST(AppContext, HoldsTheIdentityWindowIconsAndFiles) {
  auto context = build_app_context(front_end_files());
  ASSERT_TRUE(context.has_value()) << context.error();
  EXPECT_EQ(context->product_name, "Orvane Lumeth");
  EXPECT_EQ(context->version, "0.2.0");
  EXPECT_EQ(context->identifier, LUMETH_APP_ID);
  EXPECT_EQ(context->package.name, "Orvane Lumeth");
  EXPECT_EQ(context->package.version, (SemanticVersion{0, 2, 0}));
  EXPECT_EQ(context->package.description, "Orvane Lumeth — jumeau opérationnel");
  EXPECT_EQ(context->package.authors, "");
  EXPECT_EQ(context->package.package_name, "orvane-lumeth");
  const WindowConfig& w = context->window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Orvane Lumeth");
  // Compared as one tuple, in the order width, height, least width, least height: the window opens
  // at 1280 by 760 and its least size is 1024 by 680.
  EXPECT_EQ(std::tuple(w.width, w.height, w.min_width, w.min_height), std::tuple(1280, 760, 1024, 680));
  EXPECT_TRUE(w.centred);
  // The page's name is joined to the scheme and host, which makes its path "/index.html", a key of
  // the embedded table, and its address one that is_own_address accepts.
  EXPECT_EQ(page_address(w), "lumeth://app/index.html");
  EXPECT_EQ(context->icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/icon.png", "icons/icon.ico"}));
  EXPECT_EQ(context->window_icon.size(), 4096u);
  // This compares pointers, not contents: the context must refer to the embedded table itself, and
  // front_end_files() must give the same storage at each call.
  EXPECT_EQ(context->files.data(), front_end_files().data());
}

TEST(AppContext, SemanticVersionsAreReadStrictly) {
  EXPECT_EQ(parse_semantic_version("0.2.0"), (SemanticVersion{0, 2, 0}));
  EXPECT_EQ(parse_semantic_version("10.20.30"), (SemanticVersion{10, 20, 30}));
  // Refused in turn: too few or too many parts, a leading zero, a letter, a prefix, an empty part,
  // a trailing space and a sign. The last case has twenty digits, more than 64 bits can hold, and
  // must fail rather than wrap round to some smaller number.
  for (const char* bad : {"", "0.2", "0.2.0.1", "01.2.0", "0.2.x", "v0.2.0", "0..0", "0.2.0 ", "-1.2.0",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
}

TEST(AppContext, OnlyTheOwnOriginIsOwn) {
  // What follows the slash after the host plays no part, so a path with ".." in it is still the
  // program's own.
  for (const char* own : {"lumeth://app/index.html", "lumeth://app/", "lumeth://app/x/../y"}) {
    EXPECT_TRUE(is_own_address(own)) << own;
  }
  for (const char* foreign : {"lumeth://app", "lumeth://apple/", "lumeth://app.evil/", "lumeth://app@evil/",
                              "lumeth://other/index.html", "https://app/index.html", "file:///index.html",
                              "about:blank", "data:text/html,x", ""}) {
    EXPECT_FALSE(is_own_address(foreign)) << foreign;
  }
}

// ---------------------------------------------------------------------------
// The bridge's envelope

TEST(BridgeEnvelope, ReadsTheCallAndKeepsTheArgumentsAsWritten) {
  struct Case {
    const char* message;
    const char* command;
    const char* args;
  };
  for (const Case& c : {
           Case{R"({"key":"k1","cmd":"dossier_status","args":{}})", "dossier_status", "{}"},
           Case{R"({"args":{"b":1,"a":[true,null]},"cmd":"x","key":"k1"})", "x", R"({"b":1,"a":[true,null]})"},
           Case{R"( { "key" : "k1" , "cmd" : "x" , "args" : { "id" : "é\u0000" } } )", "x",
                R"({ "id" : "é\u0000" })"},
           Case{R"({"key":"k1","cmd":"x","args":{"a":1,"a":2}})", "x", R"({"a":1,"a":2})"},
           Case{R"({"key":"k1","cmd":"x","args":null})", "x", "null"},
           Case{R"({"key":"k1","cmd":"x","args":"text"})", "x", R"("text")"},
           Case{R"({"key":"k1","cmd":"","args":1.50})", "", "1.50"},
       }) {
    auto call = read_bridge_call(c.message, "k1");
    ASSERT_TRUE(call.has_value()) << c.message;
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->args_json, c.args);
  }
}

TEST(BridgeEnvelope, DropsAnyMessageThatIsNotTheBridgesCall) {
  // The envelope is closed: exactly three members, each once, with nothing after the closing
  // brace. A repeated member is refused here even when both values agree, whereas repeats inside
  // the arguments are let through.
  for (const char* message : {
           R"({"key":"k2","cmd":"x","args":{}})",             // another key
           R"({"key":"K1","cmd":"x","args":{}})",             // keys are exact
           R"({"cmd":"x","args":{}})",                        // no key
           R"({"key":"k1","args":{}})",                       // no command
           R"({"key":"k1","cmd":"x"})",                       // no arguments
           R"({"key":"k1","cmd":"x","args":{},"more":1})",    // another member
           R"({"key":"k1","key":"k1","cmd":"x","args":{}})",  // a member twice
           R"({"key":"k1","cmd":7,"args":{}})",               // a command that is no text
           R"({"key":"k1","cmd":"x","args":{})",              // not closed
           R"({"key":"k1","cmd":"x","args":{}} {})",          // text after it
           R"(["k1","x",{}])", "", "k1",
       }) {
    EXPECT_FALSE(read_bridge_call(message, "k1").has_value()) << message;
  }
  // Without a key of its own the shell answers nothing.
  EXPECT_FALSE(read_bridge_call(R"({"key":"","cmd":"x","args":{}})", "").has_value());
}

TEST(BridgeEnvelope, RepliesCarryTheAnswerOrTheRefusalString) {
  // An answer is already JSON and goes into the reply as it is; a string given here as "null"
  // becomes the JSON null, not quoted text.
  EXPECT_EQ(write_bridge_reply(std::string(R"({"a":[1,2],"b":null})")), R"({"ok":{"a":[1,2],"b":null}})");
  EXPECT_EQ(write_bridge_reply(std::string("null")), R"({"ok":null})");
  EXPECT_EQ(write_bridge_reply(std::unexpected(std::string("Command nope not found"))),
            R"({"err":"Command nope not found"})");
  // A refusal is plain text, so it is quoted and escaped on the way: the double quotes, the line
  // break and the backslash gain a backslash, while the guillemets and the apostrophe stay as they
  // are.
  EXPECT_EQ(write_bridge_reply(std::unexpected(std::string("« \"x\" »\n\\ d'abord"))),
            R"({"err":"« \"x\" »\n\\ d'abord"})");
}

TEST(BridgeEnvelope, KeysAreFreshHexadecimalText) {
  std::string a = new_bridge_key();
  std::string b = new_bridge_key();
  // 32 lower-case hexadecimal digits make 128 bits, so two equal keys in a row would point to a
  // generator that repeats itself, not to chance.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// ---------------------------------------------------------------------------
// The context thread

TEST(ContextThread, RunsTheBodyOnANamedThreadWithTheStackAskedFor) {
  // The body fills these by reference and they are read once run_on_thread returns, so the call
  // must not return before the body has ended.
  std::size_t stack = 0;
  // Linux limits a thread's name to 16 bytes with its closing zero; "lumeth-context" takes 15.
  char name[16] = {};
  bool other_thread = false;
  pthread_t caller = pthread_self();
  auto ran = run_on_thread(8 * 1024 * 1024, "lumeth-context", [&]() noexcept {
    pthread_attr_t attributes;
    // This reads the attributes of the running thread, so the size checked is the one it really
    // got and not merely the one requested.
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    other_thread = pthread_equal(caller, pthread_self()) == 0;
  });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "lumeth-context");
  EXPECT_TRUE(other_thread);
}

TEST(ContextThread, AThreadThatCannotBeMadeIsReportedAndTheBodyNeverRuns) {
  bool ran_body = false;
  // A stack of 2^62 bytes is beyond any address space a process gets, so creating the thread has
  // to fail. The one is a size_t because shifting a plain int that far would be undefined.
  auto ran = run_on_thread(std::size_t{1} << 62, "too-big", [&]() noexcept { ran_body = true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_FALSE(ran.error().empty());
  EXPECT_FALSE(ran_body);
}

// ---------------------------------------------------------------------------
// The program without a display

// Runs `program` without a display, in an empty home of its own, and checks
// that it ends with status 101, this on standard error, and no file written.
void expect_start_up_failure(const char* program, const std::string& message) {
  std::string home = testing::make_temp_folder();
  auto env = testing::current_environment();
  // Both are removed because GTK can open a window through either X11 or Wayland, and one left
  // from the caller's session would let the program start.
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  env["HOME"] = home;
  // The XDG folders are set as well as HOME, since inherited values would take precedence and send
  // files where the check below does not look.
  env["XDG_DATA_HOME"] = home + "/data";
  env["XDG_CONFIG_HOME"] = home + "/config";
  env["XDG_CACHE_HOME"] = home + "/cache";
  auto child = testing::Child::start({program}, env);
  ASSERT_TRUE(child.has_value()) << child.error();
  auto exit = child->wait(20s);
  ASSERT_TRUE(exit.has_value()) << "the program did not end";
  EXPECT_EQ(exit->status, 101);
  // The whole of standard error is compared, final line break included, so even one extra warning
  // from a library fails the test.
  EXPECT_EQ(exit->err, message);
  // list_tree names folders as well as files, so an empty folder left behind fails this too.
  EXPECT_EQ(testing::list_tree(home), std::vector<std::string>{});
  testing::remove_folder(home);
}

TEST(Program, WithoutADisplayExits101WithTheStartUpErrorAndWritesNothing) {
  expect_start_up_failure(LUMETH_PROGRAM,
                          "erreur au lancement de Orvane Lumeth: impossible d'ouvrir l'affichage graphique\n");
}

// Had the shell been reached, the missing display would have been reported.
TEST(Program, AContextThatCannotBeBuiltExits101BeforeTheShellRuns) {
  // Both start-up failures end with status 101, so it is the text on standard error that tells
  // which of them happened.
  expect_start_up_failure(LUMETH_BAD_IDENTIFIER_PROGRAM,
                          "échec de la création du contexte généré de l'application : "
                          "invalid application identifier: lumeth\n");
}

}  // namespace
}  // namespace lumeth::desktop
