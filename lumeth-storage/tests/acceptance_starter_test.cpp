// The small-business starter as a reader of the file sees it: its element
// rows, its mirror rows and its audit scopes, each compared whole, so that a
// starter dossier is shown to be stored exactly as the same content typed in
// by hand.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "edit_test_support.hpp"

namespace lumeth::storage {
namespace {

using namespace testing;

// Ids are generated at creation and cannot be written down in advance. The test first reads them
// by element name, then builds each expected row around them and compares whole lists, so an
// extra, missing or misplaced row fails as well as a wrong value.
TEST(StarterFile, RowsAndScopesAreThoseOfOrdinaryEdits) {
  TempDir tmp;
  const auto created = must(create_starter_dossier(tmp.path(), "Agence"));
  const Connection& conn = created.handle.conn;

  // Element rows in load order: kind and name, and the id by which the other
  // rows name the element.
  std::map<std::string, std::string> id_of;
  std::vector<std::string> elements;
  // Elements created at the same time have equal created_at values, and the id then decides their
  // order. The expected list below thus also depends on ids sorting in the order of creation.
  for (const auto& row :
       query_texts(conn, "SELECT kind || '|' || name || '|' || id FROM entities ORDER BY created_at, id")) {
    // The id is the last field and holds no bar, so searching from the end finds its start even if
    // a name had a bar in it.
    const auto last = row.rfind('|');
    elements.push_back(row.substr(0, last));
    // The name lies between the first and the last bar. In "role|Ana|X1" they are at 4 and 8, so
    // the name starts at 5 and is 8 - 4 - 1 = 3 long, and id_of["Ana"] becomes "X1".
    id_of[row.substr(row.find('|') + 1, last - row.find('|') - 1)] = row.substr(last + 1);
  }
  EXPECT_EQ(elements, (std::vector<std::string>{
                          "role|Relais désigné",
                          "role|Dirigeant / Créateur",
                          "technical_dependency|Banque en ligne & outil de facturation",
                          "technical_dependency|Messagerie, noms de domaine & sauvegardes",
                          "document|Procédure facturation & trésorerie",
                          "document|Processus de livraison client",
                          "document|Inventaire des accès & prestataires critiques",
                          "capability|Facturer les clients et suivre la trésorerie",
                          "capability|Assurer la livraison des prestations en cours",
                          "capability|Maintenir les accès IT, domaines et sauvegardes",
                      }));
  // Looking up a name that was not loaded gives an empty id rather than an error. The element list
  // compared just before reports such a name first.
  const std::string relay = id_of["Relais désigné"], head = id_of["Dirigeant / Créateur"];
  const std::string banking = id_of["Banque en ligne & outil de facturation"];
  const std::string services = id_of["Messagerie, noms de domaine & sauvegardes"];
  const std::string invoicing = id_of["Procédure facturation & trésorerie"];
  const std::string delivery = id_of["Processus de livraison client"];
  const std::string access = id_of["Inventaire des accès & prestataires critiques"];

  // One expected row also means exactly one organization. Joining a NULL with || makes the whole
  // text NULL, so the nullable creator role is replaced by "-" to keep the rest readable.
  EXPECT_EQ(query_texts(conn, "SELECT coalesce(creator_role_id, '-') || '|' || is_demo FROM organizations"),
            std::vector<std::string>{head + "|0"});
  // Rowid order is insertion order here: the relay is stored first, and the head role then names
  // it. The relay has no relay of its own and shows "-".
  EXPECT_EQ(query_texts(conn, "SELECT id || '|' || responsibility || '|' || coalesce(identified_relay_id, '-') "
                              "FROM roles ORDER BY rowid"),
            (std::vector<std::string>{
                relay + "|Prend le relais temporaire sur les missions critiques en cas d'absence|-",
                head + "|Pilote l'activité, les accès clés et les validations critiques|" + relay,
            }));

  // Builds the dependency text byte by byte, so key order and the absence of spaces count. For ids
  // a and b it gives
  // {"And":[{"Leaf":{"entity_id":"a","required":true}},{"Leaf":{"entity_id":"b","required":true}}]}.
  const auto leaves = [](std::vector<std::string> ids) {
    std::string out = "{\"And\":[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The comma goes before each leaf but the first. The explicit std::string is needed because
      // two plain character pointers cannot be added.
      out += (i ? "," : "") + std::string("{\"Leaf\":{\"entity_id\":\"") + ids[i] + "\",\"required\":true}}";
    }
    return out + "]}";
  };
  // The delays are in seconds: 432000 is 5 days, 259200 is 3 and 172800 is 2. No column is wrapped
  // in coalesce, so a NULL in one of them would turn the whole row into NULL and fail the
  // comparison. The relay is the first leaf of each capability, and the head role validates all
  // three.
  EXPECT_EQ(query_texts(conn, "SELECT expected_result || '|' || quality_level || '|' || max_delay_secs || '|' || "
                              "validation_owner_role_id || '|' || selected || '|' || dependency_json "
                              "FROM capabilities ORDER BY rowid"),
            (std::vector<std::string>{
                "Factures du mois émises, relances envoyées et échéances fournisseurs réglées|"
                "Zéro retard critique sur les salaires, charges et fournisseurs clés|432000|" +
                    head + "|1|" + leaves({relay, banking, invoicing}),
                "Livrables clients remis dans les délais sans blocage qualité|"
                "Conforme au cahier des charges convenu avec le client|259200|" +
                    head + "|1|" + leaves({relay, delivery}),
                "Services en ligne maintenus, domaines renouvelés et sauvegardes vérifiées|"
                "Aucune coupure de messagerie, site ou outil métier|172800|" +
                    head + "|1|" + leaves({relay, services, access}),
            }));
  // Technical dependencies and documents have no mirror table.
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM sources") + query_int(conn, "SELECT COUNT(*) FROM proofs"), 0);

