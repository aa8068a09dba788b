#pragma once

// The result types that the command layer builds itself, with their JSON
// forms, and the one conversion of a typed record into a free JSON value.
// Every other answer is written by the writer that lumeth-core has for the
// record or result, so a record's JSON in an answer is the very text stored
// for it in the dossier file.

#include <cstdint>
#include <string>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/json.hpp"

namespace lumeth::desktop {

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
