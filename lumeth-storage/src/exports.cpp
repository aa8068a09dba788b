// Transmission exports. The files are written first, each one whole or not at
// all (temporary file, fsync, rename, then fsync of the folder so the rename
// itself survives a crash); then one transaction records the export in the
// audit chain. A refusal by the secret scan writes nothing at all.
//
// A process killed between the creation of a temporary file and its rename
// leaves that hidden file beside the export. Each export of the dossier
// first removes those of its own files: a name that is exactly ".", an
// export file's name, ".tmp-" and an identifier as new_id writes it. Any
// other file of the folder is left alone. Another process may be exporting
// the same dossier at that moment, so a writer holds an advisory lock on its
// temporary file from just after its creation until it has been renamed, and
// only a file whose lock can be taken is removed; the lock dies with its
// process, even under kill -9. A temporary file removed in the instant
// between its creation and its lock fails the rename, and the write is made
// again under a new name.

#include "lumeth/storage/exports.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/sheets_and_acts.hpp"
#include "file_ops.hpp"

namespace lumeth::storage {

namespace {

using detail::Fd;
using detail::sync_folder;

StorageResult<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(detail::io_error(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

struct Gathered {
  core::Bundle bundle;
  std::vector<core::MissionSheet> sheets;
  std::vector<core::TakeoverAct> acts;
  core::TransmissionPreview preview;
};

StorageResult<Gathered> gather(const DossierHandle& handle) {
  Gathered g;
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  g.bundle = std::move(*bundle);
  auto sheets = all_mission_sheets(handle);
  if (!sheets) return std::unexpected(sheets.error());
  g.sheets = std::move(*sheets);
  auto acts = all_takeover_acts(handle);
  if (!acts) return std::unexpected(acts.error());
  g.acts = std::move(*acts);
  g.preview = core::build_transmission_preview(g.bundle, g.sheets, g.acts);
  return g;
}

constexpr std::string_view kTemporaryMark = ".tmp-";

// Whether `name` is one of the temporary files write_file_replacing makes for
// an export file.
bool is_export_temporary(std::string_view name) {
  for (const std::string_view file : {kPackMarkdownFile, kActMarkdownFile, kPackHtmlFile}) {
    const std::size_t prefix = 1 + file.size() + kTemporaryMark.size();
    if (name.size() <= prefix || name[0] != '.' || name.substr(1, file.size()) != file ||
        name.substr(1 + file.size(), kTemporaryMark.size()) != kTemporaryMark) {
      continue;
    }
    const std::string_view id = name.substr(prefix);
    const auto parsed = core::parse_id(id);
    return parsed && parsed->str() == id;
  }
  return false;
}

// Removes what killed exports left in the folder: our temporary files that
// are regular files and whose writer no longer holds their lock. A file that
// cannot be removed stays; the export goes on.
void remove_export_leftovers(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(dir, ec);
  if (ec) return;
  std::vector<std::filesystem::path> candidates;
  for (const auto& entry : entries) {
    if (is_export_temporary(entry.path().filename().native())) candidates.push_back(entry.path());
  }
  for (const auto& path : candidates) {
    // Looked at before it is opened, and opened without waiting, so that a
    // FIFO of that name can never hold the export; opened for writing, as a
    // lock on a network file system needs.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    int err = 0;
    Fd file{detail::open_locked(path, /*create=*/false, err)};
    if (file.fd < 0 || !detail::same_file(file.fd, path)) continue;
    ::unlink(path.c_str());
  }
}

StorageResult<void> refuse_secrets(std::string_view markdown) {
  const auto lines = core::scan_secret_lines(markdown);
  if (lines.empty()) return {};
  return std::unexpected(StorageError::msg("export refusé : " + std::to_string(lines.size()) +
                                           " ligne(s) du pack ressemblent à un secret. Retirez-les des notes avant "
                                           "de réexporter. Premier cas : « " +
                                           lines.front() + " »"));
}

StorageResult<void> record_export(const DossierHandle& handle, const core::Bundle& bundle, std::string_view action,
                                  std::string_view text, std::string_view file, std::string_view kind) {
  core::JsonValue scope = core::JsonValue::object();
  scope["content_hash"] = core::content_hash_str(text);
  scope["file"] = std::string(file);
  scope["kind"] = std::string(kind);
  return in_transaction(handle.conn, [&]() -> StorageResult<void> {
    auto appended = append_audit_event(handle.conn, bundle.organization.id.str(), action, scope);
    if (!appended) return std::unexpected(appended.error());
    return {};
  });
}

}  // namespace

namespace {

// One write through a temporary file; `lost` tells that the rename found
// the temporary file gone (removed as a leftover before its lock was taken).
StorageResult<void> replace_once(const std::filesystem::path& dir, const std::filesystem::path& path,
                                 std::string_view text, bool& lost) {
  // An export is an ordinary file of the user: created with the usual mode,
  // which the user's umask narrows, under a name no other writer uses.
  Fd tmp;
  std::filesystem::path tmp_path;
  for (int attempt = 0; tmp.fd < 0; ++attempt) {
    tmp_path = dir / ("." + path.filename().native() + std::string(kTemporaryMark) + core::new_id().str());
    tmp.fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (tmp.fd < 0 && (errno != EEXIST || attempt == 8)) return std::unexpected(detail::io_error(errno));
  }
  // The lock belongs to the open file, which `held` keeps open until the
  // rename is done, after the checked close of `tmp`.
  Fd held;
  auto fail = [&](StorageError error) -> StorageResult<void> {
    ::close(tmp.release());
    std::error_code ec;
    if (!lost) std::filesystem::remove(tmp_path, ec);
    return std::unexpected(std::move(error));
  };
  if (::flock(tmp.fd, LOCK_EX) != 0) return fail(detail::io_error(errno));
  held.fd = ::dup(tmp.fd);
  if (held.fd < 0) return fail(detail::io_error(errno));
  if (auto w = write_all(tmp.fd, text); !w) return fail(w.error());
  if (::fsync(tmp.fd) != 0) return fail(detail::io_error(errno));
  if (::close(tmp.release()) != 0) return fail(detail::io_error(errno));
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::error_code ec;
    lost = err == ENOENT && !std::filesystem::exists(tmp_path, ec) && std::filesystem::is_directory(dir, ec);
    return fail(detail::io_error(err));
  }
  sync_folder(dir);
  return {};
}

}  // namespace

StorageResult<void> write_file_replacing(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  for (int attempt = 0;; ++attempt) {
    bool lost = false;
    auto written = replace_once(dir, path, text, lost);
    if (written || !lost || attempt == 4) return written;
  }
}

StorageResult<core::TransmissionPreview> preview_transmission(const DossierHandle& handle) {
  auto g = gather(handle);
  if (!g) return std::unexpected(g.error());
  return std::move(g->preview);
}

StorageResult<ExportedPack> export_transmission_markdown(const DossierHandle& handle) {
  auto g = gather(handle);
  if (!g) return std::unexpected(g.error());
  std::string markdown = core::render_transmission_pack_markdown(g->bundle, g->preview, g->sheets, g->acts);
  if (auto s = refuse_secrets(markdown); !s) return std::unexpected(s.error());

  remove_export_leftovers(handle.dir);
  const auto path = handle.dir / kPackMarkdownFile;
  if (auto w = write_file_replacing(path, markdown); !w) return std::unexpected(w.error());
  if (!g->acts.empty()) {
    if (auto w = write_file_replacing(handle.dir / kActMarkdownFile, g->acts.back().markdown); !w) {
      return std::unexpected(w.error());
    }
  }
  if (auto r = record_export(handle, g->bundle, "transmission_export", markdown, kPackMarkdownFile, "pack"); !r) {
    return std::unexpected(r.error());
  }
  return ExportedPack{path, std::move(markdown)};
}

StorageResult<ExportedPack> export_transmission_html(const DossierHandle& handle) {
  auto g = gather(handle);
  if (!g) return std::unexpected(g.error());
  const std::string markdown = core::render_transmission_pack_markdown(g->bundle, g->preview, g->sheets, g->acts);
  if (auto s = refuse_secrets(markdown); !s) return std::unexpected(s.error());

  std::string html = core::render_transmission_pack_html(g->bundle, g->preview, g->sheets, g->acts);
  remove_export_leftovers(handle.dir);
  const auto path = handle.dir / kPackHtmlFile;
  if (auto w = write_file_replacing(path, html); !w) return std::unexpected(w.error());
  if (auto r = record_export(handle, g->bundle, "transmission_export_html", html, kPackHtmlFile, "pack_html"); !r) {
    return std::unexpected(r.error());
  }
  return ExportedPack{path, std::move(html)};
}

}  // namespace lumeth::storage
