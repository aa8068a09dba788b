// Identifier arguments and failures as the page sees them. A core failure
// raised by a body keeps its bare text; the same failure raised inside
// storage arrives as a StorageError and so carries storage's "cœur : "
// prefix: the two roads are kept apart on purpose.

#include "lumeth/desktop/conversions.hpp"

namespace lumeth::desktop {

std::expected<core::Id, std::string> parse_id_arg(std::string_view text) {
  auto id = core::parse_id(text);
  if (!id) return std::unexpected(core_error_to_string(id.error()));
  return std::move(*id);
}

std::string storage_error_to_string(const storage::StorageError& error) {
  return storage::display_storage_error(error);
}

std::string core_error_to_string(const core::CoreError& error) { return core::format_core_error(error); }

}  // namespace lumeth::desktop
