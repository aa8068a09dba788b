#pragma once

// What the home screen shows of a dossier, and the list of every dossier of
// the per-user data folder: the demo first, then the others, the most
// recently changed first.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/json.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

struct DossierSummary {
  // "demo", or the dossier's folder name, exactly as the caller gave it.
  std::string id;
  std::string organization_name;
  // The dossier's folder as the user reads it.
  std::string path;
  bool is_demo = false;
  std::int64_t updated_at = 0;
  std::uint32_t capabilities = 0;
  bool in_progress = false;
  bool operator==(const DossierSummary&) const = default;
};

// Five aggregate queries; reads only. A dossier without organisation row is
// summarised with an empty name.
StorageResult<DossierSummary> read_dossier_summary(const DossierHandle& handle, std::string_view id);
// The demo (when its file exists and reads), then every readable dossier of
// `data_dir/dossiers`, by updated_at then id, both descending. Removes the
// leftovers of killed creations on the way.
StorageResult<std::vector<DossierSummary>> list_dossiers(const std::filesystem::path& data_dir);
// list_dossiers of user_data_dir.
StorageResult<std::vector<DossierSummary>> list_user_dossiers();

}  // namespace lumeth::storage

namespace lumeth::core {
// {"id", "organization_name", "path", "is_demo", "updated_at", "capabilities", "in_progress"}
template <>
struct JsonCodec<storage::DossierSummary> {
  static void write(JsonWriter& w, const storage::DossierSummary& v);
};
}  // namespace lumeth::core

namespace lumeth::storage {
inline std::string write_dossier_summary_json(const DossierSummary& summary) { return core::write_json(summary); }
}  // namespace lumeth::storage
