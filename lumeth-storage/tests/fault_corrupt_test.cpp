// Damaged dossier files: bytes that are not a database, a torn page, a file
// cut short, a file emptied, an element whose payload does not read, a link
// whose id does not parse, an audit row edited by hand. Each must give its
// own error text, from the first operation that meets it, and never crash;
// every operation that reads the whole dossier must give the load's text.
// The dossier list leaves out an ordinary dossier it cannot read and fails
// whole when the demo cannot be read.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "edit_test_support.hpp"
#include "fault_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// An ordinary dossier with content in every table that a reader reads: the
// starter, an exercise with its journal, a sheet and an act. Its file is
// left closed, with its journal folded back in.
std::string make_dossier(const std::filesystem::path& data_dir, std::string_view name) {
  auto created = must(create_starter_dossier(data_dir, name));
  const auto& h = created.handle;
  const auto b = must(load_dossier(h));
  auto session = *core::draft_exercise_for_capability(b.organization.id, b.capabilities.front(), {});
  core::append_exercise_event(session, core::EventLane::Technical, core::JsonValue{{"note", "départ"}});
  must(save_exercise(h, session));
  insert_first_sheet(h, b);
  return created.summary.id;
}

std::filesystem::path file_of(const std::filesystem::path& data_dir, const std::string& id) {
  return data_dir / kDossiersFolderName / id / kDatabaseFileName;
}

// Runs SQL on a closed file through a connection of its own, foreign keys
// and checks off, as a hand edit with another tool would.
void edit_by_hand(const std::filesystem::path& file, Sql sql) {
  auto conn = must(open_connection(file));
  must(exec(conn, "PRAGMA foreign_keys = OFF"));
  must(exec(conn, sql));
}

constexpr std::int64_t kPage = 4096;

