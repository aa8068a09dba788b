// A write that fails inside its transaction. The failure is made by the file
// itself, with no hook in the code: a trigger placed in the database refuses
// the insert of every audit event, or the third journal event of a run. Every
// writer must then fail with the trigger's own words and leave the dossier
// exactly as it was, every table, every row, and the audit chain.

#include <gtest/gtest.h>

#include <functional>

#include "edit_test_support.hpp"
#include "fault_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// Places a trigger in the database file through a connection of its own, as
// a damaged or hostile file would carry it.
void place_trigger(const std::filesystem::path& file, Sql sql) {
  auto conn = must(open_connection(file));
  must(exec(conn, sql));
}

constexpr Sql kRefuseAudit =
    "CREATE TRIGGER boom BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'boom'); END";
constexpr Sql kRefuseThirdJournalEvent =
    "CREATE TRIGGER boom BEFORE INSERT ON exercise_events "
    "WHEN (SELECT COUNT(*) FROM exercise_events WHERE run_id = NEW.run_id) >= 2 "
    "BEGIN SELECT RAISE(ABORT, 'boom'); END";

void must_core(core::CoreResult<void> r) {
  if (!r) throw std::runtime_error(core::format_core_error(r.error()));
}

template <class Input>
Input named(std::string name) {
  Input in;
  in.name = std::move(name);
  return in;
}

struct Writer {
  const char* what;
  std::function<std::string()> run;
};

template <class T>
std::function<std::string()> text_of(std::function<StorageResult<T>()> f) {
  return [f] { return failure_text(f()); };
}

// An ordinary dossier with something of every kind: the starter's roles,
// dependencies, documents and missions, plus a know-how, a digital asset, a
// free document, a proof, an exercise in progress, a sheet and an act.
struct Triggers : ::testing::Test {
  TempDir data;
  OpenedDossier dossier = must(create_starter_dossier(data.path(), "Atelier piégé"));
  const DossierHandle& h = dossier.handle;
  core::Bundle b = must(load_dossier(h));
  core::ExerciseSession session;
  core::Id free_document;

  void SetUp() override {
    must(upsert_know_how(h, named<KnowHowInput>("Clôturer le mois")));
    must(upsert_digital_asset(h, named<DigitalAssetInput>("Classeur de trésorerie")));
    free_document = must(upsert_document(h, document_input("Vieux mode d'emploi", "armoire"))).id;
    must(declare_proof(h, b.roles.front().id, "declared", ""));
    session = *core::draft_exercise_for_capability(b.organization.id, b.capabilities.front(), {});
    must_core(core::authorize_exercise(session, core::build_authorization(session.contract, core::kLocalOperator)));
    must_core(core::start_exercise(session));
    must(save_exercise(h, session));
    insert_first_sheet(h, b);
    must(export_transmission_markdown(h));
    b = must(load_dossier(h));
  }

  // The session moved on with three more journal events.
  core::ExerciseSession session_with_signals() const {
    auto s = session;
    for (int i = 0; i < 3; ++i) {
      must_core(core::record_participant_signal(s, core::SignalKind::MustAskCreator, "signal " + std::to_string(i)));
    }
    return s;
  }