  const std::string org = must(load_dossier(created.handle)).organization.id.str();
  // Writes the three keys in byte order and does no escaping. That is enough for the names used
  // here, which hold no double quote or backslash; a name with one would need it.
  const auto scope = [](const std::string& id, const std::string& kind, const std::string& name) {
    return "{\"id\":\"" + id + "\",\"kind\":\"" + kind + "\",\"name\":\"" + name + "\"}";
  };
  // One event for the dossier and one for each of the ten elements, in the order they were
  // written, with no further update event in between. Role scopes carry the extra key is_creator,
  // which sorts between id and kind, so they are written out in full instead of through the
  // helper.
  EXPECT_EQ(query_texts(conn, "SELECT action || ' ' || scope_json FROM audit_events ORDER BY rowid"),
            (std::vector<std::string>{
                "dossier_create " + scope(org, "organization", "Agence"),
                "role_create {\"id\":\"" + relay + "\",\"is_creator\":false,\"kind\":\"role\",\"name\":\"Relais désigné\"}",
                "role_create {\"id\":\"" + head +
                    "\",\"is_creator\":true,\"kind\":\"role\",\"name\":\"Dirigeant / Créateur\"}",
                "technical_dependency_create " +
                    scope(banking, "technical_dependency", "Banque en ligne & outil de facturation"),
                "technical_dependency_create " +
                    scope(services, "technical_dependency", "Messagerie, noms de domaine & sauvegardes"),
                "document_create " + scope(invoicing, "document", "Procédure facturation & trésorerie"),
                "document_create " + scope(delivery, "document", "Processus de livraison client"),
                "document_create " + scope(access, "document", "Inventaire des accès & prestataires critiques"),
                "capability_create " +
                    scope(id_of["Facturer les clients et suivre la trésorerie"], "capability",
                          "Facturer les clients et suivre la trésorerie"),
                "capability_create " +
                    scope(id_of["Assurer la livraison des prestations en cours"], "capability",
                          "Assurer la livraison des prestations en cours"),
                "capability_create " +
                    scope(id_of["Maintenir les accès IT, domaines et sauvegardes"], "capability",
                          "Maintenir les accès IT, domaines et sauvegardes"),
            }));
  // DISTINCT would list a NULL or a second organization as a row of its own, so a single row shows
  // that each event belongs to this one.
  EXPECT_EQ(query_texts(conn, "SELECT DISTINCT organization_id FROM audit_events"), std::vector<std::string>{org});
}

}  // namespace
}  // namespace lumeth::storage
