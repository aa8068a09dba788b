// Means edits: roles with their accesses, relay and creator mark, and the
// four plain means. The refusals are in edit_refusals_test.cpp.

#include <gtest/gtest.h>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// The helpers read the creator from the organisation row, where the mark is stored, instead of
// trusting the role that the upsert returns.
struct MeansEdits : DossierFixture {
  // The organisation's creator role id, "<null>" when it has none.
  std::string creator() { return query_texts(conn(), "SELECT creator_role_id FROM organizations").front(); }
  // Without an id this creates a role; with one it updates that role. The flag is set on each
  // call, since saving a role without it can also clear the mark.
  core::Role save_role(const std::string& name, bool is_creator, std::optional<std::string> id = {}) {
    auto in = role_input(name);
    in.id = std::move(id);
    in.is_creator = is_creator;
    return must(upsert_role(handle(), in));
  }
};

// Used to send ids in another case than the stored one. The cast to `unsigned char` is needed
// because `std::tolower` is undefined for negative values, which the bytes of accented letters can
// be.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(MeansEdits, ARoleKeepsEachAccessOnceInTheOrderOfItsFirstMention) {
  const auto relay = save_role("Relais", false);
  const auto doc = must(upsert_document(handle(), document_input("Coffre")));
  auto in = role_input(" Gérant ");
  in.responsibility = " Pilote ";
  // Three mentions of two entities. The first, in lower case after a space, resolves to the relay,
  // so the last one is a repeat and is dropped: relay, document, relay becomes relay, document.
  // Duplicates must therefore be compared after the ids are parsed, not as text.
  in.required_access = {" " + lower(relay.id.str()), doc.id.str(), relay.id.str()};
  in.identified_relay = " " + lower(relay.id.str());
  in.availability = core::Availability::Unavailable;
  in.is_creator = true;
  const auto role = must(upsert_role(handle(), in));

  EXPECT_EQ(role.display_name, "Gérant");
  EXPECT_EQ(role.responsibility, "Pilote");
  EXPECT_EQ(role.required_access, (std::vector<core::Id>{relay.id, doc.id}));
  EXPECT_EQ(role.identified_relay, relay.id);
  EXPECT_EQ(role.observed_takeover, std::nullopt);
  EXPECT_EQ(role.availability, core::Availability::Unavailable);
  EXPECT_EQ(must(load_dossier(handle())).roles.back(), role);
  // The filter leaves out the relay role, which names no relay itself, so a single row is
  // expected.
  EXPECT_EQ(query_texts(conn(), "SELECT responsibility || '|' || identified_relay_id FROM roles "
                                "WHERE identified_relay_id IS NOT NULL"),
            std::vector<std::string>{"Pilote|" + relay.id.str()});
  EXPECT_EQ(last_audit(conn()), "role_create {\"id\":\"" + role.id.str() +
                                    "\",\"is_creator\":true,\"kind\":\"role\",\"name\":\"Gérant\"}");
}

TEST_F(MeansEdits, TheCreatorMarkMovesOnlyWhereTheFlagSays) {
  const auto a = save_role("A", true);
  EXPECT_EQ(creator(), a.id.str());
  const auto b = save_role("B", false);
  EXPECT_EQ(creator(), a.id.str()) << "another role saved without the flag leaves the creator";
  save_role("B", true, b.id.str());
  EXPECT_EQ(creator(), b.id.str()) << "the flag replaces the previous creator";
  // Role A no longer holds the mark at this point. Saving it without the flag must not clear the
  // mark that B holds.
  save_role("A", false, a.id.str());
  EXPECT_EQ(creator(), b.id.str());
  // The id is sent in lower case, so the comparison with the stored creator has to work on the
  // resolved id for the mark to be cleared.
  save_role("B", false, lower(b.id.str()));
  EXPECT_EQ(creator(), "<null>") << "the creator saved without the flag clears it";
  EXPECT_EQ(last_audit(conn()),
            "role_update {\"id\":\"" + b.id.str() + "\",\"is_creator\":false,\"kind\":\"role\",\"name\":\"B\"}");
}

TEST_F(MeansEdits, EditingAMeansKeepsItsRowCreationTime) {
  const auto doc = must(upsert_document(handle(), document_input("Doc", "a.md")));
  // Both times are forced to 5, far from the present, so that a kept creation time cannot be
  // confused with a freshly written one.
  must(execute(conn(), "UPDATE entities SET created_at = 5, updated_at = 5 WHERE id = ?1", doc.id.str()));
  auto in = document_input("Doc renommé", "b.md");
  in.id = doc.id.str();
  const auto before = core::now_secs();
  must(upsert_document(handle(), in));
  EXPECT_EQ(query_texts(conn(), "SELECT kind || '|' || name || '|' || created_at FROM entities WHERE kind = 'document'"),
            std::vector<std::string>{"document|Doc renommé|5"});
  // At least, not greater: the clock counts whole seconds and the edit can fall within the same
  // one.
  EXPECT_GE(query_int(conn(), "SELECT updated_at FROM entities WHERE kind = 'document'"), before);
  EXPECT_EQ(last_audit(conn()),
            "document_update {\"id\":\"" + doc.id.str() + "\",\"kind\":\"document\",\"name\":\"Doc renommé\"}");
}

