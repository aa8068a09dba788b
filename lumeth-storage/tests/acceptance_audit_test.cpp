// The audit chain as a reader of the file sees it, after one change of every
// kind on a dossier: each row's action and scope text exactly, its actor, its
// organisation and time, the previous hash it carries and the hash over its
// own fields, rebuilt here from the stored columns.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// One stored row, column by column. The two optionals keep an absent value apart from an empty
// text, which matters for prev_hash: the first row of a chain must have none at all.
struct AuditRow {
  std::string id;
  std::optional<std::string> organization_id;
  std::int64_t at = 0;
  std::string actor, action, scope_json;
  std::optional<std::string> prev_hash;
  std::string hash;
};

// Rows come in rowid order, the order of writing, because several changes can share the same `at`
// and would not be ordered by it.
std::vector<AuditRow> audit_rows(const Connection& conn) {
  auto stmt = must(Statement::prepare(
      conn, "SELECT id, organization_id, at, actor, action, scope_json, prev_hash, hash FROM audit_events ORDER BY rowid"));
  std::vector<AuditRow> out;
  while (must(stmt.step())) {
    // Filled by position: the columns of the SELECT and the fields of AuditRow must stay in the
    // same order.
    out.push_back({must(stmt.column_text(0)), must(stmt.column_optional_text(1)), must(stmt.column_int64(2)),
                   must(stmt.column_text(3)), must(stmt.column_text(4)), must(stmt.column_text(5)),
                   must(stmt.column_optional_text(6)), must(stmt.column_text(7))});
  }
  return out;
}

// The fields joined by line feeds, an absent one as nothing.
std::string hash_of(const AuditRow& r) {
  // Seven fields with six line feeds between them, so the text of a first row, which has no
  // previous hash, ends in a line feed. The scope is hashed as the stored text, not parsed and
  // written again, so key order and escapes count.
  return core::content_hash_str(r.id + "\n" + r.organization_id.value_or("") + "\n" + std::to_string(r.at) + "\n" +
                                r.actor + "\n" + r.action + "\n" + r.scope_json + "\n" + r.prev_hash.value_or(""));
}

// Every row chains to the one before it, hashes its own fields and comes from
// the local operator of the dossier's organisation within the time given.
void expect_sound_chain(const std::vector<AuditRow>& rows, const std::string& organization, std::int64_t from,
                        std::int64_t to) {
  // Empty at the start, so the first row passes only with an absent prev_hash; an empty text there
  // would fail.
  std::optional<std::string> previous;
  for (const auto& r : rows) {
    EXPECT_TRUE(core::parse_id(r.id)) << r.action;
    EXPECT_EQ(r.organization_id, organization) << r.action;
    // Both bounds are inclusive, since a change may fall in the same second as the reading of the
    // clock before or after it.
    EXPECT_GE(r.at, from) << r.action;
    EXPECT_LE(r.at, to) << r.action;
    EXPECT_EQ(r.actor, "opérateur local") << r.action;
    EXPECT_EQ(r.prev_hash, previous) << r.action;
    EXPECT_EQ(r.hash, hash_of(r)) << r.action;
    previous = r.hash;
  }
}

