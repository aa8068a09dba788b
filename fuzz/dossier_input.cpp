// Reading and writing the one-record-a-line dossier of dossier_input.hpp.

#include "dossier_input.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "lumeth/core/expr.hpp"
#include "lumeth/core/json.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::fuzz {

namespace {

using namespace lumeth::core;

// The records that storage keeps column by column, by the keys of their
// command-result writers, in the writers' order.
const std::array<Field<Organization>, 5> kOrganizationFields{{
    field<&Organization::id>("id"),
    field<&Organization::name>("name"),
    field<&Organization::created_at>("created_at"),
    field<&Organization::creator_role_id>("creator_role_id"),
    field<&Organization::is_demo>("is_demo"),
}};

const std::array<Field<Link>, 8> kLinkFields{{
    field<&Link::id>("id"),
    field<&Link::organization_id>("organization_id"),
    field<&Link::src_id>("src_id"),
    field<&Link::dst_id>("dst_id"),
    field<&Link::rel_type>("rel_type"),
    field<&Link::status>("status"),
    field<&Link::note>("note"),
    field<&Link::created_at>("created_at"),
}};

const std::array<Field<ExerciseRun>, 7> kRunFields{{
    field<&ExerciseRun::id>("id"),
    field<&ExerciseRun::contract_id>("contract_id"),
    field<&ExerciseRun::organization_id>("organization_id"),
    field<&ExerciseRun::state>("state"),
    field<&ExerciseRun::outcome>("outcome"),
    field<&ExerciseRun::started_at>("started_at"),
    field<&ExerciseRun::ended_at>("ended_at"),
}};

const std::array<Field<ExerciseEvent>, 5> kEventFields{{
    field<&ExerciseEvent::id>("id"),
    field<&ExerciseEvent::run_id>("run_id"),
    field<&ExerciseEvent::lane>("lane"),
    field<&ExerciseEvent::at>("at"),
    field<&ExerciseEvent::payload>("payload"),
}};

const std::array<Field<MissionSheet>, 13> kSheetFields{{
    field<&MissionSheet::id>("id"),
    field<&MissionSheet::organization_id>("organization_id"),
    field<&MissionSheet::capability_id>("capability_id"),
    field<&MissionSheet::version>("version"),
    field<&MissionSheet::title>("title"),
    field<&MissionSheet::markdown>("markdown"),
    field<&MissionSheet::exceptions>("exceptions"),
    field<&MissionSheet::decisions>("decisions"),
    field<&MissionSheet::document_names>("document_names"),
    field<&MissionSheet::run_state_label>("run_state_label"),
    field<&MissionSheet::succeeded>("succeeded"),
    field<&MissionSheet::content_hash>("content_hash"),
    field<&MissionSheet::created_at>("created_at"),
}};

template <class R, std::size_t N>
std::optional<R> read_table(std::string_view text, std::string_view name, const std::array<Field<R>, N>& fields) {
  JsonReader r(text);
  auto v = read_record(r, name, fields);
  if (!v || !r.finish()) return std::nullopt;
  return std::move(*v);
}

template <class T>
std::optional<T> read_codec(std::string_view text) {
  auto v = read_json<T>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Appends the record unless the line is not one; false past the bound.
template <class T>
bool add(std::vector<T>& list, std::optional<T> record, std::size_t bound = kMaxElementsPerKind) {
  if (!record) return true;
  if (list.size() >= bound) return false;
  list.push_back(std::move(*record));
  return true;
}

// Counts the leaves that a walk of the mission's normalised expression meets,
// following every leaf that names a mission not already being walked; false
// once the count passes the budget.
class WalkBudget {
 public:
  explicit WalkBudget(const Bundle& bundle) : bundle_(bundle) {
    for (const auto& c : bundle.capabilities) missions_.try_emplace(c.id, &c);
  }

  bool walk(const Capability& mission) {
    if (std::find(stack_.begin(), stack_.end(), mission.id) != stack_.end()) return true;
    stack_.push_back(mission.id);
    for (const auto& [id, required] : leaves_of(mission)) {
      if (++count_ > kMaxWalkedLeaves) return false;
      const auto it = missions_.find(id);
      if (it != missions_.end() && !walk(*it->second)) return false;
    }
    stack_.pop_back();
    return true;
  }

 private:
  const std::vector<std::pair<Id, bool>>& leaves_of(const Capability& mission) {
    auto [it, inserted] = leaves_.try_emplace(mission.id);
    if (inserted) it->second = list_leaves(simplify_expr(expand_role_access(mission.dependency, bundle_.role_access)));
    return it->second;
  }

  const Bundle& bundle_;
  std::map<Id, const Capability*> missions_;
  std::map<Id, std::vector<std::pair<Id, bool>>> leaves_;
  std::vector<Id> stack_;
  std::size_t count_ = 0;
};

bool within_walk_budget(const Bundle& bundle) {
  WalkBudget budget(bundle);
  for (const auto& c : bundle.capabilities) {
    if (!budget.walk(c)) return false;
  }
  return true;
}

template <class T, class Write>
void write_lines(std::string& out, char tag, const std::vector<T>& list, Write write) {
  for (const auto& v : list) {
    out += tag;
    out += write(v);
    out += '\n';
  }
}

}  // namespace

std::optional<DossierInput> read_dossier_input(std::string_view text) {
  DossierInput in;
  Bundle& b = in.bundle;
  bool ok = true;
  while (ok && !text.empty()) {
    const std::size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    if (line.empty()) continue;
    const std::string_view json = line.substr(1);
    switch (line.front()) {
      case 'O':
        if (auto o = read_table(json, "Organization", kOrganizationFields)) b.organization = std::move(*o);
        break;
      case 'N':
        if (auto n = read_codec<std::int64_t>(json)) in.now = *n;
        break;
      case 'C': ok = add(b.capabilities, read_codec<Capability>(json), kMaxMissions); break;
      case 'R': ok = add(b.roles, read_codec<Role>(json)); break;
      case 'K': ok = add(b.know_hows, read_codec<KnowHow>(json)); break;
      case 'A': ok = add(b.digital_assets, read_codec<DigitalAsset>(json)); break;
      case 'T': ok = add(b.technical_dependencies, read_codec<TechnicalDependency>(json)); break;
      case 'D': ok = add(b.documents, read_codec<Document>(json)); break;
      case 'S': ok = add(b.sources, read_codec<Source>(json)); break;
      case 'P': ok = add(b.proofs, read_codec<Proof>(json)); break;
      case 'L': ok = add(b.links, read_table(json, "Link", kLinkFields)); break;
      case 'X': ok = add(b.contracts, read_codec<ExerciseContract>(json)); break;
      case 'U': ok = add(b.runs, read_table(json, "ExerciseRun", kRunFields)); break;
      case 'E': ok = add(b.events, read_table(json, "ExerciseEvent", kEventFields)); break;
      case 'M': ok = add(in.sheets, read_table(json, "MissionSheet", kSheetFields)); break;
      case 'Q': ok = add(in.acts, read_codec<TakeoverAct>(json)); break;
      default: break;
    }
  }
  if (!ok) return std::nullopt;
  rebuild_bundle_indexes(b);
  if (!within_walk_budget(b)) return std::nullopt;
  return in;
}

std::string write_dossier_input(const DossierInput& in) {
  const Bundle& b = in.bundle;
  std::string out;
  out += 'O' + write_organization_json(b.organization) + '\n';
  out += 'N' + std::to_string(in.now) + '\n';
  write_lines(out, 'C', b.capabilities, [](const Capability& v) { return write_capability_json(v); });
  write_lines(out, 'R', b.roles, [](const Role& v) { return write_role_json(v); });
  write_lines(out, 'K', b.know_hows, [](const KnowHow& v) { return write_know_how_json(v); });
  write_lines(out, 'A', b.digital_assets, [](const DigitalAsset& v) { return write_digital_asset_json(v); });
  write_lines(out, 'T', b.technical_dependencies,
              [](const TechnicalDependency& v) { return write_technical_dependency_json(v); });
  write_lines(out, 'D', b.documents, [](const Document& v) { return write_document_json(v); });
  write_lines(out, 'S', b.sources, [](const Source& v) { return write_source_json(v); });
  write_lines(out, 'P', b.proofs, [](const Proof& v) { return write_proof_json(v); });
  write_lines(out, 'L', b.links, [](const Link& v) { return write_link_json(v); });
  write_lines(out, 'X', b.contracts, [](const ExerciseContract& v) { return write_contract_json(v); });
  write_lines(out, 'U', b.runs, [](const ExerciseRun& v) { return write_run_json(v); });
  write_lines(out, 'E', b.events, [](const ExerciseEvent& v) { return write_json(v); });
  write_lines(out, 'M', in.sheets, [](const MissionSheet& v) { return write_mission_sheet_json(v); });
  write_lines(out, 'Q', in.acts, [](const TakeoverAct& v) { return write_takeover_act_json(v); });
  return out;
}

}  // namespace lumeth::fuzz
