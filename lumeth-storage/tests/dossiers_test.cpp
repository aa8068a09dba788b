// Creating, opening and renaming dossiers, and the refusals of each.

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "dossiers_internal.hpp"
#include "fault_support.hpp"
#include "storage_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// Every file and folder below `root`, relative to it.
std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  // recursive_directory_iterator throws on a missing root. An empty list lets tests ask about
  // folders that should not have been created.
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out.push_back(std::filesystem::relative(e.path(), root).string());
  }
  // The iterator gives entries in no fixed order, so they are sorted before being compared. A
  // folder sorts ahead of its own contents because its path is a prefix of theirs.
  std::sort(out.begin(), out.end());
  return out;
}

struct Dossiers : ::testing::Test {
  // tmp must stay declared before data, whose initializer reads it. The data folder is only a path
  // here and is not created, so tests can check what the storage code makes by itself.
  TempDir tmp;
  std::filesystem::path data = tmp.path() / "Orvane" / "Lumeth";
};

TEST_F(Dossiers, CreatingStoresTheTrimmedNameAndAnswersItsSummary) {
  // The name ends in a no-break space, which an ASCII-only trim would keep. Trimming has to
  // recognise Unicode spaces as well as tabs and blanks.
  auto created = must(create_dossier(data, "  \t Atelier Nord \u00a0"));
  const auto& s = created.summary;
  EXPECT_EQ(s.organization_name, "Atelier Nord");
  EXPECT_EQ(created.handle.dir, data / "dossiers" / s.id);
  EXPECT_EQ(s.path, (data / "dossiers" / s.id).string());
  EXPECT_TRUE(core::parse_id(s.id));
  EXPECT_FALSE(s.is_demo);
  EXPECT_EQ(s.capabilities, 0u);
  EXPECT_FALSE(s.in_progress);
  // A new dossier holds a single audit event, and the summary's updated_at is the time of that
  // event.
  EXPECT_EQ(s.updated_at, query_int(created.handle.conn, "SELECT at FROM audit_events"));

  auto b = must(load_dossier(created.handle));
  // The folder is named by the dossier's id, while the organisation inside has an id of its own.
  // Code that holds one cannot use it in place of the other.
  EXPECT_NE(b.organization.id.str(), s.id);
  EXPECT_EQ(b.organization.creator_role_id, std::nullopt);
  EXPECT_EQ(query_texts(created.handle.conn, "SELECT action || ' ' || scope_json FROM audit_events"),
            std::vector<std::string>{"dossier_create {\"id\":\"" + b.organization.id.str() +
                                     "\",\"kind\":\"organization\",\"name\":\"Atelier Nord\"}"});
}

TEST_F(Dossiers, ABlankNameCreatesNothing) {
  for (const char* name : {"", " \t\n", "\u2003"}) {
    EXPECT_EQ(failure_text(create_dossier(data, name)), "le nom de l'organisation est obligatoire");
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "Orvane"));
}

TEST_F(Dossiers, TwoDossiersShareNoId) {
  auto a = must(create_dossier(data, "A"));
  auto b = must(create_dossier(data, "B"));
  EXPECT_NE(a.summary.id, b.summary.id);
  EXPECT_NE(must(load_dossier(a.handle)).organization.id, must(load_dossier(b.handle)).organization.id);
}

TEST_F(Dossiers, AnOrganisationIsWrittenOnce) {
  auto a = must(create_dossier(data, "A"));
  EXPECT_EQ(failure_text(init_organization(a.handle, "B")), "ce dossier contient déjà une organisation");
  // The name is checked before the existing organisation, so a blank name gives the name message
  // even in a dossier that is already set up.
  EXPECT_EQ(failure_text(init_organization(a.handle, "  ")), "le nom de l'organisation est obligatoire");
}

// Takes the place of init_organization in create_dossier_with and fails without touching the
// handle. The failure thus comes after the dossier's folder and database exist, which is the
// moment the clean-up has to cover.
StorageResult<core::Organization> failing_init(const DossierHandle&, std::string_view) {
  return std::unexpected(StorageError::sqlite("disk I/O error", SQLITE_IOERR));
}

