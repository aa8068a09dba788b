// A whole dossier built from the input's bytes rather than read from text:
// each byte picks a count, a shape, an identifier among sixteen, a state or a
// text, so that missions name missions and means, proofs their subjects and
// runs their contracts far more often than mutated JSON does. The dossier then
// goes through the checks of dossier_checks.hpp, the round trip of its lines
// through every record writer and reader included. Past the end of the input
// every byte reads as 0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dossier_checks.hpp"
#include "lumeth/core/bundle.hpp"

using namespace lumeth;
using namespace lumeth::core;

namespace {

// The two constants feed the time table in time(), so records and the dossier's own "now" can fall
// on, long before or just after one another.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;

class Bytes {
 public:
  // The buffer is borrowed, not copied, so the reader must not outlive the call that supplied it.
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // The cursor stops at the end and stays there, so every later draw takes its zero case: counts
  // become 0, flags false, identifiers 1.
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Takes one byte whatever n is, and n must not be 0. Results stop at 255 and lean slightly to
  // the low values: for n = 6, the results 0 to 3 have 43 bytes each, 4 and 5 have 42.
  std::size_t below(std::size_t n) { return next() % n; }
  bool flag() { return next() & 1; }

  // Records of all kinds draw from the same sixteen, so references often hit, and duplicates and
  // self-references occur too. Byte 15 gives 16 and byte 16 wraps to 1.
  Id id() { return fixed_id(1 + below(16)); }
  std::optional<Id> maybe_id() { return flag() ? std::optional<Id>(id()) : std::nullopt; }
  // One byte value in four gives 1, the rest 500, so records of two organizations mix in one
  // dossier. 500 lies outside the range of id().
  OrganizationId organization() { return to_organization_id(fixed_id(below(4) == 0 ? 1 : 500)); }
  Availability availability() { return static_cast<Availability>(below(3)); }