// Overwrites `length` bytes at `offset` with `bytes`.
void overwrite(const std::filesystem::path& file, std::int64_t offset, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

// A page written only in part, as a crash of the disk during the write
// leaves it: the second half of the table's first page comes back as zeros.
void tear(const std::filesystem::path& file, std::string_view table) {
  std::int64_t page = 0;
  {
    auto conn = must(open_connection(file));
    auto stmt = must(Statement::prepare(conn, "SELECT rootpage FROM sqlite_master WHERE name = ?1"));
    must(stmt.bind_text(1, table));
    if (!must(stmt.step())) throw std::runtime_error("no such table");
    page = must(stmt.column_int64(0));
  }
  overwrite(file, (page - 1) * kPage + kPage / 2, std::string(kPage / 2, '\0'));
}

void garbage(const std::filesystem::path& file) {
  overwrite(file, 0, random_bytes(static_cast<std::size_t>(std::filesystem::file_size(file)), 7));
}
void tear_elements(const std::filesystem::path& file) { tear(file, "entities"); }
void tear_journal(const std::filesystem::path& file) { tear(file, "exercise_events"); }
void tear_audit(const std::filesystem::path& file) { tear(file, "audit_events"); }
void cut_short(const std::filesystem::path& file) {
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}
void empty(const std::filesystem::path& file) { std::filesystem::resize_file(file, 0); }
void bad_payload(const std::filesystem::path& file) {
  edit_by_hand(file, "UPDATE entities SET payload_json = '{\"id\": 12' WHERE kind = 'document'");
}
void bad_link_id(const std::filesystem::path& file) {
  edit_by_hand(file,
               "INSERT INTO links SELECT 'lien-1', id, id, id, 'depends_on', 'established', NULL, 1 FROM organizations");
}
void edited_audit_row(const std::filesystem::path& file) {
  edit_by_hand(file, "UPDATE audit_events SET scope_json = '{}' WHERE action = 'document_create'");
}

const std::string kMalformed = "sqlite : database disk image is malformed";

struct Damage {
  const char* what;
  void (*apply)(const std::filesystem::path& file);
  // The texts expected from opening the dossier (when it fails) or else from
  // loading it and from checking its audit chain ({event}: the id of the
  // first "document_create" event), and whether the list shows it.
  std::string open;
  std::string load;
  std::string chain;
  bool listed;
};

const Damage kDamages[] = {
    {"bytes that are not a database", garbage, "sqlite : file is not a database", "", "", false},
    {"a torn page of the elements (its second half lost)", tear_elements, kMalformed, "", "", false},
    {"a torn page of the audit chain", tear_audit, kMalformed, "", "", false},
    {"a torn page of the journal", tear_journal, "",
     "sqlite : datatype mismatch: column 0 (id) holds NULL, expected TEXT", "<ok>", true},
    {"a file cut short", cut_short, kMalformed, "", "", false},
    {"an empty file", empty, "", "aucune organisation dans le dossier", "<ok>", true},
    {"an element whose payload does not read", bad_payload, "",
     "json : invalid type: integer `12`, expected a string at line 1 column 8", "<ok>", true},
    {"a link whose id does not parse", bad_link_id, "",
     "sqlite : identifiant ULID invalide (26 caractères attendus) : lien-1", "<ok>", true},
    {"an audit row edited by hand", edited_audit_row, "", "<ok>",
     "chaîne d'audit rompue à l'événement {event} (document_create) : hash altéré", true},
};

// Every operation that starts by reading the whole dossier.
std::vector<std::pair<const char*, std::function<std::string(const DossierHandle&)>>> whole_readers() {
  return {
      {"overview", [](const auto& h) { return failure_text(load_overview(h)); }},
      {"missions", [](const auto& h) { return failure_text(list_capabilities(h)); }},
      {"means", [](const auto& h) { return failure_text(list_means(h)); }},
      {"exercises", [](const auto& h) { return failure_text(list_exercises(h)); }},
      {"preview", [](const auto& h) { return failure_text(preview_transmission(h)); }},
      {"export", [](const auto& h) { return failure_text(export_transmission_markdown(h)); }},
      {"HTML export", [](const auto& h) { return failure_text(export_transmission_html(h)); }},
      {"edit", [](const auto& h) { return failure_text(upsert_document(h, document_input("Registre"))); }},
      {"rename", [](const auto& h) { return failure_text(rename_dossier(h, "Autre nom")); }},
  };
}

std::vector<std::string> listed_ids(const std::filesystem::path& data_dir) {
  std::vector<std::string> ids;
  for (const auto& s : must(list_dossiers(data_dir))) ids.push_back(s.id);
  return ids;
}

TEST(CorruptFiles, EachDamageGivesItsTextAndTheListLeavesTheDossierOut) {
  for (const auto& d : kDamages) {
    SCOPED_TRACE(d.what);
    TempDir data;
    const std::string good = make_dossier(data.path(), "Atelier sain");
    const std::string id = make_dossier(data.path(), "Atelier abîmé");
    d.apply(file_of(data.path(), id));

    auto opened = open_dossier(data.path(), id);
    EXPECT_EQ(opened ? std::string() : failure_text(opened), d.open);
    auto listed = listed_ids(data.path());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), id) != listed.end(), d.listed);
    EXPECT_NE(std::find(listed.begin(), listed.end(), good), listed.end());
    if (!opened) {
      // Past the summary, the readers of a file that still opens answer, and
      // those that meet the damage answer with the database's words.
      auto handle = open_dossier_db(file_of(data.path(), id).parent_path());
      if (!handle) continue;
      for (const auto& [what, read] : whole_readers()) {
        SCOPED_TRACE(what);
        const std::string text = read(*handle);
        EXPECT_TRUE(text == "<ok>" || text.starts_with("sqlite : ")) << text;
      }
      continue;
    }

    const auto& h = opened->handle;
    const std::string load = failure_text(load_dossier(h));
    EXPECT_EQ(load, d.load);
    std::string chain = d.chain;
    if (auto at = chain.find("{event}"); at != std::string::npos) {
      chain.replace(at, 7, query_texts(h.conn, "SELECT id FROM audit_events WHERE action = 'document_create' "
                                               "ORDER BY rowid LIMIT 1")
                               .at(0));
    }
    EXPECT_EQ(failure_text(verify_audit_chain(h)), chain);
    for (const auto& [what, read] : whole_readers()) {
      SCOPED_TRACE(what);
      const std::string text = read(h);
      if (load == "<ok>") EXPECT_FALSE(text.starts_with("sqlite : ") || text.starts_with("json : ")) << text;
      else EXPECT_EQ(text, load);
    }
    // The readers of their own tables answer too.
    EXPECT_TRUE(read_dossier_summary(h, id));
    EXPECT_TRUE(all_mission_sheets(h));
    EXPECT_TRUE(all_takeover_acts(h));
  }
}

TEST(CorruptFiles, ADemoThatCannotBeReadIsLeftOutOfTheListAndRefusesToOpen) {
  const std::pair<void (*)(const std::filesystem::path&), std::string> cases[] = {
      {garbage, "sqlite : file is not a database"},
      {tear_elements, kMalformed},
      {cut_short, kMalformed},
  };
  for (const auto& [apply, text] : cases) {
    SCOPED_TRACE(text);
    TempDir data;
    const std::string good = make_dossier(data.path(), "Atelier sain");
    { must(open_dossier(data.path(), "demo")); }
    apply(data.path() / kDemoFolderName / kDatabaseFileName);
    const auto listed = must(list_dossiers(data.path()));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, good);
    EXPECT_EQ(failure_text(open_dossier(data.path(), "demo")), text);
  }
}

}  // namespace
}  // namespace lumeth::storage
