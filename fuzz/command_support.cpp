// The helpers of command_support.hpp.

#include "command_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_support.hpp"
#include "lumeth/core/text.hpp"
#include "lumeth/desktop/dispatch.hpp"
#include "lumeth/storage/paths.hpp"

namespace lumeth::fuzz {

namespace {

// Removes its folder, with what it holds, at the end of the process.
struct RemovedAtExit {
  std::filesystem::path path;
  ~RemovedAtExit() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

std::filesystem::path make_data_home(std::string_view prefix) {
  std::filesystem::path root = "/dev/shm";
  std::error_code ec;
  // The write check matters as much as the existence check: a /dev/shm that this process cannot
  // write to falls back to the temporary folder.
  if (!std::filesystem::is_directory(root, ec) || ::access(root.c_str(), W_OK) != 0) {
    root = std::filesystem::temp_directory_path();
  }
  // The path is made absolute because a relative data home would not be taken. mkdtemp then
  // replaces the six X in place, so from here on `pattern` is the name of the real folder.
  std::string pattern = (std::filesystem::absolute(root, ec) / (std::string(prefix) + "-XXXXXX")).string();
  require(!ec && ::mkdtemp(pattern.data()) != nullptr, "no scratch data folder", pattern);
  // Static, so that the folder outlives this call and goes at exit. It is initialised on the first
  // call only, which is why the function is called once per process.
  static const RemovedAtExit scratch{pattern};
  require(::setenv("XDG_DATA_HOME", pattern.c_str(), 1) == 0, "XDG_DATA_HOME is not set");
  // Every input empties the data folder: it must be the scratch one, never
  // the user's own (a data home that is not absolute is not taken).
  auto data = storage::user_data_dir();
  // A data folder inside the scratch one gives a path without a leading "..". From /dev/shm/p-1,
  // the folder /home/u/data gives ../../../home/u/data and is refused. The result is empty when no
  // relative path can be formed.
  const auto inside = data.lexically_relative(pattern);
  require(!inside.empty() && *inside.begin() != "..", "the data folder is not the scratch one", data.string());
  return data;
}

Files read_files(const std::filesystem::path& dir) {
  Files out;
  std::error_code ec;
  // A folder that does not exist yet counts as one without files.
  if (!std::filesystem::is_directory(dir, ec)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().lexically_relative(dir)].assign(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>());
  }
  return out;
}

void write_files(const std::filesystem::path& dir, const Files& files) {
  std::error_code ec;
  // This removes the folder itself too; a missing folder is no error. With no files to write, it
  // is not made again.
  std::filesystem::remove_all(dir, ec);
  require(!ec, "the data folder is not emptied", ec.message());
  for (const auto& [name, bytes] : files) {
    const auto path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(out.good(), "a kept file is not written back", path.string());
  }
}

std::string require_answer(std::string_view name, std::string_view args, std::string_view what) {
  auto answer = desktop::route(name, args);
  // The next line reads the answer without a check, so it relies on `fail` not returning.
  if (!answer) fail(what, std::string(name) + " " + std::string(args) + " is refused: " + answer.error());
  return std::move(*answer);
}

bool is_clear_refusal(std::string_view text) {
  if (core::is_blank(text) || !core::is_valid_utf8(text)) return false;
  if (text.starts_with("erreur interne") || text == "verrou du dossier empoisonné") return false;
  for (std::string_view prefix : {"sqlite : ", "json : ", "cœur : ", "io : "}) {
    // The first prefix that matches decides: "io : disque plein" is clear, "io : " followed by
    // blanks is not. A text without a prefix is accepted below.
    if (text.starts_with(prefix)) return !core::is_blank(text.substr(prefix.size()));
  }
  return true;
}

void require_clear_refusal(std::string_view text, std::string_view what) {
  // The refused text may be the one that is not valid UTF-8, so it is repaired before it goes into
  // the message.
  require(is_clear_refusal(text), what, "an unclear refusal: \"" + core::to_valid_utf8(text) + "\"");
}

std::optional<std::vector<std::string>> first_column(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  std::vector<std::string> out;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    // The length is asked after the text, since it then counts the bytes of that UTF-8 text; using
    // it keeps a NUL inside the value.
    out.push_back(text ? std::string(reinterpret_cast<const char*>(text),
                                     static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)))
                       : std::string("<null>"));
  }
  sqlite3_finalize(stmt);
  // An error in the middle of the rows discards those already read, so a partial column is never
  // taken for a full one.
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

// Ids are added to those already in `ids`, and one found in an earlier answer is not added again,
// so a caller can gather over several calls.
void collect_ids(std::string_view answer, std::vector<std::string>& ids) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  constexpr std::size_t kLength = 26;
  std::size_t at = 0;
  while ((at = answer.find('"', at)) != std::string_view::npos) {
    const std::size_t start = at + 1;
    const std::size_t end = answer.find('"', start);
    if (end == std::string_view::npos) return;
    const std::string_view text = answer.substr(start, end - start);
    if (text.size() == kLength && text.find_first_not_of(kAlphabet) == std::string_view::npos &&
        std::find(ids.begin(), ids.end(), text) == ids.end()) {
      ids.emplace_back(text);
    }
    // Goes past the closing quote, which would otherwise be taken as the opening of the next
    // string.
    at = end + 1;
  }
}

}  // namespace lumeth::fuzz
