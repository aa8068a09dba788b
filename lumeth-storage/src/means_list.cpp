// The means list of the mission editor. Only the creator role stored in the
// organisation is marked: the demo's fall-back to its fixed creator role
// belongs to the analysis, not to this list.

#include <string>

#include "lumeth/storage/edit.hpp"
#include "lumeth/storage/load.hpp"

namespace lumeth::storage {

namespace {

template <class Record>
void append_means(std::vector<MeanItem>& out, const std::vector<Record>& records, core::EntityKind kind) {
  for (const auto& r : records) {
    out.push_back(MeanItem{r.id, std::string(entity_kind_text(kind)), r.name, r.availability, false});
  }
}

}  // namespace

StorageResult<std::vector<MeanItem>> list_means(const DossierHandle& handle) {
  auto bundle = load_dossier(handle);
  if (!bundle) return std::unexpected(bundle.error());
  const auto& creator = bundle->organization.creator_role_id;
  std::vector<MeanItem> out;
  for (const auto& role : bundle->roles) {
    out.push_back(MeanItem{role.id, std::string(entity_kind_text(core::EntityKind::Role)), role.display_name,
                           role.availability, creator == role.id});
  }
  append_means(out, bundle->know_hows, core::EntityKind::KnowHow);
  append_means(out, bundle->digital_assets, core::EntityKind::DigitalAsset);
  append_means(out, bundle->technical_dependencies, core::EntityKind::TechnicalDependency);
  append_means(out, bundle->documents, core::EntityKind::Document);
  return out;
}

}  // namespace lumeth::storage

namespace lumeth::core {

void JsonCodec<storage::MeanItem>::write(JsonWriter& w, const storage::MeanItem& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id.str());
  w.key("kind");
  w.string(v.kind);
  w.key("name");
  w.string(v.name);
  w.key("availability");
  w.string(enum_name(v.availability));
  w.key("is_creator");
  w.boolean(v.is_creator);
  w.end_object();
}

}  // namespace lumeth::core
