// The small-business starter: its contents, its audit chain of eleven
// events, its summary, and its refusal of a blank name.

#include <gtest/gtest.h>

#include <set>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;
using core::Availability;

// Each test creates starter dossiers under a temporary directory and reads them back through the
// returned handle. The contents are compared piece by piece, with links between elements checked
// by the ids just loaded, since these are new for each dossier. The other tests look at the audit
// chain and the returned summary, at what a refused name leaves on disk, and at whether two
// dossiers have ids in common.
struct Starter : ::testing::Test {
  TempDir tmp;
  // The two inner directories do not exist yet, so creation has to make them, and a refusal can be
  // recognised by their absence.
  std::filesystem::path data = tmp.path() / "Orvane" / "Lumeth";
};

TEST_F(Starter, HoldsItsRolesMeansAndMissions) {
  // The blanks around the name must be gone from the stored organisation.
  const auto created = must(create_starter_dossier(data, "  Agence Clos Fendel "));
  const auto b = must(load_dossier(created.handle));
  EXPECT_EQ(b.organization.name, "Agence Clos Fendel");

  ASSERT_EQ(b.roles.size(), 2u);
  const auto& relay = b.roles[0];
  const auto& head = b.roles[1];
  EXPECT_EQ(relay.display_name, "Relais désigné");
  EXPECT_EQ(relay.responsibility, "Prend le relais temporaire sur les missions critiques en cas d'absence");
  EXPECT_EQ(relay.identified_relay, std::nullopt);
  EXPECT_EQ(relay.availability, Availability::Unknown);
  EXPECT_EQ(head.display_name, "Dirigeant / Créateur");
  EXPECT_EQ(head.responsibility, "Pilote l'activité, les accès clés et les validations critiques");
  // The head points to the relay by id, and the relay itself points to nobody. The head is also
  // the organisation's creator, although it comes second in the list.
  EXPECT_EQ(head.identified_relay, relay.id);
  EXPECT_EQ(head.availability, Availability::Available);
  EXPECT_TRUE(relay.required_access.empty() && head.required_access.empty());
  EXPECT_EQ(b.organization.creator_role_id, head.id);

  ASSERT_EQ(b.technical_dependencies.size(), 2u);
  const auto& banking = b.technical_dependencies[0];
  const auto& services = b.technical_dependencies[1];
  EXPECT_EQ(banking.name, "Banque en ligne & outil de facturation");
  EXPECT_EQ(banking.service_or_machine_or_vendor, "Banque pro + logiciel de facturation");
  // The note asks for a check made outside the dossier, and the dependency is nevertheless stored
  // as available and critical, as the loop below expects.
  EXPECT_EQ(banking.authorization_note, "Vérifier la procuration / délégation bancaire hors bande");
  EXPECT_EQ(services.name, "Messagerie, noms de domaine & sauvegardes");
  EXPECT_EQ(services.service_or_machine_or_vendor, "Registrar DNS, hébergeur, coffre de sauvegardes");
  EXPECT_EQ(services.authorization_note, "Accès administrateur de secours à tester sans le créateur");
  for (const auto& t : b.technical_dependencies) {
    EXPECT_EQ(t.licence, std::nullopt);
    EXPECT_TRUE(t.critical);
    EXPECT_EQ(t.availability, Availability::Available);
  }

  ASSERT_EQ(b.documents.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> documents{
      {"Procédure facturation & trésorerie", "docs/procedure-facturation.md"},
      {"Processus de livraison client", "docs/processus-livraison.md"},
      {"Inventaire des accès & prestataires critiques", "docs/inventaire-acces-it.md"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b.documents[i].name, documents[i].first);
    EXPECT_EQ(b.documents[i].locator, documents[i].second);
    // The hash is taken from the locator text, not from the contents of a file at that path.
    EXPECT_EQ(b.documents[i].content_hash, core::content_hash_str(documents[i].second));
    EXPECT_EQ(b.documents[i].availability, Availability::Unknown);
  }

  struct Expected {
    std::string name, expected_result, quality_level;
    std::int64_t max_delay_secs;
    // The order counts: the leaves are built in this order and compared as one expression, with
    // the relay first.
    std::vector<core::Id> means;
  };
  // The delays are in seconds: 432000 is 5 days, 259200 is 3 days and 172800 is 2 days. The second
  // mission has only two means, the relay and a document, as it relies on no technical dependency.
  const std::vector<Expected> missions{
      {"Facturer les clients et suivre la trésorerie",
       "Factures du mois émises, relances envoyées et échéances fournisseurs réglées",
       "Zéro retard critique sur les salaires, charges et fournisseurs clés", 432000,
       {relay.id, banking.id, b.documents[0].id}},
      {"Assurer la livraison des prestations en cours", "Livrables clients remis dans les délais sans blocage qualité",
       "Conforme au cahier des charges convenu avec le client", 259200, {relay.id, b.documents[1].id}},
      {"Maintenir les accès IT, domaines et sauvegardes",
       "Services en ligne maintenus, domaines renouvelés et sauvegardes vérifiées",
       "Aucune coupure de messagerie, site ou outil métier", 172800, {relay.id, services.id, b.documents[2].id}},
  };
  ASSERT_EQ(b.capabilities.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& m = b.capabilities[i];
    EXPECT_EQ(m.name, missions[i].name);
    EXPECT_EQ(m.expected_result, missions[i].expected_result);
    EXPECT_EQ(m.quality_level, missions[i].quality_level);
    EXPECT_EQ(m.max_delay_secs, missions[i].max_delay_secs);
    EXPECT_EQ(m.validation_owner_role_id, head.id);
    EXPECT_TRUE(m.selected_for_dashboard);
    std::vector<core::DependencyExpr> leaves;
    // The expected tree is rebuilt from the loaded ids, one leaf for each mean, and joined under a
    // single "all" node, so a nested or reordered tree would not be equal.
    for (const auto& id : missions[i].means) leaves.push_back(core::DependencyExpr::leaf(id, true));
    EXPECT_EQ(m.dependency, core::DependencyExpr::all(leaves));
  }
  EXPECT_TRUE(b.know_hows.empty() && b.digital_assets.empty() && b.sources.empty() && b.proofs.empty());
}

TEST_F(Starter, RecordsElevenEventsInOrderAndAnswersItsSummary) {
  const auto created = must(create_starter_dossier(data, "Agence"));
  // One creation, two roles, two technical dependencies, three documents and three missions make 1
  // + 2 + 2 + 3 + 3 = 11 events, the count that the verified chain must return.
  EXPECT_EQ(audit_actions(created.handle.conn),
            (std::vector<std::string>{"dossier_create", "role_create", "role_create", "technical_dependency_create",
                                      "technical_dependency_create", "document_create", "document_create",
                                      "document_create", "capability_create", "capability_create",
                                      "capability_create"}));
  EXPECT_EQ(must(verify_audit_chain(created.handle)), 11u);
  const auto roles = query_texts(created.handle.conn, "SELECT scope_json FROM audit_events WHERE action = 'role_create'");
  // The relay is created first and is not the creator; the head comes second and is.
  EXPECT_NE(roles[0].find("\"is_creator\":false,"), std::string::npos);
  EXPECT_NE(roles[1].find("\"is_creator\":true,"), std::string::npos);

  const auto& s = created.summary;
  // The summary's id is also the name of the dossier's directory, so the path can be rebuilt from
  // it.
  EXPECT_EQ(created.handle.dir, data / "dossiers" / s.id);
  EXPECT_TRUE(core::parse_id(s.id));
  EXPECT_EQ(s.organization_name, "Agence");
  EXPECT_EQ(s.capabilities, 3u);
  EXPECT_FALSE(s.in_progress);
  EXPECT_FALSE(s.is_demo);
  // The summary returned at creation must equal one read afresh from the database, so the two
  // cannot drift apart.
  EXPECT_EQ(s, must(read_dossier_summary(created.handle, s.id)));
}

TEST_F(Starter, ABlankNameCreatesNothing) {
  EXPECT_EQ(failure_text(create_starter_dossier(data, " \t ")), "le nom de l'organisation est obligatoire");
  // The check is on the topmost directory that creation would make, so the name must be refused
  // before anything is written to disk.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "Orvane"));
}

TEST_F(Starter, TwoStartersShareNoId) {
  // Collects the ids of the organisation, roles, technical dependencies, documents and missions, 1
  // + 2 + 2 + 3 + 3. A set drops duplicates, so a size of 11 also shows that no id is repeated
  // within one dossier.
  const auto ids_of = [](const OpenedDossier& d) {
    const auto b = must(load_dossier(d.handle));
    std::set<std::string> ids{b.organization.id.str()};
    for (const auto& x : b.roles) ids.insert(x.id.str());
    for (const auto& x : b.technical_dependencies) ids.insert(x.id.str());
    for (const auto& x : b.documents) ids.insert(x.id.str());
    for (const auto& x : b.capabilities) ids.insert(x.id.str());
    return ids;
  };
  const auto a = ids_of(must(create_starter_dossier(data, "A")));
  const auto b = ids_of(must(create_starter_dossier(data, "B")));
  EXPECT_EQ(a.size(), 11u);
  EXPECT_EQ(b.size(), 11u);
  std::vector<std::string> shared;
  // set_intersection needs both ranges sorted, which iterating a std::set guarantees.
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(shared));
  EXPECT_TRUE(shared.empty());
}

}  // namespace
}  // namespace lumeth::storage
