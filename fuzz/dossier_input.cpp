// Reading and writing the one-record-a-line dossier of dossier_input.hpp.

#include "dossier_input.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <type_traits>
#include <variant>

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

// Each row ties a JSON key to the member that receives it. A member added to the record and its
// writer needs a row here and a higher count in the array's type, or its value is lost when a
// written line is read back.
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

// Stands as the dossier's time, in seconds, unless a readable N line gives another.
constexpr std::int64_t kDefaultNow = 1'800'000'000;

// Gives a record only when the reader also finishes cleanly after it, so a line with text left
// over counts as unreadable. The cause of a refusal is dropped: add() needs only the empty result
// to skip the line.
template <class R, std::size_t N>
std::optional<R> read_table(std::string_view text, std::string_view name, const std::array<Field<R>, N>& fields) {
  JsonReader r(text);
  auto v = read_record(r, name, fields);
  if (!v || !r.finish()) return std::nullopt;
  return std::move(*v);
}

// Turns the codec's error into an empty optional, so that add() treats both ways of reading alike.
template <class T>
std::optional<T> read_codec(std::string_view text) {
  auto v = read_json<T>(text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Appends the record unless the line is not one; false past the bound.
template <class T>
bool add(std::vector<T>& list, std::optional<T> record, std::size_t bound = kMaxElementsPerKind) {
  // Tested before the bound, so an unreadable line does no harm even when the list is full.
  if (!record) return true;
  // With the usual bound of 32, the 33rd readable record gives false, and read_dossier_input then
  // refuses the whole dossier instead of cutting it short.
  if (list.size() >= bound) return false;
  list.push_back(std::move(*record));
  return true;
}

// Counts the leaves that a walk of the mission's normalised expression meets,
// following every leaf that names a mission not already being walked; false
// once the count passes the budget.
class WalkBudget {
 public:
  // Keeps a reference to the bundle and pointers into its missions, so the bundle must outlive the
  // walk and its mission list must not change. An id maps to a list because folding can give
  // several missions the same id.
  explicit WalkBudget(const Bundle& bundle) : bundle_(bundle) {
    for (const auto& c : bundle.capabilities) missions_[c.id].push_back(&c);
  }

  // Goes depth first, with stack_ holding the missions on the current path. Only a mission on that
  // path is cut, so one reached by two separate paths is walked twice. If A has leaves B and x,
  // and B has leaf A, walking A counts B, then A (cut there), then x: 3 leaves. Walking B also
  // counts 3, so the budget is charged 6.
  bool walk(const Capability& mission) {
    if (std::find(stack_.begin(), stack_.end(), &mission) != stack_.end()) return true;
    stack_.push_back(&mission);
    for (const auto& [id, required] : leaves_of(mission)) {
      // Counted before the lookup, so leaves that name no mission cost as much as the others. A
      // total of exactly 4096 passes; the next leaf ends the walk.
      if (++count_ > kMaxWalkedLeaves) return false;
      const auto it = missions_.find(id);
      if (it == missions_.end()) continue;
      // Every mission under the id: the analyses differ in which one they take.
      for (const Capability* named : it->second) {
        // This early return leaves stack_ as it is, so the object must not be used for another
        // walk after a false.
        if (!walk(*named)) return false;
      }
    }
    stack_.pop_back();
    return true;
  }

 private:
  // Keeps the list per mission, so that repeated walks do not simplify the expression again.
  // walk() holds the returned reference while nested calls add entries, which is sound because
  // std::map never moves its elements; a container that moves them would break the loop.
  const std::vector<std::pair<Id, bool>>& leaves_of(const Capability& mission) {
    auto [it, inserted] = leaves_.try_emplace(&mission);
    if (inserted) it->second = list_leaves(simplify_expr(expand_role_access(mission.dependency, bundle_.role_access)));
    return it->second;
  }

  const Bundle& bundle_;
  std::map<Id, std::vector<const Capability*>> missions_;
  std::map<const Capability*, std::vector<std::pair<Id, bool>>> leaves_;
  std::vector<const Capability*> stack_;
  std::size_t count_ = 0;
};

}  // namespace

// One budget serves all missions, so their counts add up. The role access index is read here and
// must be built from the current ids first.
bool within_walk_budget(const Bundle& bundle) {
  WalkBudget budget(bundle);
  for (const auto& c : bundle.capabilities) {
    if (!budget.walk(c)) return false;
  }
  return true;
}

namespace {

// Identifiers are folded onto a pool of 64, the fixed identifiers 0 to 63
// (those of the demo dossier among them): an identifier of the pool stays as
// it is, any other becomes the pool's identifier of its text's hash. A
// mutated identifier then names some element of the dossier more often than
// not, so that missions name missions, proofs their subjects and runs their
// contracts, and the folding of a folded dossier changes nothing.
constexpr std::uint64_t kIdPool = 64;

void fold(Id& id) {
  // The first 24 characters are common to the whole pool. The next one may be '0' or '1' and the
  // last has 32 values, which gives the 2 × 32 = 64 identifiers left unchanged.
  static const std::string prefix = fixed_id(0).str().substr(0, 24);
  const std::string& s = id.str();
  if (s.compare(0, 24, prefix) == 0 && (s[24] == '0' || s[24] == '1')) return;
  // This is 64-bit FNV-1a, written out so that a saved input folds the same way on every platform,
  // which std::hash does not promise. The cast to unsigned char keeps bytes above 127 from being
  // sign-extended where char is signed.
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  id = fixed_id(h % kIdPool);
}
void fold(std::optional<Id>& id) {
  if (id) fold(*id);
}
void fold(std::vector<Id>& ids) {
  for (auto& id : ids) fold(id);
}
// Reaches every leaf by recursion and changes only its identifier; the shape and the required
// flags stay. A KOfN node keeps its children in `of`, the remaining nodes in `items`.
void fold(DependencyExpr& expr) {
  std::visit(
      [](auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, Leaf>) fold(node.entity_id);
        else if constexpr (std::is_same_v<Node, KOfN>) for (auto& c : node.of) fold(c);
        else for (auto& c : node.items) fold(c);
      },
      expr.node);
}

// Definitions and references go through the same fold, so identifiers equal before are equal
// after, though different ones may merge. An identifier member added to a record must be folded
// here too, or references through it stop matching. Organisation identifiers are left as read.
void fold_ids(DossierInput& in) {
  Bundle& b = in.bundle;
  fold(b.organization.creator_role_id);
  for (auto& c : b.capabilities) {
    fold(c.id);
    fold(c.validation_owner_role_id);
    fold(c.dependency);
  }
  for (auto& r : b.roles) {
    fold(r.id);
    fold(r.required_access);
    fold(r.identified_relay);
    fold(r.observed_takeover);
  }
  for (auto& e : b.know_hows) fold(e.id);
  for (auto& e : b.digital_assets) fold(e.id);
  for (auto& e : b.technical_dependencies) fold(e.id);
  for (auto& e : b.documents) fold(e.id);
  for (auto& e : b.sources) fold(e.id);
  for (auto& p : b.proofs) {
    fold(p.id);
    fold(p.subject_id);
    fold(p.source_id);
    fold(p.exercise_id);
    fold(p.reviewer_role_id);
  }
  for (auto& l : b.links) {
    fold(l.id);
    fold(l.src_id);
    fold(l.dst_id);
  }
  for (auto& c : b.contracts) {
    fold(c.id);
    fold(c.capability_id);
    fold(c.allowed_documents);
    fold(c.allowed_access);
    // The scope names the mission again, so it is folded along with the contract to keep the two
    // in agreement.
    if (c.authorization) {
      fold(c.authorization->scope.capability_id);
      fold(c.authorization->scope.source_ids);
    }
  }
  for (auto& r : b.runs) {
    fold(r.id);
    fold(r.contract_id);
    if (r.outcome) {
      fold(r.outcome->exercise_id);
      for (auto& i : r.outcome->creator_interventions) fold(i.by_role_id);
      for (auto& a : r.outcome->corrective_actions) fold(a.id);
    }
  }
  for (auto& e : b.events) {
    fold(e.id);
    fold(e.run_id);
  }
  for (auto& s : in.sheets) {
    fold(s.id);
    fold(s.capability_id);
  }
  for (auto& a : in.acts) {
    fold(a.id);
    fold(a.capability_id);
    fold(a.run_id);
  }
}

// The text from `write` must hold no raw line feed, since the reader would cut the record in two
// there.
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
  // Without an organisation line, an ordinary organisation of its own.
  b.organization.id = to_organization_id(fixed_id(900));
  in.now = kDefaultNow;
  bool ok = true;
  while (ok && !text.empty()) {
    const std::size_t feed = text.find('\n');
    // Without a line feed, `feed` is npos and substr takes the rest, so the last line needs no
    // ending.
    const std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    // Also protects the substr(1) and front() below, which need at least the tag letter.
    if (line.empty()) continue;
    const std::string_view json = line.substr(1);
    switch (line.front()) {
      case 'O':
        // A later readable O line replaces an earlier one, as with N; an unreadable one leaves the
        // value in place.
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
  // The order matters: the indexes must be built from folded identifiers, and the budget walk
  // reads the role access index.
  fold_ids(in);
  rebuild_bundle_indexes(b);
  if (!within_walk_budget(b)) return std::nullopt;
  return in;
}

// Records of a kind keep their list order, which reading restores. Identifiers outside the pool
// are written as they are and come back folded, so only an already folded dossier can read back
// equal.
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