TEST_F(Dossiers, AHalfMadeDossierIsRemovedAgain) {
  auto kept = must(create_dossier(data, "Gardé"));
  auto failed = detail::create_dossier_with(data, "Perdu", &failing_init, nullptr);
  EXPECT_EQ(failure_text(failed), "sqlite : disk I/O error");
  // The dossier made earlier must survive the clean-up, and listing has to work while its handle
  // is still open.
  const auto listed = must(list_dossiers(data));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, kept.summary.id);
  EXPECT_EQ(tree(data / "dossiers").front(), kept.summary.id);
}

TEST_F(Dossiers, HostileOrMalformedIdsAreRefusedAndCreateNothing) {
  // The list covers relative and absolute paths, near misses of the reserved word, the empty text,
  // an id with a slash in it and one that is too long. Only the exact lower-case "demo" is
  // accepted as a name, so "Demo" and "demo " are treated as malformed ids.
  for (const char* id : {"../x", "..", "/tmp/x", "Demo", "DEMO", "demo ", "", "01J7PX8M00000000000000000/",
                         "01J7PX8M0000000000000000011"}) {
    EXPECT_EQ(failure_text(open_dossier(data, id)), std::string("identifiant de dossier invalide : ") + id);
  }
  EXPECT_TRUE(tree(tmp.path()).empty());
}

TEST_F(Dossiers, OpeningAMissingDossierCreatesNothing) {
  const std::string id = core::fixed_id(77).str();
  EXPECT_EQ(failure_text(open_dossier(data, id)), "dossier introuvable : " + id);
  // A folder with a valid id but no database counts as missing too. The tree check after it shows
  // that the refusal put neither a lock file nor a database in it.
  std::filesystem::create_directories(data / "dossiers" / id);
  EXPECT_EQ(failure_text(open_dossier(data, id)), "dossier introuvable : " + id);
  EXPECT_EQ(tree(data / "dossiers"), std::vector<std::string>{id});
}

TEST_F(Dossiers, OpeningByTheLowerCaseIdFindsTheFolderAndKeepsTheText) {
  // Giving up the hold lets the same folder be opened again below, while the created summary and
  // path stay available for comparison.
  auto created = without_hold(must(create_dossier(data, "A")));
  std::string lower = created.summary.id;
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto opened = must(open_dossier(data, lower));
  // The summary repeats the id as the caller wrote it, but the folder is looked up by the
  // canonical upper-case form. On a case-sensitive file system the lower-case text would not find
  // it.
  EXPECT_EQ(opened.summary.id, lower);
  EXPECT_EQ(opened.summary.organization_name, "A");
  EXPECT_EQ(opened.handle.dir, created.handle.dir);
}

TEST_F(Dossiers, TheDemoIsCreatedAndSeededOnFirstOpeningOnly) {
  auto first = without_hold(must(open_dossier(data, "demo")));
  EXPECT_TRUE(std::filesystem::exists(data / "demo" / "dossier.sqlite"));
  EXPECT_EQ(first.summary.id, "demo");
  EXPECT_TRUE(first.summary.is_demo);
  EXPECT_EQ(first.summary.organization_name, "Atelier Corlis");
  EXPECT_EQ(first.summary.capabilities, 6u);
  auto second = must(open_dossier(data, "demo"));
  // Comparing whole summaries includes updated_at, so a second opening must not write anything
  // that moves that time.
  EXPECT_EQ(second.summary, first.summary);
  EXPECT_EQ(query_int(second.handle.conn, "SELECT COUNT(*) FROM audit_events"), 1);
  EXPECT_EQ(failure_text(rename_dossier(second.handle, "Autre nom")),
            "le dossier de démonstration Atelier Corlis ne se renomme pas");
  // The refused rename adds no event. The one that remains comes from the first opening.
  EXPECT_EQ(query_int(second.handle.conn, "SELECT COUNT(*) FROM audit_events"), 1);
}

