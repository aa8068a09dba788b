// A full disk. Three ways to fill it, from the closest to the file to the
// closest to the machine:
//
// - `PRAGMA max_page_count` caps the database file of the connection: every
//   writer fails when its rows need pages beyond the cap;
// - a file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write
//   fails instead of the process) stops an export file part-way, on any
//   machine;
// - a small tmpfs, filled to the last byte, when the machine lets the test
//   mount one (root here; CI may refuse, and the test then says it skipped):
//   the export file and the database's write-ahead journal meet a real
//   "no space left on device".
//
// In each case the failure carries its own words, nothing of the change
// stays (no row, no audit event, no torn export file), and the same
// connection writes again once there is room. A first opening of the demo
// that cannot write its file leaves no file behind, and the list still shows
// the user's own dossiers.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "edit_test_support.hpp"
#include "fault_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// A Markdown text of about `bytes` bytes, with nothing that looks like a secret.
std::string long_procedure(std::size_t bytes) {
  std::string text = "# Procédure détaillée\n\n";
  for (int step = 1; text.size() < bytes; ++step) {
    text += "Étape " + std::to_string(step) + " : ranger le classeur à sa place et noter la date.\n";
  }
  return text;
}

core::MissionSheet sheet_of(const DossierHandle& h, std::string markdown) {
  const auto b = must(load_dossier(h));
  core::MissionSheet s;
  s.id = core::new_id();
  s.organization_id = b.organization.id;
  s.capability_id = core::fixed_id(20);
  s.version = must(next_sheet_version(h, s.capability_id));
  s.title = "Fiche";
  s.markdown = std::move(markdown);
  s.content_hash = core::content_hash_str(s.markdown);
  s.created_at = core::now_secs();
  return s;
}

std::vector<std::string> temporary_files(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const auto name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) out.push_back(name);
  }
  return out;
}

// ---------------------------------------------------------------------------
// The database capped by max_page_count

