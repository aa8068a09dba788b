#pragma once

// The transmission pack: what the organisation hands to the person who will
// maintain its missions. A preview of its contents, the pack rendered as
// Markdown and as a standalone HTML page, and the scan that keeps anything
// looking like a secret out of it. All of it is pure text building over a
// loaded dossier and the mission sheets and takeover acts stored beside it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/json.hpp"

namespace lumeth::core {

struct Bundle;

// ---------------------------------------------------------------------------
// Preview

struct TransmissionPreview {
  std::string recipient_kind;   // always "mainteneur"
  std::string recipient_label;  // always "Développeur de maintenance"
  // One line per mission on the dashboard, mission sheet, takeover act and
  // exercise run, in that order.
  std::vector<std::string> included;
  std::vector<std::string> excluded;             // the five fixed texts
  std::vector<std::string> secrets_out_of_band;  // the one fixed text
  std::string recall_warning;
  bool readable_without_lumeth = true;
  bool export_available = true;
  bool operator==(const TransmissionPreview&) const = default;
};

// Written as the object {"recipient_kind", "recipient_label", "included",
// "excluded", "secrets_out_of_band", "recall_warning",
// "readable_without_lumeth", "export_available"}.
template <>
struct JsonCodec<TransmissionPreview> {
  static void write(JsonWriter& w, const TransmissionPreview& v);
};
std::string write_transmission_preview_json(const TransmissionPreview& preview);

// The sheets and acts are those stored for the dossier, in storage order.
// Reads the clock once per mission on the dashboard.
TransmissionPreview build_transmission_preview(const Bundle& bundle, const std::vector<MissionSheet>& sheets,
                                               const std::vector<TakeoverAct>& acts);
// The same at a given time (whole seconds since the Unix epoch), used for
// every mission.
TransmissionPreview build_transmission_preview_at(const Bundle& bundle, const std::vector<MissionSheet>& sheets,
                                                  const std::vector<TakeoverAct>& acts, std::int64_t now);

// ---------------------------------------------------------------------------
// Markdown pack

// The file transmission-pack.md. Only the organisation's name is read from
// the dossier; nothing is escaped or trimmed, but a byte that does not begin
// a well-formed UTF-8 sequence is written as U+FFFD.
std::string render_transmission_pack_markdown(const Bundle& bundle, const TransmissionPreview& preview,
                                              const std::vector<MissionSheet>& sheets,
                                              const std::vector<TakeoverAct>& acts);

// ---------------------------------------------------------------------------
// HTML pack

// Replaces "&", "<", ">", the double quote and the apostrophe by their
// entities and each byte that does not begin a well-formed UTF-8 sequence by
// U+FFFD; every other character is copied unchanged.
std::string escape_html(std::string_view text);

// The file transmission-pack.html: one standalone page with its own style
// sheet, no script and nothing loaded from elsewhere. Every text that comes
// from the dossier is escaped. Builds the dashboard overview for its score
// table (and so reads the clock).
std::string render_transmission_pack_html(const Bundle& bundle, const TransmissionPreview& preview,
                                          const std::vector<MissionSheet>& sheets,
                                          const std::vector<TakeoverAct>& acts);
// The same with the score table taken at a given time.
std::string render_transmission_pack_html_at(const Bundle& bundle, const TransmissionPreview& preview,
                                             const std::vector<MissionSheet>& sheets,
                                             const std::vector<TakeoverAct>& acts, std::int64_t now);

// ---------------------------------------------------------------------------
// Secret scan

// The excerpts of the lines of `text` that look like a secret, one per
// flagged line, in line order: the trimmed line's first 48 characters, and
// "…" when it is longer. An empty list means the text may be exported.
std::vector<std::string> scan_secret_lines(std::string_view text);

}  // namespace lumeth::core
