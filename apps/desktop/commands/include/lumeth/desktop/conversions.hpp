#pragma once

// The three conversions by which every command body turns what it was given
// and what failed into the texts the page receives: an identifier argument
// into an Id, a storage failure and a core failure into their display texts.

#include <expected>
#include <string>
#include <string_view>

#include "lumeth/core/error.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::desktop {

// The canonical upper-case Id, or "identifiant ULID invalide (26 caractères
// attendus) : {text}" with the text exactly as received (never trimmed).
std::expected<core::Id, std::string> parse_id_arg(std::string_view text);

// "sqlite : …", "json : …", "cœur : …", "io : …", or storage's own message.
std::string storage_error_to_string(const storage::StorageError& error);

// The core error's own text, without any prefix.
std::string core_error_to_string(const core::CoreError& error);

}  // namespace lumeth::desktop
