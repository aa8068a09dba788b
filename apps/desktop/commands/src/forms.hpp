#pragma once

// The result types that the command layer builds itself, with their JSON
// forms, and the one conversion of a typed record into a free JSON value.
// Every other answer is written by the writer that lumeth-core has for the
// record or result, so a record's JSON in an answer is the very text stored
// for it in the dossier file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/storage/summary.hpp"

namespace lumeth::desktop {

// The platform the dossier paths are written for.
#if defined(_WIN32)
inline constexpr std::string_view kPlatform = "windows";
#else
inline constexpr std::string_view kPlatform = "linux";
#endif

// What the home screen needs before any dossier is chosen: whether the demo
// exists, whether an exercise is in progress and where (in the open dossier,
// else in the demo), and the open dossier's summary.
struct DossierStatus {
  bool demo_exists = false;
  bool in_progress = false;
  // The open dossier's folder, else the demo folder, as the user reads it.
  std::string path;
  std::string platform = std::string(kPlatform);
  std::optional<storage::DossierSummary> current;
  bool operator==(const DossierStatus&) const = default;
};

// The answer of the audit check: a broken chain is a refusal, never an
// answer, so `ok` is always true.
struct AuditCheck {
  bool ok = true;
  std::uint64_t events = 0;
  bool operator==(const AuditCheck&) const = default;
};

// The Markdown pack as written, with the display text of its file's path.
struct MarkdownExport {
  std::string path;
  std::string markdown;
  bool operator==(const MarkdownExport&) const = default;
};

// The HTML pack as written, with the display text of its file's path.
struct HtmlExport {
  std::string path;
  std::string html;
  bool operator==(const HtmlExport&) const = default;
};

// The act's 17 members as a free object (so written with its keys in byte
// order, from `capability_id` to `verifier_note`), with the values of its
// typed form.
core::JsonValue takeover_act_to_value(const core::TakeoverAct& act);

}  // namespace lumeth::desktop

namespace lumeth::core {

// {"demo_exists":…,"in_progress":…,"path":…,"platform":…,"current":…|null}
template <>
struct JsonCodec<desktop::DossierStatus> {
  static void write(JsonWriter& w, const desktop::DossierStatus& v);
};
// {"ok":…,"events":…}
template <>
struct JsonCodec<desktop::AuditCheck> {
  static void write(JsonWriter& w, const desktop::AuditCheck& v);
};
// {"path":…,"markdown":…}
template <>
struct JsonCodec<desktop::MarkdownExport> {
  static void write(JsonWriter& w, const desktop::MarkdownExport& v);
};
// {"path":…,"html":…}
template <>
struct JsonCodec<desktop::HtmlExport> {
  static void write(JsonWriter& w, const desktop::HtmlExport& v);
};

}  // namespace lumeth::core
