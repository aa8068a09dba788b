#pragma once

// What the fuzz targets of the command layer share: a data folder of their
// own for the whole process, the files it holds kept and put back between
// inputs, calls through `route` that must succeed, and the check that a
// refusal is a text the user can read.
//
// The command layer finds the data folder through XDG_DATA_HOME, as the
// application does, and keeps one open dossier for the whole process; so the
// folder is made once, on a tmpfs when there is one, and every input starts
// by closing the session and putting back the files the target kept.

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeth::fuzz {

// Makes a fresh folder, sets it as XDG_DATA_HOME and answers the data folder
// the command layer uses in it. Call once per process. The folder is removed
// when the process exits normally, as the replay does; libFuzzer ends
// without running exit handlers, so after a fuzzing run it stays behind in
// /dev/shm or the temporary folder, named by `prefix`.
std::filesystem::path make_data_home(std::string_view prefix);

// Every regular file under a folder, by its path relative to the folder.
using Files = std::map<std::filesystem::path, std::string>;
Files read_files(const std::filesystem::path& dir);
// Empties the folder and writes the files into it.
void write_files(const std::filesystem::path& dir, const Files& files);

// The answer of a call that must succeed; a refusal stops the run.
std::string require_answer(std::string_view name, std::string_view args, std::string_view what);

// Whether a refusal is a clear text: not blank, valid UTF-8, not the
// internal failure or the unusable lock of the session, and, when it passes
// on a failure behind one of storage's prefixes ("sqlite : " …), with the
// words of that failure after the prefix.
bool is_clear_refusal(std::string_view text);
void require_clear_refusal(std::string_view text, std::string_view what);

// The first column of every row of a query, as text ("<null>" for NULL);
// none when the query fails.
std::optional<std::vector<std::string>> first_column(sqlite3* db, const std::string& sql);

// The texts of the ULIDs an answer holds, in order of first appearance:
// every JSON string of 26 characters of the ULID alphabet.
void collect_ids(std::string_view answer, std::vector<std::string>& ids);

}  // namespace lumeth::fuzz
