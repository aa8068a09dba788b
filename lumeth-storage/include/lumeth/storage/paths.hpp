#pragma once

// Where dossier files live: one per-user data folder, the demo dossier in
// `demo`, every other dossier in `dossiers/<id>`, each holding its
// `dossier.sqlite`. Nothing here creates a folder.

#include <filesystem>
#include <string>

namespace lumeth::storage {

inline constexpr const char* kDatabaseFileName = "dossier.sqlite";
inline constexpr const char* kDemoFolderName = "demo";
inline constexpr const char* kDossiersFolderName = "dossiers";

// The per-user data folder: `$XDG_DATA_HOME` when it is set and absolute,
// else `~/.local/share`, else the temporary folder; then `Orvane/Lumeth`.
// Never fails.
std::filesystem::path user_data_dir();
// `user_data_dir` / `demo`.
std::filesystem::path demo_dossier_dir();

// A path as the user reads it: its native text, with every byte sequence that
// is not valid UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Whether the file system gives metadata for the path; any failure to read it
// counts as absent.
bool path_exists(const std::filesystem::path& path);

}  // namespace lumeth::storage