TEST_F(Dossiers, RenamingStoresTheTrimmedNameWithItsEvent) {
  auto created = must(create_dossier(data, "A"));
  auto org = must(rename_dossier(created.handle, "  Atelier B  "));
  EXPECT_EQ(org.name, "Atelier B");
  EXPECT_EQ(must(load_dossier(created.handle)).organization, org);
  // Ordering by rowid gives the events in the order they were inserted, even if both carry the
  // same time.
  EXPECT_EQ(query_texts(created.handle.conn, "SELECT action FROM audit_events ORDER BY rowid"),
            (std::vector<std::string>{"dossier_create", "dossier_rename"}));
  EXPECT_EQ(failure_text(rename_dossier(created.handle, " ")), "le nom de l'organisation est obligatoire");
  // The chain still counts two events after the blank rename, so a refusal leaves no trace in the
  // audit log.
  EXPECT_EQ(must(verify_audit_chain(created.handle)), 2u);
}

// Another process's hold is a hold of the lock file taken here: the flocks
// of two open files conflict within one process as between two.
TEST_F(Dossiers, ARefusedOpeningLeavesTheHeldDossierUntouched) {
  // The created dossier is a temporary that ends with this statement, and its hold ends with it.
  // Otherwise taking the lock below would fail.
  const auto id = must(create_dossier(data, "A")).summary.id;
  const auto dir = data / "dossiers" / id;
  const auto bytes = [&] {
    std::ifstream in(dir / "dossier.sqlite", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  auto elsewhere = must(DossierLock::take(dir));
  EXPECT_EQ(failure_text(open_dossier(data, id)), kDossierHeldText);
  // In WAL mode, opening the database would normally put -wal and -shm files beside it. Their
  // absence shows that the lock is tried before SQLite touches the file.
  EXPECT_EQ(tree(dir), (std::vector<std::string>{"dossier.lock", "dossier.sqlite"}));
  EXPECT_EQ(bytes(), before);

  // Nor is the demo seeded while another process holds its folder.
  std::filesystem::create_directories(data / "demo");
  auto demo_elsewhere = must(DossierLock::take(data / "demo"));
  EXPECT_EQ(failure_text(open_dossier(data, "demo")), kDossierHeldText);
  EXPECT_EQ(tree(data / "demo"), std::vector<std::string>{"dossier.lock"});
}

TEST_F(Dossiers, ALockFileThatIsNoRegularFileIsRefusedByItsPath) {
  const auto id = must(create_dossier(data, "A")).summary.id;
  const auto lock = data / "dossiers" / id / "dossier.lock";
  // These makers need the path to be free, since create_symlink throws if something is there. They
  // rely on closing a dossier leaving no lock file behind.
  const std::vector<std::pair<const char*, std::function<void()>>> kinds{
      {"a link to the database", [&] { std::filesystem::create_symlink("dossier.sqlite", lock); }},
      {"a dangling link", [&] { std::filesystem::create_symlink("ailleurs", lock); }},
      {"a folder", [&] { std::filesystem::create_directory(lock); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }},
  };
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    make();
    // A plain open of a FIFO can block until another process opens the other end, and following
    // the first link would lock the database itself. The kind of file has to be settled without
    // doing either.
    EXPECT_EQ(failure_text(open_dossier(data, id)), std::string(kUnusableLockFileText) + display_path(lock));
    EXPECT_EQ(failure_text(create_dossier(data, "B")), "<ok>") << "other dossiers open as before";
    // remove deletes a symbolic link rather than its target, so the database survives the first
    // case and the path is free for the next kind.
    std::filesystem::remove(lock);
  }
  EXPECT_EQ(failure_text(open_dossier(data, id)), "<ok>");
}

// What opening the dossier `id` and the demo answers to a user who is not
// root: as "nobody" in a child process when the test runs as root, which
// may write anywhere; otherwise as the test's own user, with the folders'
// write rights taken away for the time of the openings.
std::vector<std::string> openings_without_write_rights(const std::filesystem::path& data, const std::string& id) {
  const auto openings = [&] {
    return std::vector<std::string>{failure_text(open_dossier(data, id)), failure_text(open_dossier(data, "demo"))};
  };
  if (::geteuid() != 0) {
    namespace fs = std::filesystem;
    const auto dirs = {data / "dossiers" / id, data / "demo"};
    for (const auto& dir : dirs) fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    auto answers = openings();
    for (const auto& dir : dirs) fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    return answers;
  }
  constexpr uid_t kNobody = 65534;
  ChildProcess child([&](const ChildIo& io) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      io.fail(std::string("cannot become nobody: ") + std::strerror(errno));
    }
    for (const auto& answer : openings()) io.say(answer);
    return 0;
  });
  return child.drain();
}

