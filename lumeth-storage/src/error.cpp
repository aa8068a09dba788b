// Display texts of storage failures: the prefix names who failed, the rest is
// that party's own wording.

#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

namespace {

struct Display {
  std::string operator()(const StorageError::Sqlite& e) const { return "sqlite : " + e.message; }
  std::string operator()(const StorageError::Json& e) const { return "json : " + e.message; }
  std::string operator()(const StorageError::Core& e) const { return "c\u0153ur : " + core::format_core_error(e.error); }
  std::string operator()(const StorageError::Io& e) const { return "io : " + e.message; }
  std::string operator()(const StorageError::Msg& e) const { return e.text; }
};

}  // namespace

std::string display_storage_error(const StorageError& error) { return std::visit(Display{}, error.value); }

}  // namespace lumeth::storage
