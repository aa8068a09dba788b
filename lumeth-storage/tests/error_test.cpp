/*
 * Checks, through a table of one error per kind, that the displayed text is the kind's prefix
 * followed by the cause as given.
 */
#include <gtest/gtest.h>

#include "lumeth/storage/error.hpp"

namespace lumeth::storage {
namespace {

TEST(StorageErrorDisplay, EachKindShowsItsPrefixAndTheCauseUnchanged) {
  struct Case {
    StorageError error;
    std::string text;
  };
  // The SQLite result code 5 does not appear in the text, a core error keeps its own full message
  // behind the prefix, and a plain message has no prefix.
  const Case cases[] = {
      {StorageError::sqlite("database is locked", 5), "sqlite : database is locked"},
      {StorageError::json("missing field `name` at line 1 column 2"), "json : missing field `name` at line 1 column 2"},
      {StorageError::core(core::CoreError::invalid_id("x")),
       "c\u0153ur : identifiant ULID invalide (26 caract\u00e8res attendus) : x"},
      {StorageError::io("No space left on device"), "io : No space left on device"},
      {StorageError::msg("aucune organisation dans le dossier"), "aucune organisation dans le dossier"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_storage_error(c.error), c.text);
}

}  // namespace
}  // namespace lumeth::storage
