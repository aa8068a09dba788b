// Killing the program while it writes. A fault child works on a dossier
// (edits, proofs, exercise saves, sheets, acts, renames, both exports) and
// announces each change before making it and acknowledges it after; the test
// kills it with SIGKILL at random moments, mostly in the middle of a change,
// and after each kill opens the file as the program would and checks it: the
// file opens, the audit chain holds, every acknowledged change is there, the
// change in flight is there whole with its audit event or not at all, no
// mirror or journal row is left orphaned, and every export file is one whole
// version, never a torn one.
//
// The same is done to a migration of an older file, to the first seeding of
// the demo dossier and to the creation of dossiers, empty or from the
// starter. LUMETH_FAULT_KILLS sets the number of kills of the writer loop
// (200 by default) for longer runs, LUMETH_FAULT_CREATION_KILLS those of the
// creations (150).

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "edit_test_support.hpp"
#include "fault_writer.hpp"
#include "lumeth/storage/staging_folder.hpp"
#include "migrations.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// A change announced by the child: its name and its effects.
struct Announced {
  std::string name;
  std::vector<std::string> effects;
};

Announced parse_announced(const std::string& line) {
  Announced a;
  std::size_t start = 2;  // after "I\t"
  bool first = true;
  while (start <= line.size()) {
    const std::size_t tab = std::min(line.find('\t', start), line.size());
    std::string field = line.substr(start, tab - start);
    if (first) a.name = std::move(field);
    else a.effects.push_back(std::move(field));
    first = false;
    start = tab + 1;
  }
  return a;
}

// What the file must hold, as far as the acknowledged changes tell.
struct Model {
  std::multiset<std::string> state;
  std::vector<std::string> audit;
  std::optional<std::string> pack_hash;
  std::optional<std::string> act_hash;
  bool html = false;

  std::vector<std::string> state_list() const { return {state.begin(), state.end()}; }

  Model with(const Announced& change) const {
    Model m = *this;
    for (const auto& e : change.effects) {
      const std::string line = e.substr(1);
      switch (e.front()) {
        case kAdd: m.state.insert(line); break;
        case kRemove: {
          auto it = m.state.find(line);
          if (it == m.state.end()) throw std::runtime_error("the child removes a line the model lacks: " + line);
          m.state.erase(it);
          break;
        }
        case kAudit: m.audit.push_back(line); break;
        case kPackFile: m.pack_hash = line; break;
        case kActFile: m.act_hash = line; break;
        case kHtmlFile: m.html = true; break;
        default: throw std::runtime_error("unknown effect: " + e);
      }
    }
    return m;
  }
};

std::optional<std::string> announced_file(const std::optional<Announced>& change, char kind) {
  if (!change) return std::nullopt;
  for (const auto& e : change->effects) {
    if (e.front() == kind) return e.substr(1);
  }
  return std::nullopt;
}

std::string diff(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::string out;
  for (const auto& g : got) {
    if (std::find(want.begin(), want.end(), g) == want.end()) out += "\n  + " + g;
  }
  for (const auto& w : want) {
    if (std::find(got.begin(), got.end(), w) == got.end()) out += "\n  - " + w;
  }
  return out.empty() ? " (same lines, other order or count)" : out;
}

// Tallies for the closing note.
struct Tally {
  int kills = 0;
  int before_any_change = 0;
  std::map<std::string, std::pair<int, int>> in_flight;  // change → (killed, found stored)
  int temporary_files = 0;
};

class KillLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = must(create_dossier(data_.path(), "Atelier sous coupures"));
    id_ = created.summary.id;
    dir_ = created.handle.dir;
    const auto& h = created.handle;
    auto relay = must(upsert_role(h, role_input("Relais")));
    auto doc = must(upsert_document(h, document_input("Classeur", "armoire")));
    must(upsert_capability(h, mission_input("Livrer", all_of({doc.id.str()}))));
    must(declare_proof(h, relay.id, "observed", "vu"));
    model_.state = {};
    for (auto& line : state_lines(h.conn)) model_.state.insert(std::move(line));
    model_.audit = audit_lines(h.conn);
  }

  // Opens the file after a kill and checks it against the model; the change
  // in flight, when there is one, may be stored whole or not at all.
  void check(const std::optional<Announced>& in_flight) {
    auto opened = open_dossier(data_.path(), id_);
    ASSERT_TRUE(opened) << display_storage_error(opened.error());
    const auto& h = opened->handle;
    auto chain = verify_audit_chain(h);
    ASSERT_TRUE(chain) << display_storage_error(chain.error());
    auto loaded = load_dossier(h);
    ASSERT_TRUE(loaded) << display_storage_error(loaded.error());
    EXPECT_EQ(leftovers(h.conn), std::vector<std::string>{});

    const auto state = state_lines(h.conn);
    const auto audit = audit_lines(h.conn);
    EXPECT_EQ(*chain, audit.size());
    if (state == model_.state_list() && audit == model_.audit) {
      if (in_flight) ++tally_.in_flight[in_flight->name].first;
    } else {
      ASSERT_TRUE(in_flight) << "no change in flight, yet the file differs from the acknowledged changes:"
                             << diff(state, model_.state_list()) << "\naudit:" << diff(audit, model_.audit);
      const Model after = model_.with(*in_flight);
      ASSERT_TRUE(state == after.state_list() && audit == after.audit)
          << "the change " << in_flight->name << " is stored in part:\nstate against before:"
          << diff(state, model_.state_list()) << "\naudit against before:" << diff(audit, model_.audit);
      auto& counts = tally_.in_flight[in_flight->name];
      ++counts.first;
      ++counts.second;
      model_ = after;
    }
    check_files(in_flight);
  }

  // Each export file is absent only until its first export, and is always one
  // whole version: the one the model knows or the one in flight.
  void check_files(const std::optional<Announced>& in_flight) {
    const auto whole_version = [&](const char* name, std::optional<std::string>& known, char kind) {
      const auto path = dir_ / name;
      if (!std::filesystem::exists(path)) {
        EXPECT_FALSE(known) << name << " went missing";
        return;
      }
      const std::string hash = core::content_hash_str(read_file(path));
      const auto announced = announced_file(in_flight, kind);
      EXPECT_TRUE(hash == known || hash == announced) << name << " holds a version nobody wrote";
      known = hash;
    };
    whole_version(kPackMarkdownFile, model_.pack_hash, kPackFile);
    whole_version(kActMarkdownFile, model_.act_hash, kActFile);

    const auto html = dir_ / kPackHtmlFile;
    if (std::filesystem::exists(html)) {
      const std::string text = read_file(html);
      EXPECT_TRUE(text.starts_with("<!doctype html>") && text.ends_with("</html>\n")) << "torn HTML pack";
      model_.html = true;
    } else {
      EXPECT_FALSE(model_.html) << "the HTML pack went missing";
    }
  }

  int temporary_files() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().filename().string().find(".tmp-") != std::string::npos) ++n;
    }
    return n;
  }

  TempDir data_;
  std::string id_;
  std::filesystem::path dir_;
  Model model_;
  Tally tally_;
};