  std::string text() {
    // The empty text stands first because exhausted input picks index 0. The size is written out:
    // raise it with each new entry, as a size too large would add empty texts at the end.
    static constexpr std::array<std::string_view, 14> kTexts{
        "",
        "  ",
        "Publier la version",
        "Faire reprendre la maintenance",
        "<b>&\"'</b>",
        "a\nb\r\n",
        "token = ghp_0123456789abcdefghij",
        "mot de passe: Corlis-2024",
        "é\u00a0\u2028",
        "RELEASE.md",
        "sha256:00",
        "« Oriel »",
        "MISSION RÉUSSIE",
        "l'exercice a réussi"};
    return std::string(kTexts[below(kTexts.size())]);
  }
  std::int64_t time() {
    // 86'399 is one second short of kDay, which puts a time just below a day boundary.
    static constexpr std::array<std::int64_t, 6> kTimes{0, -5, kNow, kNow - 200 * kDay, kNow + kDay, 86'399};
    return kTimes[below(kTimes.size())];
  }

  // Depth bounds the recursion: at 0 no shape byte is read and a leaf is forced. With at most
  // three branches a level, expr(4) yields at most 3^4 = 81 leaves.
  DependencyExpr expr(int depth) {
    const std::size_t shape = depth <= 0 ? 0 : below(6);
    if (shape <= 1) return DependencyExpr::leaf(id(), flag());
    // The count may be 0, so groups without branches are produced as well.
    std::vector<DependencyExpr> items(below(4));
    for (auto& item : items) item = expr(depth - 1);
    if (shape == 2) return DependencyExpr::all(std::move(items));
    if (shape == 3) return DependencyExpr::any(std::move(items));
    // Neither threshold is tied to the number of branches: k = 3 over one branch is possible, and
    // so is k = 0. Both are drawn into locals first, which fixes the order of their bytes.
    const auto k = static_cast<std::uint32_t>(below(4));
    const std::size_t nominal = below(5);
    return DependencyExpr::k_of_n(k, std::move(items),
                                  nominal == 4 ? std::nullopt : std::optional<std::uint32_t>(nominal));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Reads the count first, from 0 to most inclusive, then calls make once per element. T must be
// default-constructible, since the elements are created and then overwritten.
template <class T, class Make>
std::vector<T> some(Bytes& in, std::size_t most, Make make) {
  std::vector<T> out(in.below(most + 1));
  for (auto& e : out) e = make();
  return out;
}

ExerciseOutcome outcome(Bytes& in, const Id& run_id, ExerciseRunState state) {
  ExerciseOutcome o;
  // Half the flags copy the run's own identifier and the next line does the same for its state;
  // otherwise each is drawn freely, so an outcome can disagree with the run that holds it.
  o.exercise_id = in.flag() ? run_id : in.id();
  o.run_state = in.flag() ? state : static_cast<ExerciseRunState>(in.below(6));
  if (in.flag()) o.capability_outcome = static_cast<CapabilityOutcome>(in.below(4));
  o.succeeded_mission = in.flag();
  o.interruptions = static_cast<std::uint32_t>(in.below(3));
  o.participant_signals = some<ParticipantSignal>(
      in, 3, [&] { return ParticipantSignal{in.time(), static_cast<SignalKind>(in.below(3)), in.text()}; });
  o.creator_interventions = some<Intervention>(in, 2, [&] { return Intervention{in.time(), in.id(), in.text()}; });
  o.verifier_findings = some<VerifierFinding>(in, 2, [&] {
    // "sc-1" is the identifier build() gives the single success criterion of each contract.
    return VerifierFinding{in.time(), in.flag() ? std::optional<std::string>("sc-1") : std::nullopt, in.text()};
  });
  static constexpr std::array<std::string_view, 4> kOrigins{"verifier", "creator", "participant", "autre"};
  o.corrective_actions = some<CorrectiveAction>(
      in, 2, [&] { return CorrectiveAction{in.id(), in.text(), std::string(kOrigins[in.below(4)])}; });
  o.partial_results = some<PartialResult>(in, 2, [&] { return PartialResult{in.time(), in.text()}; });
  o.provenance = Provenance{"opérateur", in.time(), in.text()};
  return o;
}

// The order of the draws is the input format: adding, removing or moving one shifts the meaning of
// all the bytes after it, saved inputs included. Empty input gives organization 1, a demo with no
// records, and now = 0.
fuzz::DossierInput build(Bytes& in) {
  fuzz::DossierInput d;
  Bundle& b = d.bundle;
  b.organization.id = in.organization();
  b.organization.name = in.text();
  b.organization.is_demo = in.below(4) == 0;
  b.organization.creator_role_id = in.maybe_id();
  d.now = in.time();

  b.roles = some<Role>(in, 4, [&] {
    return Role{in.id(), in.organization(), in.text(), in.text(), some<Id>(in, 2, [&] { return in.id(); }),
                in.maybe_id(), in.maybe_id(), in.availability()};
  });
  b.know_hows = some<KnowHow>(in, 2, [&] {
    return KnowHow{in.id(), in.organization(), in.text(), in.text(), "", "", "", "", in.availability()};
  });
  b.digital_assets = some<DigitalAsset>(in, 2, [&] {
    return DigitalAsset{in.id(), in.organization(), in.text(), "git", in.text(), in.text(), in.availability()};
  });
  b.technical_dependencies = some<TechnicalDependency>(in, 3, [&] {
    return TechnicalDependency{in.id(), in.organization(), in.text(), in.text(), std::nullopt, std::nullopt,
                               in.flag(), in.availability()};
  });
  b.documents = some<Document>(in, 2, [&] {
    // Drawn ahead of the braces because the hash below is computed from the same text.
    const std::string locator = in.text();
    return Document{in.id(), in.organization(), in.text(), locator,
                    in.flag() ? std::optional<std::string>(content_hash_str(locator)) : std::nullopt,
                    in.availability()};
  });
  b.sources = some<Source>(in, 2, [&] {
    return Source{in.id(), in.organization(), in.text(), static_cast<SourceKind>(in.below(6)), in.text(),
                  in.flag() ? std::optional<std::string>("sha256:00") : std::nullopt, in.flag(), in.flag(),
                  in.availability()};
  });
  b.capabilities = some<Capability>(in, 6, [&] {
    const Id id = in.id();
    return Capability{id, in.organization(), in.text(), in.text(), in.text(), std::nullopt, in.maybe_id(),
                      in.expr(4), in.below(4) != 0, in.time(), in.time()};
  });
  b.links = some<Link>(in, 3, [&] {
    return Link{in.id(), in.organization(), in.id(), in.id(), in.flag() ? "identified_relay" : "documents",
                static_cast<LinkStatus>(in.below(3)), in.text(), in.time()};
  });
  b.contracts = some<ExerciseContract>(in, 3, [&] {
    ExerciseContract c;
    c.id = in.id();
    c.organization_id = in.organization();
    c.capability_id = in.id();
    // Three draws in four give kind 0; the fourth reads another byte to choose 1 or 2.
    c.kind = static_cast<ExerciseKind>(in.below(4) == 0 ? 1 + in.below(2) : 0);
    c.objective = in.text();
    c.environment = ExerciseEnvironment{in.text(), "local"};
    c.allowed_documents = some<Id>(in, 2, [&] { return in.id(); });
    c.success_criteria = {SuccessCriterion{"sc-1", in.text(), in.text()}};
    c.allowed_assistance = AssistancePolicy{in.flag(), in.flag(), false};
    c.plan_version = static_cast<std::uint32_t>(in.below(3));
    // Computed from the contract as filled so far, and before the authorization, which is built
    // from the contract with this hash in place.
    c.parameters_hash = compute_parameters_hash(c);
    if (in.flag()) c.authorization = build_authorization(c, kLocalOperator);
    c.sealed_creator_note = in.flag() ? std::optional<std::string>(in.text()) : std::nullopt;
    return c;
  });
  b.runs = some<ExerciseRun>(in, 4, [&] {
    ExerciseRun r;
    r.id = in.id();
    r.contract_id = in.id();
    r.organization_id = in.organization();
    r.state = static_cast<ExerciseRunState>(in.below(6));
    // The identifier and state are passed on, so both must be set before this line.
    if (in.below(4) != 0) r.outcome = outcome(in, r.id, r.state);
    // Start and end are drawn independently: either may be missing, and the end may precede the
    // start.
    if (in.flag()) r.started_at = in.time();
    if (in.flag()) r.ended_at = in.time();
    return r;
  });
  b.events = some<ExerciseEvent>(in, 3, [&] {
    return ExerciseEvent{in.id(), in.id(), static_cast<EventLane>(in.below(3)), in.time(),
                         JsonValue{{"message", in.text()}}};
  });
  // Brings the indexes in line with the records above before current_content_hash is given the
  // bundle.
  rebuild_bundle_indexes(b);
  // Proofs last, so that a proof may carry its subject's current hash.
  b.proofs = some<Proof>(in, 6, [&] {
    Proof p{in.id(), in.organization(), static_cast<ProofStatus>(in.below(4)), in.id(), in.maybe_id(),
            in.maybe_id(), in.maybe_id(), std::nullopt, in.time(), std::nullopt, in.text()};
    // 0 leaves the proof without a hash, 1 gives a fixed text not computed from the subject, 2
    // asks for the subject's current hash.
    const std::size_t hash = in.below(3);
    if (hash == 1) p.content_hash = "sha256:ancienne";
    if (hash == 2) p.content_hash = current_content_hash(b, p.subject_id);
    return p;
  });
  d.sheets = some<MissionSheet>(in, 2, [&] {
    MissionSheet s;
    s.id = in.id();
    s.organization_id = in.organization();
    s.capability_id = in.id();
    s.version = static_cast<std::uint32_t>(in.below(3));
    s.title = in.text();
    s.markdown = in.text();
    s.exceptions = {in.text()};
    s.run_state_label = in.text();
    // Hashes the markdown just drawn, so it has to follow that assignment; the acts below do the
    // same.
    s.content_hash = content_hash_str(s.markdown);
    s.created_at = in.time();
    return s;
  });
  d.acts = some<TakeoverAct>(in, 1, [&] {
    TakeoverAct a;
    a.id = in.id();
    a.organization_id = in.organization();
    a.capability_id = in.id();
    a.run_id = in.id();
    a.number = static_cast<std::uint32_t>(in.below(3));
    a.mission_name = in.text();
    a.verdict = in.text();
    a.markdown = in.text();
    a.content_hash = content_hash_str(a.markdown);
    return a;
  });
  // Repeated because the proofs were added after the first rebuild.
  rebuild_bundle_indexes(b);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const fuzz::DossierInput input = build(bytes);
  // Bundles over the budget are dropped before the checks run; returning 0 still counts as a
  // normal run for libFuzzer.
  if (!fuzz::within_walk_budget(input.bundle)) return 0;
  fuzz::check_dossier(input);
  return 0;
}
