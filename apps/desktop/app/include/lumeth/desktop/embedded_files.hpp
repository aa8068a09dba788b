#pragma once

// The front-end files built into the executable. At build time each file is
// compressed with Brotli and written into a table of byte arrays (see
// cmake/embed_files.cmake); at run time a file is decompressed each time it is
// asked for, so the executable carries only the compressed bytes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lumeth::desktop {

struct EmbeddedFile {
  // "/index.html": the path under the application's own origin.
  std::string_view key;
  std::span<const std::uint8_t> brotli;
  // The size of the file before compression.
  std::size_t size = 0;
};

// Entries in byte order of their keys. The arrays live as long as the program.
using EmbeddedTable = std::span<const EmbeddedFile>;

// The three files of the web front end: "/app.js", "/index.html", "/styles.css".
EmbeddedTable front_end_files();

// The 32 x 32 window icon as RGBA bytes, rows from the top (4096 bytes).
std::span<const std::uint8_t> window_icon_rgba();

// The entry with this key, or null.
const EmbeddedFile* find_embedded_file(EmbeddedTable table, std::string_view key);

// The file's bytes. A failure (a damaged entry) carries an English description.
std::expected<std::string, std::string> decompress(const EmbeddedFile& file);

}  // namespace lumeth::desktop