TEST_F(KillLoop, EveryAcknowledgedChangeSurvivesAndNoneIsHalfStored) {
  const int kills = rounds_from_env("LUMETH_FAULT_KILLS", 200);
  std::mt19937 random(20240914);
  // The mean time of each kind of change, from its announcement to its
  // acknowledgement, learnt as the loop goes, so that the kills fall inside
  // changes whatever the speed of the build; most of them fall in the later
  // part of the change, where it writes and commits, after its reads.
  std::map<std::string, double> change_us;

  for (int round = 0; round < kills && !HasFatalFailure(); ++round) {
    const unsigned seed = static_cast<unsigned>(random());
    const std::string life = "L" + std::to_string(round);
    ChildProcess child([&](const ChildIo& io) {
      auto opened = io.must(open_dossier(data_.path(), id_));
      Writer(io, std::move(opened.handle), seed, life).run();
      return 0;
    });
    // Let a few changes through, then kill at a random moment of the next one;
    // one time in ten, kill while the child opens the dossier.
    std::vector<std::string> lines;
    const bool at_opening = std::uniform_int_distribution<int>(0, 9)(random) == 0;
    const int acks_wanted = std::uniform_int_distribution<int>(0, 1)(random);
    int acks = 0;
    std::string announced;
    auto announced_at = Clock::now();
    while (!at_opening) {
      auto line = child.read_line();
      ASSERT_TRUE(line) << "the child stopped: " << (lines.empty() ? "" : lines.back());
      if (line->starts_with("I\t")) {
        announced = parse_announced(*line).name;
        announced_at = Clock::now();
        lines.push_back(std::move(*line));
        if (acks == acks_wanted) break;
        continue;
      }
      if (*line == "A") {
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - announced_at).count();
        auto [it, fresh] = change_us.try_emplace(announced, us);
        if (!fresh) it->second = 0.8 * it->second + 0.2 * us;
        ++acks;
      }
      lines.push_back(std::move(*line));
    }
    const double span = change_us.contains(announced) ? change_us[announced] : 20000;
    const bool late = std::uniform_int_distribution<int>(0, 9)(random) < 6;
    const auto delay = std::uniform_real_distribution<double>(late ? 0.5 * span : 0, span)(random);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay)));
    child.kill();
    for (auto& line : child.drain()) lines.push_back(std::move(line));
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended on its own: " << (lines.empty() ? "" : lines.back());
    ++tally_.kills;

    std::optional<Announced> pending;
    bool any = false;
    for (const auto& line : lines) {
      if (line.starts_with("I\t")) {
        ASSERT_FALSE(pending) << "a change was announced before the previous one was acknowledged";
        pending = parse_announced(line);
        any = true;
      } else if (line == "A") {
        ASSERT_TRUE(pending);
        model_ = model_.with(*pending);
        pending.reset();
      } else {
        FAIL() << "the child said: " << line;
      }
    }
    if (!any) ++tally_.before_any_change;
    SCOPED_TRACE("kill " + std::to_string(round + 1) + (pending ? " during " + pending->name : ""));
    check(pending);
  }

  if (HasFatalFailure()) return;
  tally_.temporary_files = temporary_files();

  int during = 0;
  int stored = 0;
  std::cout << "[ kills    ] " << tally_.kills << " SIGKILLs, " << tally_.before_any_change
            << " before the first change of their process\n";
  for (const auto& [name, counts] : tally_.in_flight) {
    std::cout << "[ kills    ] during " << name << ": " << counts.first << ", found stored whole " << counts.second
              << ", found absent " << counts.first - counts.second << "\n";
    during += counts.first;
    stored += counts.second;
  }
  std::cout << "[ kills    ] during a change: " << during << " (stored whole " << stored << ", absent "
            << during - stored << "); audit events at the end: " << model_.audit.size()
            << "; temporary export files left by kills: " << tally_.temporary_files << "\n";
  RecordProperty("kills", tally_.kills);
  RecordProperty("kills_during_a_change", during);
  EXPECT_EQ(tally_.kills, kills);
  // The loop is worth something only if many kills hit a change in flight.
  EXPECT_GT(during, kills / 3);

  // The next export, of either kind, removes what the kills left.
  for (const auto& exported : {export_transmission_markdown, export_transmission_html}) {
    std::ofstream(dir_ / (std::string(".") + kPackMarkdownFile + ".tmp-" + core::new_id().str())) << "partiel";
    auto opened = must(open_dossier(data_.path(), id_));
    must(exported(opened.handle));
    EXPECT_EQ(temporary_files(), 0);
  }
}

// ---------------------------------------------------------------------------
// A migration and the demo seeding, killed part-way.

using Body = std::function<int(const ChildIo&)>;

// A child that says "S", runs `work` and says "D".
Body marked(std::function<void(const ChildIo&)> work) {
  return [work](const ChildIo& io) {
    io.say("S");
    work(io);
    io.say("D");
    return 0;
  };
}

// Runs the child once to the end and answers the time from its start mark to
// its end mark.
double calibrate(const Body& body) {
  ChildProcess child(body);
  if (child.read_line() != "S") throw std::runtime_error("no start mark");
  const auto start = Clock::now();
  if (child.read_line() != "D") throw std::runtime_error("no end mark");
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Starts the child, waits for its start mark, lets it run for a random part
// of `span_us` (a little more than the whole) and kills it; true when the
// kill came before it finished.
bool kill_part_way(const Body& body, double span_us, std::mt19937& random) {
  ChildProcess child(body);
  if (child.read_line() != "S") throw std::runtime_error("no start mark");
  const auto delay = std::uniform_real_distribution<double>(0, 1.2 * span_us)(random);
  std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay)));
  child.kill();
  const auto rest = child.drain();
  return std::find(rest.begin(), rest.end(), "D") == rest.end();
}