// Makes eighteen changes on one dossier, then compares the whole journal with a list written in
// the order of the calls. A call added or moved here needs the same change in `expected`.
TEST(AuditTrail, EveryKindOfChangeRecordsItsActionAndScope) {
  TempDir tmp;
  const std::int64_t from = core::now_secs();
  // The outer blanks and the tab must be gone from the recorded name, while the inner quotes are
  // kept and appear escaped in the scope; the slash stays as it is.
  auto created = must(create_dossier(tmp.path(), "  Atelier \"Zoé\"/Nord\t "));
  const DossierHandle& h = created.handle;
  const std::string org = must(load_dossier(h)).organization.id.str();
  must(rename_dossier(h, " Atelier Nord "));

  // A tab inside the name, unlike one at its end, is kept and shows as `\t` in the scope.
  RoleInput chef = role_input("Chef\tbis");
  chef.is_creator = true;
  const std::string role = must(upsert_role(h, chef)).id.str();
  std::string typed = role;
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (auto& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  chef.id = " " + typed + " ";  // as typed: the update still names the stored role
  chef.display_name = "Chef";
  chef.is_creator = false;
  must(upsert_role(h, chef));

  KnowHowInput know_how;
  know_how.name = "Clôture";
  const std::string k = must(upsert_know_how(h, know_how)).id.str();
  DigitalAssetInput asset;
  asset.name = "Dépôt";
  const std::string a = must(upsert_digital_asset(h, asset)).id.str();
  TechnicalDependencyInput dependency;
  dependency.name = "Serveur";
  const std::string t = must(upsert_technical_dependency(h, dependency)).id.str();
  auto doc = document_input("Guide", "docs/guide.md");
  const std::string d = must(upsert_document(h, doc)).id.str();
  // With its id set, the same input becomes an update and is recorded as `document_update`; the
  // mission below does likewise.
  doc.id = d;
  must(upsert_document(h, doc));

  auto mission_in = mission_input("Livrer", all_of({k, d}));
  const auto mission = must(upsert_capability(h, mission_in));
  const std::string m = mission.id.str();
  mission_in.id = m;
  must(upsert_capability(h, mission_in));
  must(set_capability_selected(h, mission.id, false));

  const std::string p = must(declare_proof(h, *core::parse_id(k), "observed", "")).id.str();
  auto session = core::draft_exercise_for_capability(must(load_dossier(h)).organization.id,
                                                     *core::find_capability(must(load_dossier(h)), mission.id), {});
  // Stops the test here when no draft was made, as the lines below dereference it.
  ASSERT_TRUE(session);
  must(save_exercise(h, *session));
  const std::string run = session->run.id.str();

  // The exports are kept because their scopes carry a content hash, which is rebuilt below from
  // the returned texts.
  const auto markdown = must(export_transmission_markdown(h));
  const auto html = must(export_transmission_html(h));
  // The deletions come last, and their scopes must still give the name of what was removed.
  must(delete_entity(h, *core::parse_id(a)));
  must(delete_entity(h, mission.id));
  const std::int64_t to = core::now_secs();

  // Puts the name in without escaping it, so callers pass it already in JSON form, as the first
  // expected row does with its quotes.
  const auto scope = [](const std::string& id, const std::string& kind, const std::string& name) {
    return "{\"id\":\"" + id + "\",\"kind\":\"" + kind + "\",\"name\":\"" + name + "\"}";
  };
  // Scopes are compared as text, so the keys must stand in the order written, which is
  // alphabetical: `is_creator` falls between `id` and `kind`, and `selected` after `name`.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"dossier_create", scope(org, "organization", "Atelier \\\"Zoé\\\"/Nord")},
      {"dossier_rename", scope(org, "organization", "Atelier Nord")},
      {"role_create", "{\"id\":\"" + role + "\",\"is_creator\":true,\"kind\":\"role\",\"name\":\"Chef\\tbis\"}"},
      {"role_update", "{\"id\":\"" + role + "\",\"is_creator\":false,\"kind\":\"role\",\"name\":\"Chef\"}"},
      {"know_how_create", scope(k, "know_how", "Clôture")},
      {"digital_asset_create", scope(a, "digital_asset", "Dépôt")},
      {"technical_dependency_create", scope(t, "technical_dependency", "Serveur")},
      {"document_create", scope(d, "document", "Guide")},
      {"document_update", scope(d, "document", "Guide")},
      {"capability_create", scope(m, "capability", "Livrer")},
      {"capability_update", scope(m, "capability", "Livrer")},
      {"capability_set_selected",
       "{\"id\":\"" + m + "\",\"kind\":\"capability\",\"name\":\"Livrer\",\"selected\":false}"},
      {"proof_observed", scope(p, "proof", "preuve:Observed")},
      {"exercise_draft", "{\"capability_id\":\"" + m + "\",\"id\":\"" + run + "\",\"kind\":\"exercise_run\"}"},
      {"transmission_export", "{\"content_hash\":\"" + core::content_hash_str(markdown.text) +
                                  "\",\"file\":\"transmission-pack.md\",\"kind\":\"pack\"}"},
      {"transmission_export_html", "{\"content_hash\":\"" + core::content_hash_str(html.text) +
                                       "\",\"file\":\"transmission-pack.html\",\"kind\":\"pack_html\"}"},
      {"digital_asset_delete", scope(a, "digital_asset", "Dépôt")},
      {"capability_delete", scope(m, "capability", "Livrer")},
  };

  const auto rows = audit_rows(h.conn);
  std::vector<std::pair<std::string, std::string>> recorded;
  for (const auto& r : rows) recorded.emplace_back(r.action, r.scope_json);
  // Comparing the full lists also catches an extra row, such as one left by a mere load of the
  // dossier.
  EXPECT_EQ(recorded, expected);
  expect_sound_chain(rows, org, from, to);
  // The library's own check must agree with the one rebuilt here, and count all eighteen rows.
  EXPECT_EQ(must(verify_audit_chain(h)), expected.size());
}

// The first opening seeds the demo and the second must find it there, adding no second event.
TEST(AuditTrail, TheDemoIsRecordedOnceAsItsSeeding) {
  TempDir tmp;
  const std::int64_t from = core::now_secs();
  must(open_dossier(tmp.path(), "demo"));
  const auto opened = must(open_dossier(tmp.path(), "demo"));
  const auto rows = audit_rows(opened.handle.conn);
  // An assertion that ends the test, since rows[0] is read next and must exist.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].action, "seed_atelier_corlis");
  EXPECT_EQ(rows[0].scope_json, "{\"capabilities\":6}");
  expect_sound_chain(rows, core::demo_organization_id().str(), from, core::now_secs());
}

}  // namespace
}  // namespace lumeth::storage
