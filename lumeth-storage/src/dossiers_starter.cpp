// The small-business starter: a new dossier filled with two roles, two
// technical dependencies, three documents and three missions that depend on
// them.
//
// The content goes through the same edit operations as the user's own typing,
// so it is checked like user input and every element gets its own
// transaction and audit event: a starter dossier cannot be told apart from
// one typed in by hand. Later edits name the elements by the ids the earlier
// ones returned. A failing edit stops the sequence and leaves what was stored.
// The whole starter is written while the new dossier is still out of sight
// (see dossiers.cpp), so a killed creation leaves no half-filled starter.

#include <string>
#include <vector>

#include "dossiers_internal.hpp"
#include "lumeth/storage/dossiers.hpp"
#include "lumeth/storage/edit.hpp"
#include "lumeth/storage/paths.hpp"

namespace lumeth::storage {

namespace {

using core::Availability;

TechnicalDependencyInput critical_dependency(std::string name, std::string vendor, std::string note) {
  TechnicalDependencyInput t;
  t.name = std::move(name);
  t.service_or_machine_or_vendor = std::move(vendor);
  t.authorization_note = std::move(note);
  t.critical = true;
  t.availability = Availability::Available;
  return t;
}

DocumentInput document(std::string name, std::string locator) {
  DocumentInput d;
  d.name = std::move(name);
  d.locator = std::move(locator);
  d.availability = Availability::Unknown;
  return d;
}

CapabilityInput mission(std::string name, std::string expected_result, std::string quality_level,
                        std::int64_t max_delay_secs, const core::Id& owner, const std::vector<core::Id>& means) {
  CapabilityInput c;
  c.name = std::move(name);
  c.expected_result = std::move(expected_result);
  c.quality_level = std::move(quality_level);
  c.max_delay_secs = max_delay_secs;
  c.validation_owner_role_id = owner.str();
  c.selected_for_dashboard = true;
  DependencyGroup group;
  group.mode = GroupMode::All;
  for (const auto& id : means) group.means.push_back(MeanRef{id.str(), true});
  c.dependency.groups.push_back(std::move(group));
  return c;
}

StorageResult<void> fill_starter(const DossierHandle& handle) {
  RoleInput relay_input;
  relay_input.display_name = "Relais désigné";
  relay_input.responsibility = "Prend le relais temporaire sur les missions critiques en cas d'absence";
  relay_input.availability = Availability::Unknown;
  auto relay = upsert_role(handle, relay_input);
  if (!relay) return std::unexpected(relay.error());

  RoleInput head_input;
  head_input.display_name = "Dirigeant / Créateur";
  head_input.responsibility = "Pilote l'activité, les accès clés et les validations critiques";
  head_input.identified_relay = relay->id.str();
  head_input.is_creator = true;
  head_input.availability = Availability::Available;
  auto head = upsert_role(handle, head_input);
  if (!head) return std::unexpected(head.error());

  auto banking = upsert_technical_dependency(
      handle, critical_dependency("Banque en ligne & outil de facturation", "Banque pro + logiciel de facturation",
                                  "Vérifier la procuration / délégation bancaire hors bande"));
  if (!banking) return std::unexpected(banking.error());
  auto services = upsert_technical_dependency(
      handle, critical_dependency("Messagerie, noms de domaine & sauvegardes",
                                  "Registrar DNS, hébergeur, coffre de sauvegardes",
                                  "Accès administrateur de secours à tester sans le créateur"));
  if (!services) return std::unexpected(services.error());

  auto invoicing =
      upsert_document(handle, document("Procédure facturation & trésorerie", "docs/procedure-facturation.md"));
  if (!invoicing) return std::unexpected(invoicing.error());
  auto delivery = upsert_document(handle, document("Processus de livraison client", "docs/processus-livraison.md"));
  if (!delivery) return std::unexpected(delivery.error());
  auto access =
      upsert_document(handle, document("Inventaire des accès & prestataires critiques", "docs/inventaire-acces-it.md"));
  if (!access) return std::unexpected(access.error());

  const std::vector<CapabilityInput> missions{
      mission("Facturer les clients et suivre la trésorerie",
              "Factures du mois émises, relances envoyées et échéances fournisseurs réglées",
              "Zéro retard critique sur les salaires, charges et fournisseurs clés", 432000, head->id,
              {relay->id, banking->id, invoicing->id}),
      mission("Assurer la livraison des prestations en cours",
              "Livrables clients remis dans les délais sans blocage qualité",
              "Conforme au cahier des charges convenu avec le client", 259200, head->id, {relay->id, delivery->id}),
      mission("Maintenir les accès IT, domaines et sauvegardes",
              "Services en ligne maintenus, domaines renouvelés et sauvegardes vérifiées",
              "Aucune coupure de messagerie, site ou outil métier", 172800, head->id,
              {relay->id, services->id, access->id}),
  };
  for (const auto& input : missions) {
    if (auto saved = upsert_capability(handle, input); !saved) return std::unexpected(saved.error());
  }
  return {};
}

}  // namespace

StorageResult<OpenedDossier> create_starter_dossier(const std::filesystem::path& data_dir,
                                                    std::string_view organization_name) {
  return detail::create_dossier_with(data_dir, organization_name, &init_organization, &fill_starter);
}

StorageResult<OpenedDossier> create_user_starter_dossier(std::string_view organization_name) {
  return create_starter_dossier(user_data_dir(), organization_name);
}

}  // namespace lumeth::storage