TEST(KilledMigration, EndsAtTheOldVersionOrTheNewOne) {
  TempDir tmp;
  // An older demo file at version 1, as an earlier release left it, with the
  // rows that migration 004 updates.
  const auto original = tmp.path() / "v1";
  {
    std::filesystem::create_directories(original);
    auto conn = must(open_connection(original / kDatabaseFileName));
    must(detail::apply_migration(conn, detail::kMigrations[0]));
    const std::string org = core::fixed_id(1).str();
    const std::string role = core::demo_creator_role_id().str();
    must(execute(conn, "INSERT INTO organizations (id, name, created_at) VALUES (?1, 'Atelier Corlis', 5)", org));
    must(execute(conn, "INSERT INTO entities VALUES (?1, ?2, 'role', 'Créateur', '{}', 5, 5)", role, org));
    must(execute(conn, "INSERT INTO roles VALUES (?1, ?2, 'tout', NULL)", role, org));
  }
  const auto dir = tmp.path() / "dossier";
  const auto fresh_copy = [&] {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(original / kDatabaseFileName, dir / kDatabaseFileName);
  };
  const Body migrate = marked([&](const ChildIo& io) { io.must(open_dossier_db(dir)); });
  fresh_copy();
  const double span = calibrate(migrate);

  std::mt19937 random(4);
  int old_version = 0;
  int new_version = 0;
  const int rounds = rounds_from_env("LUMETH_FAULT_MIGRATION_KILLS", 30);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round + 1));
    fresh_copy();
    kill_part_way(migrate, span, random);
    {
      auto conn = must(open_connection(dir / kDatabaseFileName));
      const auto version = query_int(conn, "SELECT MAX(version) FROM schema_migrations");
      const auto sheet_columns = query_int(conn, "SELECT COUNT(*) FROM pragma_table_info('mission_sheets')");
      const auto acts = query_int(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'takeover_acts'");
      const auto org_columns = query_int(conn, "SELECT COUNT(*) FROM pragma_table_info('organizations')");
      if (version == 1) {
        ++old_version;
        EXPECT_EQ(std::vector<std::int64_t>({sheet_columns, acts, org_columns}), std::vector<std::int64_t>({7, 0, 4}));
      } else {
        ASSERT_EQ(version, 4);
        ++new_version;
        EXPECT_EQ(std::vector<std::int64_t>({sheet_columns, acts, org_columns}), std::vector<std::int64_t>({10, 1, 6}));
        EXPECT_EQ(query_texts(conn, "SELECT is_demo || ' ' || creator_role_id FROM organizations"),
                  std::vector<std::string>{"1 " + core::demo_creator_role_id().str()});
      }
      EXPECT_EQ(leftovers(conn), std::vector<std::string>{});
    }
    // The next opening finishes the work.
    auto handle = must(open_dossier_db(dir));
    EXPECT_EQ(query_int(handle.conn, "SELECT COUNT(*) FROM schema_migrations"), 4);
  }
  std::cout << "[ kills    ] migration: " << rounds << " SIGKILLs, file found at version 1: " << old_version
            << ", at version 4: " << new_version << "\n";
}

TEST(KilledDemoSeed, LeavesTheDemoEmptyAndTheNextOpeningSeedsIt) {
  TempDir tmp;
  const auto demo = tmp.path() / kDemoFolderName;
  const Body seed = marked([&](const ChildIo& io) { io.must(open_dossier(tmp.path(), "demo")); });
  const double span = calibrate(seed);
  std::filesystem::remove_all(demo);

  std::mt19937 random(5);
  std::map<std::string, int> found;
  const int rounds = rounds_from_env("LUMETH_FAULT_SEED_KILLS", 20);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round + 1));
    kill_part_way(seed, span, random);
    const auto file = demo / kDatabaseFileName;
    if (!std::filesystem::exists(file)) {
      ++found["no file yet"];
    } else {
      auto conn = must(open_connection(file));
      if (query_int(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'schema_migrations'") == 0) {
        ++found["file without schema"];
      } else {
        const auto orgs = query_int(conn, "SELECT COUNT(*) FROM organizations");
        const auto elements = query_int(conn, "SELECT COUNT(*) FROM entities");
        const auto events = query_int(conn, "SELECT COUNT(*) FROM audit_events");
        if (orgs == 0) {
          ++found["schema, empty"];
          EXPECT_EQ(elements + events, 0);
        } else {
          ++found["seeded"];
          EXPECT_EQ(std::vector<std::int64_t>({orgs, elements, events}), std::vector<std::int64_t>({1, 20, 1}));
        }
        EXPECT_EQ(leftovers(conn), std::vector<std::string>{});
      }
    }
    // The next opening seeds whatever the kill left, once.
    auto opened = must(open_dossier(tmp.path(), "demo"));
    EXPECT_EQ(audit_actions(opened.handle.conn), std::vector<std::string>{"seed_atelier_corlis"});
    EXPECT_EQ(must(verify_audit_chain(opened.handle)), 1u);
    EXPECT_EQ(must(load_dossier(opened.handle)).capabilities.size(), 6u);
    std::filesystem::remove_all(demo);
  }
  std::cout << "[ kills    ] demo seeding: " << rounds << " SIGKILLs;";
  for (const auto& [what, n] : found) std::cout << " " << what << ": " << n << ";";
  std::cout << "\n";
}

