#pragma once

// The transmission pack of the open dossier: its preview, and its export as
// files in the dossier's folder, refused while a line looks like a secret.

#include <filesystem>
#include <string>

#include "lumeth/core/pack.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

inline constexpr const char* kPackMarkdownFile = "transmission-pack.md";
inline constexpr const char* kActMarkdownFile = "acte-de-reprise.md";
inline constexpr const char* kPackHtmlFile = "transmission-pack.html";

// What an export wrote: the pack file's path and its text.
struct ExportedPack {
  std::filesystem::path path;
  std::string text;
};

// Writes nothing.
StorageResult<core::TransmissionPreview> preview_transmission(const DossierHandle& handle);
// `transmission-pack.md`, and `acte-de-reprise.md` (the act with the highest
// number) when the dossier holds an act; then the audit event
// "transmission_export".
StorageResult<ExportedPack> export_transmission_markdown(const DossierHandle& handle);
// `transmission-pack.html`; then "transmission_export_html". The Markdown pack
// is what the secret scan reads.
StorageResult<ExportedPack> export_transmission_html(const DossierHandle& handle);

// Replaces `path` with `text` so that a crash or a full disk never leaves a
// truncated file in place of the previous one: the text goes to a temporary
// file in the same folder, is flushed to disk, then renamed over `path`.
StorageResult<void> write_file_replacing(const std::filesystem::path& path, std::string_view text);

}  // namespace lumeth::storage
