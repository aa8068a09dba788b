// A second process on the same dossier file. One that holds the write lock
// (BEGIN IMMEDIATE) makes a change wait for the busy timeout and then fail
// with the database's own words, storing nothing; the change goes through
// once the other lets go, or dies. Two processes writing at the same time
// take turns on the lock and keep one linear audit chain, each change with
// its event, none lost.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "edit_test_support.hpp"
#include "fault_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// A process that takes the write lock of `file`, says "L", and keeps it until
// told; with `dirty`, it has written an audit row it never commits. With
// `dies_after`, it kills itself that long after saying "L".
ChildProcess lock_holder(const std::filesystem::path& file, bool dirty,
                         std::optional<std::chrono::milliseconds> dies_after = std::nullopt) {
  return ChildProcess([=](const ChildIo& io) {
    Connection conn = io.must(open_connection(file));
    io.must(exec(conn, "BEGIN IMMEDIATE"));
    if (dirty) {
      io.must(execute(conn,
                      "INSERT INTO audit_events (id, organization_id, at, actor, action, scope_json, prev_hash, hash) "
                      "VALUES (?1, NULL, 0, 'intrus', 'jamais_validé', '{}', NULL, 'x')",
                      core::new_id().str()));
    }
    io.say("L");
    if (dies_after) {
      std::this_thread::sleep_for(*dies_after);
      ::raise(SIGKILL);
    }
    io.wait_for_word();
    io.must(exec(conn, "ROLLBACK"));
    io.say("R");
    return 0;
  });
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct SecondProcess : ::testing::Test {
  TempDir data;
  std::string id;
  std::filesystem::path file;

  void SetUp() override {
    auto created = must(create_dossier(data.path(), "Atelier partagé"));
    id = created.summary.id;
    file = created.handle.database_path();
    must(upsert_capability(created.handle, mission_input("Livrer")));
    must(export_transmission_markdown(created.handle));
  }  // no connection stays open in the test when a child is forked

  OpenedDossier open() const { return must(open_dossier(data.path(), id)); }

  // A change made while another process holds the lock: it fails after the
  // busy timeout and stores nothing; once the lock is let go it goes through.
  void waits_then_fails(const std::function<std::string(const DossierHandle&)>& change) {
    ChildProcess holder = lock_holder(file, false);
    ASSERT_EQ(holder.read_line(), "L");
    OpenedDossier opened = open();  // reading is not blocked by the writer's lock
    const auto before = dossier_snapshot(opened.handle.conn);
    const auto started = Clock::now();
    EXPECT_EQ(change(opened.handle), "sqlite : database is locked");
    EXPECT_GE(seconds_since(started), 4.5) << "the change did not wait for the busy timeout";
    EXPECT_EQ(dossier_snapshot(opened.handle.conn), before);
    EXPECT_TRUE(opened.handle.conn.autocommit());

    holder.send("go");
    EXPECT_EQ(holder.read_line(), "R");
    EXPECT_EQ(change(opened.handle), "<ok>");
    EXPECT_EQ(must(verify_audit_chain(opened.handle)), before.at("audit_events").size() + 1);
  }
};

TEST_F(SecondProcess, AnEditWaitsForTheBusyTimeoutThenFailsWithoutTrace) {
  waits_then_fails([](const DossierHandle& h) { return failure_text(upsert_document(h, document_input("Classeur"))); });
}

TEST_F(SecondProcess, AnExportWaitsForTheBusyTimeoutThenFailsWithoutTrace) {
  waits_then_fails([](const DossierHandle& h) { return failure_text(export_transmission_markdown(h)); });
}

TEST_F(SecondProcess, AChangeGoesThroughWhenTheHolderDiesAndItsRowsGoWithIt) {
  ChildProcess holder = lock_holder(file, true, std::chrono::milliseconds(300));
  ASSERT_EQ(holder.read_line(), "L");
  OpenedDossier opened = open();
  const auto started = Clock::now();
  EXPECT_EQ(failure_text(upsert_document(opened.handle, document_input("Classeur"))), "<ok>");
  EXPECT_LT(seconds_since(started), 4.5);
  const int status = holder.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(query_int(opened.handle.conn, "SELECT COUNT(*) FROM audit_events WHERE actor = 'intrus'"), 0);
  EXPECT_EQ(must(verify_audit_chain(opened.handle)), 4u);
}

// Each writer makes the same sequence of changes, told apart by its tag:
// a document, a role, an exercise saved in draft, a Markdown export.
int write_in_turns(const ChildIo& io, const std::filesystem::path& data_dir, const std::string& id,
                   const std::string& tag, int count) {
  // The database itself, below the dossier's hold, which would let only one
  // writer in: what is tried here is SQLite's locking between two writers.
  const DossierHandle h = io.must(open_dossier_db(data_dir / "dossiers" / id));
  io.say("ready");
  io.wait_for_word();
  for (int i = 0; i < count; ++i) {
    const std::string name = tag + "-" + std::to_string(i);
    std::string line;
    StorageResult<void> r;
    switch (i % 4) {
      case 0: {
        auto doc = upsert_document(h, document_input(name));
        if (doc) line = audit_line("document_create", name);
        else r = std::unexpected(doc.error());
        break;
      }
      case 1: {
        auto role = upsert_role(h, role_input(name));
        if (role) line = audit_line("role_create", name);
        else r = std::unexpected(role.error());
        break;
      }
      case 2: {
        const auto b = io.must(load_dossier(h));
        auto s = core::draft_exercise_for_capability(b.organization.id, b.capabilities.front(), {});
        if (!s) io.fail("draft refused");
        r = save_exercise(h, *s);
        line = audit_line("exercise_draft", s->run.id.str());
        break;
      }
      default: {
        auto pack = export_transmission_markdown(h);
        if (pack) line = audit_line("transmission_export", core::content_hash_str(pack->text));
        else r = std::unexpected(pack.error());
        break;
      }
    }
    if (!r) io.fail(name + ": " + display_storage_error(r.error()));
    io.say("A\t" + line);
  }
  return 0;
}

TEST_F(SecondProcess, TwoProcessesWritingAtOnceKeepOneLinearChain) {
  const int count = 24;
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (const char* tag : {"Anne", "Bruno"}) {
    writers.push_back(std::make_unique<ChildProcess>(
        [&, tag](const ChildIo& io) { return write_in_turns(io, data.path(), id, tag, count); }));
  }
  for (auto& w : writers) ASSERT_EQ(w->read_line(), "ready");
  for (auto& w : writers) w->send("go");

  std::vector<std::vector<std::string>> acknowledged(writers.size());
  for (std::size_t i = 0; i < writers.size(); ++i) {
    for (const auto& line : writers[i]->drain()) {
      ASSERT_TRUE(line.starts_with("A\t")) << line;
      acknowledged[i].push_back(line.substr(2));
    }
    EXPECT_EQ(writers[i]->wait(), 0);
    EXPECT_EQ(acknowledged[i].size(), static_cast<std::size_t>(count));
  }

  OpenedDossier opened = open();
  const auto chain = audit_lines(opened.handle.conn);
  EXPECT_EQ(must(verify_audit_chain(opened.handle)), chain.size());
  EXPECT_EQ(chain.size(), 3 + 2 * static_cast<std::size_t>(count));
  EXPECT_EQ(leftovers(opened.handle.conn), std::vector<std::string>{});

  // Each writer's events stand in the chain in its own order, and the chain
  // passes from one writer to the other more than once.
  int turns = 0;
  std::size_t previous = writers.size();
  std::vector<std::size_t> next(writers.size(), 0);
  for (const auto& event : chain) {
    for (std::size_t i = 0; i < writers.size(); ++i) {
      if (next[i] < acknowledged[i].size() && acknowledged[i][next[i]] == event) {
        ++next[i];
        if (previous != i) ++turns;
        previous = i;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < writers.size(); ++i) EXPECT_EQ(next[i], acknowledged[i].size()) << "writer " << i;
  EXPECT_GT(turns, 2);
  std::cout << "[ turns    ] " << chain.size() << " events, the lock changed hands " << turns - 1 << " times\n";
}

}  // namespace
}  // namespace lumeth::storage