// Each text field is sent with blanks around it, and the letters differ so that two swapped
// columns would show.
TEST_F(MeansEdits, PlainMeansAreStoredTrimmed) {
  KnowHowInput k;
  k.name = " Relancer ";
  k.method = " m ";
  k.decisions = " d ";
  k.exceptions = " e ";
  k.examples = " x ";
  k.conditions_of_use = " c ";
  k.availability = core::Availability::Available;
  const auto know_how = must(upsert_know_how(handle(), k));
  EXPECT_EQ(std::vector<std::string>({know_how.name, know_how.method, know_how.decisions, know_how.exceptions,
                                      know_how.examples, know_how.conditions_of_use}),
            (std::vector<std::string>{"Relancer", "m", "d", "e", "x", "c"}));
  EXPECT_EQ(know_how.availability, core::Availability::Available);
  EXPECT_EQ(audit_actions(conn()).back(), "know_how_create");

  DigitalAssetInput a;
  a.name = "Site";
  a.kind = " web ";
  a.locator = " https://exemple.test ";
  a.version = " 2 ";
  const auto asset = must(upsert_digital_asset(handle(), a));
  EXPECT_EQ(asset.kind + "|" + asset.locator + "|" + asset.version, "web|https://exemple.test|2");
  EXPECT_EQ(asset.availability, core::Availability::Unknown);
  EXPECT_EQ(audit_actions(conn()).back(), "digital_asset_create");

  TechnicalDependencyInput t;
  t.name = "Banque";
  t.service_or_machine_or_vendor = " Banque pro ";
  // An optional text made only of blanks is stored as absent, not as an empty string.
  t.licence = " \t ";
  t.authorization_note = " procuration ";
  t.critical = true;
  const auto dep = must(upsert_technical_dependency(handle(), t));
  EXPECT_EQ(dep.service_or_machine_or_vendor, "Banque pro");
  EXPECT_EQ(dep.licence, std::nullopt);
  EXPECT_EQ(dep.authorization_note, "procuration");
  EXPECT_TRUE(dep.critical);
  EXPECT_EQ(audit_actions(conn()).back(), "technical_dependency_create");

  // Comparing whole lists after a reload checks two things at once: each means came back as the
  // upsert returned it, and none was stored twice or under another kind.
  const auto b = must(load_dossier(handle()));
  EXPECT_EQ(b.know_hows, std::vector<core::KnowHow>{know_how});
  EXPECT_EQ(b.digital_assets, std::vector<core::DigitalAsset>{asset});
  EXPECT_EQ(b.technical_dependencies, std::vector<core::TechnicalDependency>{dep});
  EXPECT_EQ(query_int(conn(), "SELECT COUNT(*) FROM roles") + query_int(conn(), "SELECT COUNT(*) FROM capabilities"), 0);
}

TEST_F(MeansEdits, ADocumentHashesItsTrimmedLocatorText) {
  // The blanks are trimmed away first, and an empty locator gets no hash at all rather than the
  // hash of an empty text.
  const auto none = must(upsert_document(handle(), document_input("Vide", "  ")));
  EXPECT_EQ(none.locator, "");
  EXPECT_EQ(none.content_hash, std::nullopt);
  const auto a = must(upsert_document(handle(), document_input("A", " docs/a.md ")));
  const auto b = must(upsert_document(handle(), document_input("B", "docs/a.md")));
  // The hash covers the locator text after trimming, so two documents with the same locator share
  // it whatever their names.
  EXPECT_EQ(a.content_hash, core::content_hash_str("docs/a.md"));
  EXPECT_EQ(a.content_hash, b.content_hash);
}

struct DemoMeans : DemoFixture {};

TEST_F(DemoMeans, ARoleObservedTakingOverKeepsItWhenEdited) {
  auto in = role_input("Nalie");
  // The input record has no field for an observed takeover, so an edit can keep it only by
  // carrying it over from the stored role.
  in.id = demo_text(3);
  const auto role = must(upsert_role(handle(), in));
  EXPECT_EQ(role.observed_takeover, demo_id(41));
  EXPECT_EQ(query_int(conn(), "SELECT created_at FROM entities WHERE id = '01J7PX8M000000000000000003'"),
            core::kDemoT0);
  // Editing role 3 must leave the creator mark on role 2.
  EXPECT_EQ(query_texts(conn(), "SELECT creator_role_id FROM organizations"), std::vector<std::string>{demo_text(2)});
}

}  // namespace
}  // namespace lumeth::storage