// ---------------------------------------------------------------------------
// Creations killed part-way

// The entries of the dossiers folder, by kind: dossier folders (named by an
// id) and anything else (staging folders of creations in flight or killed).
std::pair<std::set<std::string>, std::set<std::string>> dossier_entries(const std::filesystem::path& data) {
  std::set<std::string> dossiers, others;
  const auto dir = data / kDossiersFolderName;
  if (!std::filesystem::exists(dir)) return {};
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    (core::parse_id(name) ? dossiers : others).insert(name);
  }
  return {dossiers, others};
}

TEST(KilledCreation, LeavesNoGhostAndEveryAcknowledgedDossierOpensWhole) {
  TempDir tmp;
  const auto data = tmp.path();
  std::mt19937 random(22);
  std::set<std::string> acknowledged;
  std::set<std::string> checked;
  std::map<std::string, int> found;
  double span_us = 20000;
  const int kills = rounds_from_env("LUMETH_FAULT_CREATION_KILLS", 150);
  for (int round = 0; round < kills && !HasFatalFailure(); ++round) {
    SCOPED_TRACE("kill " + std::to_string(round + 1));
    ChildProcess child([&](const ChildIo& io) {
      for (int n = round;; ++n) {
        io.say("I");
        auto created = io.must(n % 2 == 0 ? create_dossier(data, "Atelier") : create_starter_dossier(data, "Départ"));
        io.say("A\t" + created.summary.id);
      }
      return 0;
    });
    // Let zero or one creation through, then kill the next one part-way.
    const int acks_wanted = std::uniform_int_distribution<int>(0, 1)(random);
    int acks = 0;
    auto announced_at = Clock::now();
    while (true) {
      auto line = child.read_line();
      ASSERT_TRUE(line) << "the child stopped";
      if (*line == "I") {
        announced_at = Clock::now();
        if (acks == acks_wanted) break;
        continue;
      }
      ASSERT_TRUE(line->starts_with("A\t")) << "the child said: " << *line;
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - announced_at).count();
      span_us = 0.8 * span_us + 0.2 * us;
      acknowledged.insert(line->substr(2));
      ++acks;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(
        static_cast<long>(std::uniform_real_distribution<double>(0, 1.2 * span_us)(random))));
    child.kill();
    for (const auto& line : child.drain()) {
      if (line.starts_with("A\t")) acknowledged.insert(line.substr(2));
    }

    // Every dossier folder is a whole dossier: acknowledged, or the one in
    // flight moved into place just before the kill.
    auto [dossiers, others] = dossier_entries(data);
    int in_flight = 0;
    for (const auto& id : dossiers) {
      if (checked.contains(id)) continue;
      if (!acknowledged.contains(id)) ++in_flight;
      auto opened = open_dossier(data, id);
      ASSERT_TRUE(opened) << id << ": " << display_storage_error(opened.error());
      auto bundle = load_dossier(opened->handle);
      ASSERT_TRUE(bundle) << id << ": " << display_storage_error(bundle.error());
      const bool starter = bundle->organization.name == "Départ";
      EXPECT_EQ(bundle->capabilities.size(), starter ? 3u : 0u) << id;
      EXPECT_EQ(must(verify_audit_chain(opened->handle)), starter ? 11u : 1u) << id;
      checked.insert(id);
    }
    EXPECT_LE(in_flight, 1);
    for (const auto& id : acknowledged) EXPECT_TRUE(dossiers.contains(id)) << "acknowledged, then lost: " << id;
    ++found[others.empty() ? "nothing of the creation in flight" : "its staging folder"];
    found["moved into place, not acknowledged"] += in_flight;
  }
  if (HasFatalFailure()) return;

  // The next listing removes what the kills left, and shows every dossier
  // with its organisation.
  const auto listed = must(list_dossiers(data));
  EXPECT_EQ(dossier_entries(data).second, std::set<std::string>{});
  EXPECT_EQ(listed.size(), checked.size());
  for (const auto& s : listed) EXPECT_NE(s.organization_name, "") << s.id;
  std::cout << "[ kills    ] creation: " << kills << " SIGKILLs, " << acknowledged.size()
            << " acknowledged creations, " << listed.size() << " dossiers listed, none without organisation;";
  for (const auto& [what, n] : found) std::cout << " " << what << ": " << n << ";";
  std::cout << "\n";
}

}  // namespace
}  // namespace lumeth::storage