// A dossier folder of another owner, or copied without its write rights,
// and one on a medium mounted read-only: the lock file cannot be made, and
// the refusal names it.
TEST_F(Dossiers, AFolderThatCannotBeWrittenIsRefusedByItsLockFilesPath) {
  const auto id = must(create_dossier(data, "A")).summary.id;
  must(open_dossier(data, "demo"));
  const auto dir = data / "dossiers" / id;
  const auto before = tree(data);
  // So that a user other than root reaches the data folder.
  std::filesystem::permissions(tmp.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(openings_without_write_rights(data, id),
            (std::vector<std::string>{std::string(kLockFileNotWritableText) + display_path(dir / "dossier.lock"),
                                      std::string(kLockFileNotWritableText) +
                                          display_path(data / "demo" / "dossier.lock")}));
  EXPECT_EQ(tree(data), before);

  if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "no folder can be mounted read-only here (" << std::strerror(errno) << ")";
  }
  const int remounted =
      ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 ? 0 : errno;
  const std::string on_read_only = failure_text(open_dossier(data, id));
  ::umount2(dir.c_str(), MNT_DETACH);
  ASSERT_EQ(remounted, 0) << std::strerror(remounted);
  EXPECT_EQ(on_read_only, std::string(kLockFileOnReadOnlyMediumText) + display_path(dir / "dossier.lock"));
  EXPECT_EQ(failure_text(open_dossier(data, id)), "<ok>");
}

TEST(UserDataFolder, FollowsTheDataHomeAndFallsBack) {
  TempDir tmp;
  struct Env {
    // Puts one environment variable back when the test ends. The value is copied into a string
    // because the pointer from getenv may not outlive a later setenv, and the optional tells an
    // unset variable from an empty one.
    const char* name;
    std::optional<std::string> saved;
    explicit Env(const char* n) : name(n) {
      if (const char* v = std::getenv(n)) saved = v;
    }
    ~Env() {
      if (saved) ::setenv(name, saved->c_str(), 1);
      else ::unsetenv(name);
    }
  };
  Env xdg("XDG_DATA_HOME"), home("HOME"), tmpdir("TMPDIR");
  ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
  EXPECT_EQ(user_data_dir(), tmp.path() / "Orvane" / "Lumeth");
  EXPECT_EQ(demo_dossier_dir(), tmp.path() / "Orvane" / "Lumeth" / "demo");
  ::setenv("XDG_DATA_HOME", "relatif/ignoré", 1);
  ::setenv("HOME", "/home/quelqu'un", 1);
  // XDG_DATA_HOME holds a relative path here, which the XDG convention says to ignore, so the
  // folder comes from HOME instead.
  EXPECT_EQ(user_data_dir(), std::filesystem::path("/home/quelqu'un/.local/share/Orvane/Lumeth"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  EXPECT_EQ(user_data_dir(), tmp.path() / "Orvane" / "Lumeth");

  // Everything works below the fallback folder, the demo included.
  auto created = without_hold(must(create_user_dossier("Atelier")));
  auto opened = must(open_user_dossier(created.summary.id));
  must(open_user_dossier("demo"));
  auto starter = must(create_user_starter_dossier("TPE"));
  // A dossier lives in Lumeth/dossiers/<id>, so going up two levels gives the data folder.
  EXPECT_EQ(starter.handle.dir.parent_path().parent_path(), tmp.path() / "Orvane" / "Lumeth");
  // The three are "Atelier", the demo and the starter: the demo is listed once it has been opened,
  // although it lives outside the dossiers folder.
  EXPECT_EQ(must(list_user_dossiers()).size(), 3u);
  EXPECT_EQ(opened.handle.dir.parent_path().parent_path(), tmp.path() / "Orvane" / "Lumeth");
}

TEST(DisplayPath, InvalidBytesBecomeReplacementCharacters) {
  // Each invalid byte becomes its own U+FFFD, so two bytes give two characters, while the valid
  // two-byte é passes through unchanged.
  EXPECT_EQ(display_path("/d/\xff\xfe/é"), "/d/\uFFFD\uFFFD/é");
  EXPECT_EQ(display_path("/d/ok"), "/d/ok");
}

}  // namespace
}  // namespace lumeth::storage