  std::vector<Writer> writers() const {
    const core::Capability& mission = b.capabilities.front();
    const core::Capability& other = b.capabilities.back();
    core::Proof tested = core::new_takeover_proof(session.run, mission.id, b.organization.id);
    auto creator = role_input("Nouvelle dirigeante");
    creator.is_creator = true;
    auto update = mission_input("Facturer autrement");
    update.id = mission.id.str();
    return {
        {"rename", text_of<core::Organization>([this] { return rename_dossier(h, "Atelier renommé"); })},
        {"mission created",
         text_of<core::Capability>([this] { return upsert_capability(h, mission_input("Nouvelle mission")); })},
        {"mission updated", text_of<core::Capability>([this, update] { return upsert_capability(h, update); })},
        {"mission hidden",
         text_of<core::Capability>([this, &other] { return set_capability_selected(h, other.id, false); })},
        {"mission deleted", text_of<void>([this, &other] { return delete_capability(h, other.id); })},
        {"creator role", text_of<core::Role>([this, creator] { return upsert_role(h, creator); })},
        {"know-how", text_of<core::KnowHow>([this] { return upsert_know_how(h, named<KnowHowInput>("Relancer")); })},
        {"digital asset",
         text_of<core::DigitalAsset>([this] { return upsert_digital_asset(h, named<DigitalAssetInput>("Tableur")); })},
        {"technical dependency", text_of<core::TechnicalDependency>([this] {
           return upsert_technical_dependency(h, named<TechnicalDependencyInput>("Imprimante"));
         })},
        {"document", text_of<core::Document>([this] { return upsert_document(h, document_input("Notice", "x")); })},
        {"document deleted", text_of<void>([this] { return delete_entity(h, free_document); })},
        {"declared proof",
         text_of<core::Proof>([this, &mission] { return declare_proof(h, mission.id, "reviewed", "relu"); })},
        {"tested proof", text_of<void>([this, tested] { return save_proof(h, tested); })},
        {"exercise save", text_of<void>([this] { return save_exercise(h, session_with_signals()); })},
        {"Markdown export", text_of<ExportedPack>([this] { return export_transmission_markdown(h); })},
        {"HTML export", text_of<ExportedPack>([this] { return export_transmission_html(h); })},
    };
  }
};

TEST_F(Triggers, ARefusedAuditEventFailsEveryWriterAndLeavesTheDossierAsItWas) {
  place_trigger(h.database_path(), kRefuseAudit);
  const auto before = dossier_snapshot(h.conn);
  int failed = 0;
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(w.run(), "sqlite : boom");
    EXPECT_EQ(dossier_snapshot(h.conn), before);
    EXPECT_TRUE(h.conn.autocommit());
    ++failed;
  }
  RecordProperty("faults", failed);

  // Once the trigger is gone, the same connection writes again.
  must(exec(h.conn, "DROP TRIGGER boom"));
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(w.run(), "<ok>");
  }
  EXPECT_EQ(must(verify_audit_chain(h)), before.at("audit_events").size() + writers().size());
}

TEST_F(Triggers, ARefusedThirdJournalEventLeavesTheStoredExerciseAsItWas) {
  place_trigger(h.database_path(), kRefuseThirdJournalEvent);
  const auto before = dossier_snapshot(h.conn);
  EXPECT_EQ(failure_text(save_exercise(h, session_with_signals())), "sqlite : boom");
  EXPECT_EQ(dossier_snapshot(h.conn), before);
  EXPECT_EQ(must(find_exercise(h, session.run.id)), session);
  EXPECT_TRUE(h.conn.autocommit());
}

// The two writers that start from a file without organisation.
TEST(TriggersOnAnEmptyFile, TheOrganisationAndTheDemoSeedFailWhole) {
  TempDir data;
  for (const auto& [what, write] : std::vector<std::pair<const char*, std::function<std::string(DossierHandle&)>>>{
           {"organisation", [](DossierHandle& h) { return failure_text(init_organization(h, "Atelier")); }},
           {"demo seed", [](DossierHandle& h) { return failure_text(seed_demo_dossier(h)); }},
       }) {
    SCOPED_TRACE(what);
    auto h = must(create_dossier_db(data.path() / what));
    place_trigger(h.database_path(), kRefuseAudit);
    const auto before = dossier_snapshot(h.conn);
    EXPECT_EQ(write(h), "sqlite : boom");
    EXPECT_EQ(dossier_snapshot(h.conn), before);
    must(exec(h.conn, "DROP TRIGGER boom"));
    EXPECT_EQ(write(h), "<ok>");
    EXPECT_EQ(must(verify_audit_chain(h)), 1u);
  }
}

}  // namespace
}  // namespace lumeth::storage