struct CappedDatabase : DemoFixture {
  // Caps the file a few pages above its size: room for a small change, none
  // for a large one. (A pragma takes no parameter, hence the text.)
  void cap() {
    const auto pages = query_int(conn(), "PRAGMA page_count");
    const std::string sql = "PRAGMA max_page_count = " + std::to_string(pages + 4);
    ASSERT_EQ(sqlite3_exec(conn().get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(query_int(conn(), "PRAGMA max_page_count"), pages + 4);
  }
};

TEST_F(CappedDatabase, EveryWriterFailsWholeAndTheConnectionWritesAgain) {
  const std::string big = long_procedure(512 * 1024);
  auto session = *core::draft_exercise_for_capability(bundle().organization.id,
                                                      *core::find_capability(bundle(), demo_id(20)), {});
  core::append_exercise_event(session, core::EventLane::Verifier, core::JsonValue(big));
  core::TakeoverAct act;
  act.id = core::new_id();
  act.organization_id = bundle().organization.id;
  act.capability_id = demo_id(20);
  act.run_id = core::new_id();
  act.number = 1;
  act.markdown = big;
  act.content_hash = core::content_hash_str(big);
  const auto sheet = sheet_of(handle(), big);
  auto mission = mission_input("Mission au long résultat");
  mission.expected_result = big;

  const std::vector<std::pair<const char*, std::function<std::string()>>> writers{
      {"document", [&] { return failure_text(upsert_document(handle(), document_input("Classeur", big))); }},
      {"mission", [&] { return failure_text(upsert_capability(handle(), mission)); }},
      {"proof", [&] { return failure_text(declare_proof(handle(), demo_id(7), "observed", big)); }},
      {"exercise", [&] { return failure_text(save_exercise(handle(), session)); }},
      {"sheet", [&] { return failure_text(insert_mission_sheet(handle(), sheet)); }},
      {"act", [&] { return failure_text(insert_takeover_act(handle(), act)); }},
  };
  cap();
  const auto before = dossier_snapshot(conn());
  for (const auto& [what, write] : writers) {
    SCOPED_TRACE(what);
    EXPECT_EQ(write(), "sqlite : database or disk is full");
    EXPECT_EQ(dossier_snapshot(conn()), before);
    EXPECT_TRUE(conn().autocommit());
  }
  // A small edit still fits under the cap, on the same connection.
  EXPECT_EQ(failure_text(upsert_document(handle(), document_input("Fiche courte", "tiroir"))), "<ok>");
  EXPECT_EQ(must(verify_audit_chain(handle())), before.at("audit_events").size() + 1);
  EXPECT_EQ(query_texts(conn(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// ---------------------------------------------------------------------------
// Exports stopped part-way

// Lowers the soft file size limit of the process for its lifetime, with
// SIGXFSZ ignored, so that a write past the limit fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

struct Export {
  const char* what;
  const char* file;
  std::function<StorageResult<ExportedPack>(const DossierHandle&)> run;
};

const Export kExports[] = {
    {"Markdown", kPackMarkdownFile, [](const DossierHandle& h) { return export_transmission_markdown(h); }},
    {"HTML", kPackHtmlFile, [](const DossierHandle& h) { return export_transmission_html(h); }},
};

// Exports once, changes the dossier so that the next pack differs, and runs
// `fill` around the next export, which must fail with `expected` and leave
// the first pack whole, no temporary file and no audit event; the export
// after `fill` has ended must succeed.
void export_on_a_full_disk(const DossierHandle& h, const std::function<void(const std::function<void()>&)>& fill,
                           const std::string& expected) {
  must(insert_mission_sheet(h, sheet_of(h, long_procedure(200 * 1024))));
  for (const auto& e : kExports) {
    SCOPED_TRACE(e.what);
    const auto first = must(e.run(h));
    must(insert_mission_sheet(h, sheet_of(h, std::string("# Fiche suivante ") + e.what + "\n")));
    const auto events = must(verify_audit_chain(h));
    fill([&] { EXPECT_EQ(failure_text(e.run(h)), expected); });
    EXPECT_EQ(read_file(h.dir / e.file), first.text);
    EXPECT_EQ(temporary_files(h.dir), std::vector<std::string>{});
    EXPECT_EQ(must(verify_audit_chain(h)), events);
    const auto again = must(e.run(h));
    EXPECT_NE(again.text, first.text);
    EXPECT_EQ(read_file(h.dir / e.file), again.text);
  }
}

struct FileSizeLimited : DemoFixture {};

TEST_F(FileSizeLimited, AnExportStoppedPartWayLeavesThePreviousPackWhole) {
  export_on_a_full_disk(
      handle(),
      [](const std::function<void()>& export_now) {
        FileSizeLimit limit(64 * 1024);
        export_now();
      },
      "io : " + std::generic_category().message(EFBIG));
}

TEST(FullTmpfs, AnEditAndAnExportFailWholeAndWorkOnceThereIsRoom) {
  SmallDisk disk(8 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why() << ")";
  auto opened = must(create_dossier(disk.path(), "Atelier à l'étroit"));
  const DossierHandle& h = opened.handle;

  // An edit whose rows do not fit in the journal: refused at its commit.
  must(upsert_document(h, document_input("Premier classeur", "armoire")));
  const auto before = dossier_snapshot(h.conn);
  disk.fill();
  EXPECT_EQ(failure_text(upsert_document(h, document_input("Classeur", long_procedure(512 * 1024)))),
            "sqlite : database or disk is full");
  EXPECT_TRUE(h.conn.autocommit());
  disk.empty();
  EXPECT_EQ(dossier_snapshot(h.conn), before);
  EXPECT_EQ(failure_text(upsert_document(h, document_input("Classeur", "tiroir"))), "<ok>");

  export_on_a_full_disk(
      h,
      [&](const std::function<void()>& export_now) {
        disk.fill();
        export_now();
        disk.empty();
      },
      "io : " + std::generic_category().message(ENOSPC));
  EXPECT_EQ(query_texts(h.conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// ---------------------------------------------------------------------------
// The demo's first opening on a full disk

// Opens the demo with `room` in place (a full disk, a file size limit) and
// checks what that left: the demo whole, or no demo file at all; either way
// the list answers the user's dossier, and once there is room the demo opens
// seeded.
void demo_on_a_full_disk(const std::filesystem::path& data, const std::function<std::string()>& open_with_no_room) {
  const auto user = must(create_dossier(data, "Atelier de l'usager")).summary.id;
  const auto demo = data / kDemoFolderName;
  const std::string failure = open_with_no_room();
  const auto listed = [&] {
    std::vector<std::string> ids;
    for (const auto& s : must(list_dossiers(data))) ids.push_back(s.id + "|" + s.organization_name);
    return ids;
  };
  if (failure == "<ok>") {
    EXPECT_EQ(listed(), (std::vector<std::string>{"demo|Atelier Corlis", user + "|Atelier de l'usager"}));
  } else {
    EXPECT_TRUE(failure.starts_with("sqlite : ") || failure.starts_with("io : ")) << failure;
    EXPECT_FALSE(std::filesystem::exists(demo) && !std::filesystem::is_empty(demo)) << "the demo folder keeps files";
    EXPECT_EQ(listed(), std::vector<std::string>{user + "|Atelier de l'usager"});
  }
  auto opened = must(open_dossier(data, "demo"));
  EXPECT_EQ(opened.summary.organization_name, "Atelier Corlis");
  EXPECT_EQ(must(verify_audit_chain(opened.handle)), 1u);
}

TEST(FileSizeLimitedDemo, AFirstOpeningThatCannotWriteLeavesNoDemoFile) {
  for (const rlim_t limit : {0, 4096, 32 * 1024, 128 * 1024, 64 * 1024 * 1024}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    TempDir data;
    demo_on_a_full_disk(data.path(), [&] {
      FileSizeLimit capped(limit);
      return failure_text(open_dossier(data.path(), "demo"));
    });
  }
}

TEST(FullTmpfs, ADemoOpenedOnAFullDiskLeavesNoDemoFileAndHidesNoDossier) {
  for (const std::size_t room : {std::size_t{0}, std::size_t{16 * 1024}, std::size_t{64 * 1024},
                                 std::size_t{160 * 1024}, std::size_t{2 * 1024 * 1024}}) {
    SCOPED_TRACE("room " + std::to_string(room));
    SmallDisk disk(4 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why() << ")";
    demo_on_a_full_disk(disk.path(), [&] {
      disk.fill();
      disk.free(room);
      const std::string failure = failure_text(open_dossier(disk.path(), "demo"));
      disk.empty();
      return failure;
    });
  }
}

}  // namespace
}  // namespace lumeth::storage
