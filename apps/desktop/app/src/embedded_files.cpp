// Lookup and decompression of the embedded front-end files. The table is in
// key order, so a lookup is a binary search; decompression is one call of the
// Brotli decoder into a buffer of the size recorded at build time, and any
// other outcome (a damaged stream, a size that differs) is a failure rather
// than a truncated page.

#include "lumeth/desktop/embedded_files.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace lumeth::desktop {

const EmbeddedFile* find_embedded_file(EmbeddedTable table, std::string_view key) {
  auto it = std::ranges::lower_bound(table, key, {}, &EmbeddedFile::key);
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  // The decoder writes at most `decoded` bytes and reports an error when the
  // stream would need more.
  auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::unexpected("the embedded file " + std::string(file.key) + " is damaged");
  }
  if (decoded != file.size) {
    return std::unexpected("the embedded file " + std::string(file.key) + " has " +
                           std::to_string(decoded) + " bytes instead of " + std::to_string(file.size));
  }
  return out;
}

}  // namespace lumeth::desktop
