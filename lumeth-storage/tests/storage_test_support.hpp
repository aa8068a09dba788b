#pragma once

// Shared pieces of the storage tests: a temporary data folder removed at the
// end of each test, a fresh dossier with its organisation, and small readers
// of raw rows for checking what a write left in the file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lumeth/core/demo.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/storage/storage.hpp"

namespace lumeth::storage::testing {

// A fresh folder under the system's temporary folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeth-storage-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Unwraps a storage result, failing the test with its display text.
template <class T>
T must(StorageResult<T> result) {
  if (!result) throw std::runtime_error(display_storage_error(result.error()));
  return std::move(*result);
}
inline void must(StorageResult<void> result) {
  if (!result) throw std::runtime_error(display_storage_error(result.error()));
}

// The display text of a failed result, or "<ok>".
template <class T>
std::string failure_text(const StorageResult<T>& result) {
  return result ? std::string("<ok>") : display_storage_error(result.error());
}

// One integer from a query without parameters.
inline std::int64_t query_int(const Connection& conn, Sql sql) {
  auto stmt = must(Statement::prepare(conn, sql));
  if (!must(stmt.step())) throw std::runtime_error("no row");
  return must(stmt.column_int64(0));
}

// Every row's first column as text (NULL as "<null>").
inline std::vector<std::string> query_texts(const Connection& conn, Sql sql) {
  auto stmt = must(Statement::prepare(conn, sql));
  std::vector<std::string> out;
  while (must(stmt.step())) {
    out.push_back(stmt.column_is_null(0) ? "<null>" : must(stmt.column_text(0)));
  }
  return out;
}

// A dossier without the hold that creating or opening it took: the tests of
// what storage writes look at the folder as the database and the exports
// leave it; the hold is tested on its own and with the session.
inline OpenedDossier without_hold(OpenedDossier opened) {
  opened.lock.release();
  return opened;
}

// A new dossier with an organisation, in its own data folder.
struct DossierFixture : ::testing::Test {
  TempDir data;
  OpenedDossier dossier = without_hold(must(create_dossier(data.path(), "Atelier test")));
  const DossierHandle& handle() const { return dossier.handle; }
  const Connection& conn() const { return dossier.handle.conn; }
  core::OrganizationId org_id() const { return must(load_dossier(handle())).organization.id; }
};

}  // namespace lumeth::storage::testing
