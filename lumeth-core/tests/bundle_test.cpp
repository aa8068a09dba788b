/*
 * Checks the bundle's derived indexes, its JSON text, mission fingerprints, proof ageing and
 * scenario removals on small dossiers built by hand. The helpers make records from small numbers;
 * a test pushes them into the lists of base(), then calls rebuild_bundle_indexes before it asks
 * for labels, availability or role access, since those answers come from the indexes and not from
 * the lists. Fingerprints join the parts: they combine labels, role access and content hashes, and
 * proofs carry them to show which version of a mission they speak of. A few tests edit lists after
 * the rebuild, which shows what is read straight from the lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"

namespace lumeth::core {
namespace {

// This id differs from the demo's organisation id, so a dossier under kOrg gets the demo's
// fallbacks only once its is_demo flag is set.
const OrganizationId kOrg = to_organization_id(fixed_id(100));

// An empty access list and Available are the defaults, so a test that names neither gets a role
// whose expansion adds no further leaves.
Role role(std::uint64_t n, std::string name, std::vector<Id> access = {}, Availability a = Availability::Available) {
  Role r;
  r.id = fixed_id(n);
  r.organization_id = kOrg;
  r.display_name = std::move(name);
  r.required_access = std::move(access);
  r.availability = a;
  return r;
}

// Without a hash the document has no current content hash, and its line in a canonical text ends
// right after the equals sign.
Document document(std::uint64_t n, std::string name, std::optional<std::string> hash = std::nullopt) {
  Document d;
  d.id = fixed_id(n);
  d.organization_id = kOrg;
  d.name = std::move(name);
  d.content_hash = std::move(hash);
  return d;
}

Capability mission(std::uint64_t n, std::string name, DependencyExpr dep) {
  Capability c;
  c.id = fixed_id(n);
  c.organization_id = kOrg;
  c.name = std::move(name);
  c.dependency = std::move(dep);
  return c;
}

// The exercise id is the proof's number plus 1000, so proof 1 points to exercise 1001. It stays
// clear of the small numbers the tests give to their other records.
Proof proof(std::uint64_t n, const Id& subject, ProofStatus s, std::int64_t at,
            std::optional<std::string> hash = std::nullopt, bool from_exercise = false) {
  Proof p;
  p.id = fixed_id(n);
  p.organization_id = kOrg;
  p.status = s;
  p.subject_id = subject;
  p.observed_at = at;
  p.content_hash = std::move(hash);
  if (from_exercise) p.exercise_id = fixed_id(n + 1000);
  p.limits = "limites";
  return p;
}

// The indexes are still empty here. Callers fill the lists first and rebuild afterwards; a rebuild
// done before the pushes would leave the new records without labels or availability.
Bundle base() {
  Bundle b;
  b.organization.id = kOrg;
  b.organization.name = "Atelier";
  return b;
}

// The flag marks the leaf as required. Required leaves enter fingerprints and required_ids;
// optional ones, made by opt below, are left out of both.
DependencyExpr req(std::uint64_t n) { return DependencyExpr::leaf(fixed_id(n), true); }
DependencyExpr opt(std::uint64_t n) { return DependencyExpr::leaf(fixed_id(n), false); }

// ---------------------------------------------------------------------------
// Indexes and lookups

TEST(BundleIndexes, LabelsKindsAndAvailability) {
  Bundle b = base();
  b.roles.push_back(role(3, "Gérante", {}, Availability::Unknown));
  b.documents.push_back(document(4, "Procédure"));
  b.capabilities.push_back(mission(5, "Facturer", req(3)));
  b.proofs.push_back(proof(6, fixed_id(5), ProofStatus::Tested, 0));
  KnowHow k;
  k.id = fixed_id(4);  // shares the document's id: the document, later in order, labels it
  k.name = "Savoir";
  k.availability = Availability::Unavailable;
  b.know_hows.push_back(k);
  // The rebuild has to follow the last push, because the labels and availabilities checked below
  // are filled from the lists at this moment.
  rebuild_bundle_indexes(b);

  EXPECT_EQ(label_of(b, fixed_id(100)), "Atelier");
  EXPECT_EQ(label_of(b, fixed_id(3)), "Gérante");
  EXPECT_EQ(label_of(b, fixed_id(4)), "Procédure");
  // A proof has no name of its own, so its label is built from a fixed prefix and the name of its
  // status.
  EXPECT_EQ(label_of(b, fixed_id(6)), "preuve:Tested");
  // An id that no index knows is labelled by its own text, so callers can print the result without
  // testing for a missing entry.
  EXPECT_EQ(label_of(b, fixed_id(77)), fixed_id(77).str());

  EXPECT_EQ(entity_kind_of(b, fixed_id(5)), EntityKind::Capability);
  EXPECT_EQ(entity_kind_of(b, fixed_id(4)), EntityKind::KnowHow);  // know-hows are scanned before documents
  EXPECT_EQ(entity_kind_of(b, fixed_id(6)), EntityKind::Proof);
  // The organisation has a label but is not an entity of a kind, so it answers like an unknown id.
  EXPECT_EQ(entity_kind_of(b, fixed_id(100)), std::nullopt);
  EXPECT_EQ(entity_kind_of(b, fixed_id(77)), std::nullopt);

  EXPECT_EQ(b.world.status.at(fixed_id(3)), Availability::Unknown);
  EXPECT_EQ(b.world.status.at(fixed_id(4)), Availability::Available);  // the document, later in order, wins
  EXPECT_FALSE(b.world.status.contains(fixed_id(5)));  // missions and proofs have no availability
  EXPECT_FALSE(b.world.status.contains(fixed_id(6)));
  ASSERT_TRUE(b.role_access.contains(fixed_id(3)));  // even an empty access list has its entry
  EXPECT_TRUE(b.role_access.at(fixed_id(3)).empty());
}

TEST(BundleIndexes, EmptyDossierAndInvalidOrganisationId) {
  Bundle b = base();
  rebuild_bundle_indexes(b);
  // The one name is the organisation's own, which is indexed even when the lists are empty.
  EXPECT_EQ(b.names.size(), 1u);
  EXPECT_TRUE(b.role_access.empty());
  EXPECT_TRUE(b.world.status.empty());

  b.organization.id = OrganizationId::from_canonical("pas-un-ulid");
  // The second rebuild must replace the old entries. If it only added to them, the name filed
  // under id 100 would remain and the size below would be 2.
  rebuild_bundle_indexes(b);
  ASSERT_EQ(b.names.size(), 1u);  // under a new id
  EXPECT_EQ(b.names.begin()->second, "Atelier");
  // The organisation's name is not filed under the invalid text, so this lookup finds no entry and
  // falls back to the text itself.
  EXPECT_EQ(label_of(b, Id::from_canonical("pas-un-ulid")), "pas-un-ulid");
}

// The cases fix an order of choice. A creator id that is set decides alone: naming no role, it
// gives nothing, even in a demo. Without one, a demo recognised by its flag or by its organisation
// id falls back to the demo's creator role, provided that role is in the list. A plain dossier has
// no fallback.
TEST(BundleIndexes, CreatorRole) {
  struct Case {
    const char* what;
    bool is_demo;
    OrganizationId org;
    std::optional<Id> creator;
    bool demo_role_present;
    std::optional<Id> want;
  };
  const Case cases[] = {
      {"plain dossier without creator", false, kOrg, std::nullopt, true, std::nullopt},
      {"plain dossier with creator", false, kOrg, fixed_id(9), true, fixed_id(9)},
      {"creator naming no role", true, kOrg, fixed_id(55), true, std::nullopt},
      {"demo by flag falls back", true, kOrg, std::nullopt, true, demo_creator_role_id()},
      {"demo by id falls back", false, to_organization_id(demo_organization_id()), std::nullopt, true,
       demo_creator_role_id()},
      {"demo whose role was deleted", true, kOrg, std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Bundle b = base();
    b.organization.is_demo = c.is_demo;
    b.organization.id = c.org;
    b.organization.creator_role_id = c.creator;
    // Role 9 is in the dossier in every case, so the cases expecting nothing also show that the
    // first role at hand is not picked as a substitute.
    b.roles.push_back(role(9, "Autre"));
    if (c.demo_role_present) b.roles.push_back(role(2, "Créatrice"));
    rebuild_bundle_indexes(b);
    const auto r = creator_role(b);
    // The result may be empty, so it is turned into an optional id first; then a missing role and
    // a wrong role both show up as a plain mismatch.
    EXPECT_EQ(r ? std::optional<Id>(r->id) : std::nullopt, c.want) << c.what;
  }
}

// The index that the walks of one call share answers as the lists and the
// bundle's own indexes do: first and last record of an id, labels, the
// normalised expression and its required ids (roles expanded, in id order,
// once each), also for a record held outside the bundle.
TEST(MissionIndex, AnswersAsTheListsAndTheBundleIndexes) {
  Bundle b = base();
  b.roles.push_back(role(20, "Rôle", {fixed_id(31), fixed_id(30)}));
  b.documents.push_back(document(30, "Doc"));
  // Role 20 expands to itself plus its accesses 30 and 31. With 31 also listed directly and 20
  // listed twice, the required ids still come out as 20, 30, 31; leaf 32 is optional and drops
  // out.
  b.capabilities.push_back(mission(10, "Première", DependencyExpr::all({req(20), opt(32), req(31), req(20)})));
  b.capabilities.push_back(mission(11, "Autre", req(30)));
  // This record shares id 10 with the first one, so the first and last positions of that id
  // differ: 0 and 2.
  b.capabilities.push_back(mission(10, "Seconde", DependencyExpr::any({opt(20), req(33)})));
  rebuild_bundle_indexes(b);
  const MissionIndex index(b);
  EXPECT_EQ(index.first_with_id(fixed_id(10)), 0u);
  EXPECT_EQ(index.last_with_id(fixed_id(10)), 2u);
  EXPECT_EQ(index.first_with_id(fixed_id(11)), 1u);
  // Id 30 exists in the bundle but belongs to a document; these positions cover missions only.
  EXPECT_FALSE(index.first_with_id(fixed_id(30)));
  EXPECT_EQ(index.position_of(b.capabilities[2]), 2u);
  for (const Id& id : {fixed_id(10), fixed_id(20), fixed_id(30), fixed_id(99), to_id(b.organization.id)}) {
    EXPECT_EQ(index.label(id), label_of(b, id)) << id.str();
  }
  // This record is not put into the list, so it has no position, yet its normalised expression and
  // required ids must still be computed on request.
  const Capability outside = mission(12, "Ailleurs", DependencyExpr::all({req(20), req(11)}));
  EXPECT_FALSE(index.position_of(outside));
  const std::vector<const Capability*> records{&b.capabilities[0], &b.capabilities[1], &b.capabilities[2], &outside};
  for (const Capability* c : records) {
    // The expected value is worked out with the plain functions, roles expanded first and the
    // result simplified, so the index is compared with an independent path.
    const DependencyExpr normal = simplify_expr(expand_role_access(c->dependency, b.role_access));
    EXPECT_EQ(index.normalised(*c), normal) << c->name;
    std::vector<Id> ids;
    collect_required_leaves(normal, ids);
    // Sorting comes before unique because unique removes only neighbouring duplicates.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(index.required_ids(*c), ids) << c->name;
  }
  EXPECT_EQ(index.required_ids(0), (std::vector<Id>{fixed_id(20), fixed_id(30), fixed_id(31)}));
  // Role 20 is optional in this mission, and its accesses 30 and 31 do not become required through
  // it, which leaves 33 alone.
  EXPECT_TRUE(index.required_ids(2) == std::vector<Id>{fixed_id(33)});
}

// The walks order ids by their text whether or not the bundle's indexes name
// them: here the labels know only some of the required elements, the
// availability map holds two the labels do not, a document was added after
// the indexes were built and a leaf names no element at all. Lines of the
// canonical text, shared leaves of a false alternative and unknown leaves all
// come in id order.
TEST(MissionIndex, OrdersIdsByTheirTextWhateverTheIndexesName) {
  Bundle b = base();
  b.documents.push_back(document(5, "Nommé", content_hash_str("cinq")));
  b.roles.push_back(role(8, "Rôle"));
  rebuild_bundle_indexes(b);
  // Added after the rebuild, document 3 has no label and no availability entry, but its content
  // hash is still found. Its line below therefore starts with the id's text and ends with a real
  // hash.
  b.documents.push_back(document(3, "Ajouté", content_hash_str("trois")));
  b.world.status[fixed_id(4)] = Availability::Unknown;
  b.world.status[fixed_id(2)] = Availability::Unknown;
  // Builds a conjunction of required leaves in the order given, so the lists passed below can be
  // deliberately out of id order.
  const auto both = [](std::vector<std::uint64_t> ns) {
    std::vector<DependencyExpr> items;
    for (const auto n : ns) items.push_back(DependencyExpr::leaf(fixed_id(n), true));
    return DependencyExpr::all(std::move(items));
  };
  b.capabilities.push_back(mission(
      10, "Mission", DependencyExpr::all({DependencyExpr::any({both({7, 4, 5, 3}), both({3, 5, 7, 4, 8})}), both({2})})));

  std::vector<Id> stack;
  // The required ids are 2, 3, 4, 5, 7 and 8. Only 5 and 8 have labels, yet their lines stand at
  // the place of their ids, not at the place their names would take in a sort.
  const std::string want = fixed_id(2).str() + "=\n" + fixed_id(3).str() + "=" + content_hash_str("trois") + "\n" +
                           fixed_id(4).str() + "=\nNommé=" + content_hash_str("cinq") + "\n" + fixed_id(7).str() +
                           "=\nRôle=";
  EXPECT_EQ(canonical_capability_text(b, b.capabilities[0], stack), want);

  const auto e = evaluate_capability_by_id(b, fixed_id(10), ScenarioKind::Current);
  ASSERT_TRUE(e);
  std::vector<Id> shared;
  for (const auto& f : e->false_alternatives) shared.push_back(f.shared_leaf);
  // The two alternatives are {7, 4, 5, 3} and {3, 5, 7, 4, 8}. Four leaves are in both, so losing
  // one of them breaks both branches; 8 is in the second alone and is not reported.
  EXPECT_EQ(shared, (std::vector<Id>{fixed_id(3), fixed_id(4), fixed_id(5), fixed_id(7)}));
  // Ids 2 and 4 are marked Unknown, while 3 and 7 have no availability entry at all. Both
  // situations count as unknown.
  EXPECT_EQ(e->unknown_leaves, (std::vector<Id>{fixed_id(2), fixed_id(3), fixed_id(4), fixed_id(7)}));
}

TEST(BundleJson, KeysInOrderAndIndexesAsObjects) {
  Bundle b = base();
  b.organization.created_at = 7;
  b.roles.push_back(role(3, "Gérante", {fixed_id(4)}));
  b.documents.push_back(document(4, "Procédure"));
  rebuild_bundle_indexes(b);
  const std::string json = write_bundle_json(b);
  const std::string r3 = fixed_id(3).str(), d4 = fixed_id(4).str(), o = fixed_id(100).str();
  // The tail runs from the world to the closing brace. The index maps are written as objects keyed
  // by id text and in id order, which puts the organisation, number 100, last among the names.
  const std::string want_tail = R"("world":{"status":{")" + r3 + R"(":"available",")" + d4 +
                                R"(":"available"}},"names":{")" + r3 + R"(":"Gérante",")" + d4 + R"(":"Procédure",")" + o +
                                R"(":"Atelier"},"role_access":{")" + r3 + R"(":[")" + d4 +
                                R"("]},"runs":[],"contracts":[],"events":[]})";
  EXPECT_EQ(json.substr(0, json.find(R"(,"capabilities")")),
            R"({"organization":{"id":")" + o + R"(","name":"Atelier","created_at":7,"creator_role_id":null,"is_demo":false})");
  EXPECT_NE(json.find(R"("capabilities":[],"roles":[{"id":")" + r3), std::string::npos);
  EXPECT_NE(json.find(R"(,"know_hows":[],"digital_assets":[],"technical_dependencies":[],"documents":[{)"),
            std::string::npos);
  EXPECT_NE(json.find(R"(,"sources":[],"proofs":[],"links":[],)"), std::string::npos);
  // Without this check a shorter text would make the unsigned subtraction below wrap round, and
  // substr would throw instead of giving a readable failure.
  ASSERT_GE(json.size(), want_tail.size());
  EXPECT_EQ(json.substr(json.size() - want_tail.size()), want_tail);
}

// ---------------------------------------------------------------------------
// Fingerprints

TEST(Fingerprint, CanonicalTextLines) {
  Bundle b = base();
  // Labels sort the other way round from ids.
  b.documents.push_back(document(10, "Zèbre", "sha256:z"));
  b.documents.push_back(document(11, "Abeille"));
  b.roles.push_back(role(12, "Rôle", {fixed_id(10)}));
  DigitalAsset a;
  a.id = fixed_id(13);
  a.name = "Actif";
  b.digital_assets.push_back(a);
  // Leaf 11 is listed twice, and 10 is reached both directly and through the access of role 12;
  // each gives one line. The optional leaf 14 gives none, and both members of the alternative
  // count.
  b.capabilities.push_back(mission(20, "M",
                                   DependencyExpr::all({req(11), req(10), opt(14), DependencyExpr::any({req(12), req(99)}),
                                                        req(13), req(11)})));
  rebuild_bundle_indexes(b);
  std::vector<Id> stack;
  // Lines follow the ids 10, 11, 12, 13, 99. The document brings its stored hash, the asset the
  // hash of its version text, and the role nothing after the equals sign. Id 99 names no element,
  // so its text serves as label.
  EXPECT_EQ(canonical_capability_text(b, b.capabilities[0], stack),
            "Zèbre=sha256:z\nAbeille=\nRôle=\nActif=" + content_hash_str("") + "\n" + fixed_id(99).str() + "=");
  // The walk puts missions on the stack to detect cycles and must take them off again, or a second
  // call with the same stack would report a false cycle.
  EXPECT_TRUE(stack.empty());
  EXPECT_EQ(capability_fingerprint(b, b.capabilities[0]),
            content_hash_str(canonical_capability_text(b, b.capabilities[0], stack)));
}

TEST(Fingerprint, WhatChangesIt) {
  const auto make = [] {
    Bundle b = base();
    b.documents.push_back(document(10, "Doc", "sha256:a"));
    b.roles.push_back(role(12, "Rôle"));
    b.know_hows.push_back(KnowHow{fixed_id(14), kOrg, "Optionnel", "", "", "", "", "", Availability::Available});
    b.capabilities.push_back(mission(20, "M", DependencyExpr::all({req(10), req(12), opt(14)})));
    return b;
  };
  // Takes the bundle by value and rebuilds that copy after the change has been applied, so renames
  // and new accesses reach the labels and role access that the fingerprint uses.
  const auto fp = [](Bundle b) {
    rebuild_bundle_indexes(b);
    return capability_fingerprint(b, b.capabilities[0]);
  };
  const std::string original = fp(make());
  struct Change {
    const char* what;
    void (*apply)(Bundle&);
    bool changes;
  };
  // Giving role 12 access to 14 changes the text although 14 was already a leaf: it was optional,
  // and the role's access makes it required. Availability stays out of the text, so a loss of
  // means does not count as a new version.
  const Change changes[] = {
      {"document hash", [](Bundle& b) { b.documents[0].content_hash = "sha256:b"; }, true},
      {"rename", [](Bundle& b) { b.roles[0].display_name = "Autre"; }, true},
      {"role access", [](Bundle& b) { b.roles[0].required_access = {fixed_id(14)}; }, true},
      {"required leaf added", [](Bundle& b) { b.capabilities[0].dependency = DependencyExpr::all({req(10), req(12), req(14)}); }, true},
      {"availability", [](Bundle& b) { b.documents[0].availability = Availability::Unavailable; }, false},
      {"optional leaf renamed", [](Bundle& b) { b.know_hows[0].name = "Autre"; }, false},
      {"quality text", [](Bundle& b) { b.capabilities[0].quality_level = "haute"; }, false},
  };
  for (const auto& c : changes) {
    Bundle b = make();
    c.apply(b);
    EXPECT_EQ(fp(b) != original, c.changes) << c.what;
  }
}

TEST(Fingerprint, CyclesEndAndCount) {
  Bundle b = base();
  b.capabilities.push_back(mission(20, "Soi", req(20)));
  b.capabilities.push_back(mission(21, "A", req(22)));
  b.capabilities.push_back(mission(22, "B", req(21)));
  rebuild_bundle_indexes(b);
  std::vector<Id> stack;
  // The leaf of mission 20 is the mission itself. Its nested text is the cycle marker, which is
  // hashed like any other nested text, so the walk ends after one step.
  EXPECT_EQ(canonical_capability_text(b, b.capabilities[0], stack), "Soi=" + content_hash_str("Soi=cycle"));
  // From A the walk goes to B, whose leaf is A again. A is on the stack, so its text is the
  // marker; that is hashed into B's line, and B's text is hashed into A's.
  EXPECT_EQ(canonical_capability_text(b, b.capabilities[1], stack),
            "B=" + content_hash_str("A=" + content_hash_str("A=cycle")));
  const std::string a_with_back = capability_fingerprint(b, b.capabilities[1]);
  EXPECT_EQ(a_with_back, capability_fingerprint(b, b.capabilities[1]));
  // Only B is edited, yet A's fingerprint moves, because A's line for B holds the hash of B's
  // text. Names and role access are untouched, so no rebuild is needed.
  b.capabilities[2].dependency = DependencyExpr::all({});
  EXPECT_NE(capability_fingerprint(b, b.capabilities[1]), a_with_back);
  // A mission already on the caller's stack is a cycle at once.
  std::vector<Id> outer{fixed_id(21)};
  EXPECT_EQ(canonical_capability_text(b, b.capabilities[1], outer), "A=cycle");
  // The entry that the caller had pushed must survive; the early return on a cycle may not remove
  // it.
  EXPECT_EQ(outer, std::vector<Id>{fixed_id(21)});
}

TEST(Fingerprint, CurrentContentHashByKind) {
  Bundle b = base();
  b.documents.push_back(document(10, "Doc"));
  Source s;
  s.id = fixed_id(11);
  s.last_seen_hash = "sha256:s";
  b.sources.push_back(s);
  DigitalAsset a;
  a.id = fixed_id(12);
  a.version = "2.1";
  b.digital_assets.push_back(a);
  b.roles.push_back(role(13, "Rôle"));
  b.capabilities.push_back(mission(20, "M", req(13)));
  rebuild_bundle_indexes(b);
  // The hash depends on the kind of element: a document gives its stored hash, a source the last
  // one seen, an asset the hash of its version, a mission its fingerprint. Roles and unknown ids
  // have none.
  EXPECT_EQ(current_content_hash(b, fixed_id(10)), std::nullopt);
  EXPECT_EQ(current_content_hash(b, fixed_id(11)), "sha256:s");
  EXPECT_EQ(current_content_hash(b, fixed_id(12)), content_hash_str("2.1"));
  EXPECT_EQ(current_content_hash(b, fixed_id(13)), std::nullopt);
  EXPECT_EQ(current_content_hash(b, fixed_id(20)), content_hash_str("Rôle="));
  EXPECT_EQ(current_content_hash(b, fixed_id(99)), std::nullopt);
}

TEST(TakeoverProof, CarriesTheFingerprint) {
  Bundle b = base();
  b.roles.push_back(role(13, "Rôle"));
  b.capabilities.push_back(mission(20, "M", req(13)));
  rebuild_bundle_indexes(b);
  ExerciseRun run;
  run.id = fixed_id(30);
  run.ended_at = 1234;
  // The run is passed in directly and is not in the bundle's list of runs. The proof takes its
  // date from the run's end and its exercise id from the run.
  const Proof p = build_takeover_proof(b, run, fixed_id(20), kOrg);
  EXPECT_EQ(p.status, ProofStatus::Tested);
  EXPECT_EQ(p.subject_id, fixed_id(20));
  EXPECT_EQ(p.exercise_id, fixed_id(30));
  EXPECT_EQ(p.protocol, "human_takeover");
  EXPECT_EQ(p.observed_at, 1234);
  EXPECT_EQ(p.organization_id, kOrg);
  EXPECT_EQ(p.source_id, std::nullopt);
  EXPECT_EQ(p.reviewer_role_id, std::nullopt);
  EXPECT_EQ(p.limits,
            "N'atteste que le contexte nommé de cet exercice ; pas une qualification automatique d'une nouvelle version.");
  EXPECT_EQ(p.content_hash, capability_fingerprint(b, b.capabilities[0]));
  // For a mission no longer in the dossier.
  EXPECT_EQ(build_takeover_proof(b, run, fixed_id(21), kOrg).content_hash, std::nullopt);
}

// ---------------------------------------------------------------------------
// Proof assessment

constexpr std::int64_t kNow = 1'800'000'000;
// In seconds, like the observation dates. The limit tested below, 15,552,000 seconds, is 180 of
// these days.
constexpr std::int64_t kDay = 86'400;

// Expected values: 0 is current, 1 is tied to another version, 2 is too old. When proof and
// subject both have a hash, the hash decides and age is ignored, so a matching proof of 400 days
// stays current. Otherwise the date decides: at 180 days the proof still counts, one second later
// it does not. The declared proof stays at 0 despite its other hash and its age.
TEST(ProofAssessment, Staleness) {
  Bundle b = base();
  b.roles.push_back(role(13, "Rôle"));
  b.capabilities.push_back(mission(20, "M", req(13)));
  // This kind of element has no content hash, so proofs about it are judged by date even when they
  // carry a hash themselves.
  TechnicalDependency t;
  t.id = fixed_id(21);
  b.technical_dependencies.push_back(t);
  rebuild_bundle_indexes(b);
  const std::string fp = capability_fingerprint(b, b.capabilities[0]);
  struct Case {
    const char* what;
    Proof p;
    std::uint8_t stale;
  };
  const Case cases[] = {
      {"old, tied to the current version", proof(1, fixed_id(20), ProofStatus::Tested, kNow - 400 * kDay, fp), 0},
      {"new, tied to another version", proof(2, fixed_id(20), ProofStatus::Tested, kNow, "sha256:old"), 1},
      {"declared, other version", proof(3, fixed_id(20), ProofStatus::Declared, kNow - 400 * kDay, "sha256:old"), 0},
      {"no hash, 200 days", proof(4, fixed_id(20), ProofStatus::Observed, kNow - 200 * kDay), 2},
      {"exactly the limit", proof(5, fixed_id(20), ProofStatus::Observed, kNow - 15'552'000), 0},
      {"one second more", proof(6, fixed_id(20), ProofStatus::Observed, kNow - 15'552'001), 2},
      {"in the future", proof(7, fixed_id(20), ProofStatus::Reviewed, kNow + 10 * kDay), 0},
      {"hash, subject without hash: by date", proof(8, fixed_id(21), ProofStatus::Tested, kNow - 200 * kDay, "sha256:x"), 2},
      {"far past, no overflow", proof(9, fixed_id(21), ProofStatus::Tested, std::numeric_limits<std::int64_t>::min()), 2},
  };
  for (const auto& c : cases) {
    // Each case gets a copy with a single proof, so the first entry of the list is certain to be
    // the one under test.
    Bundle one = b;
    one.proofs = {c.p};
    const auto list = assess_subject_proofs(one, c.p.subject_id, kNow);
    ASSERT_EQ(list.size(), 1u) << c.what;
    EXPECT_EQ(list[0].stale, c.stale) << c.what;
    EXPECT_EQ(list[0].proof_id, c.p.id);
    EXPECT_EQ(list[0].observed_at, c.p.observed_at);
  }
  // Far future with a very negative now does not overflow either.
  const auto a = assess_proof(proof(1, fixed_id(21), ProofStatus::Tested, std::numeric_limits<std::int64_t>::max()), std::nullopt,
                              std::numeric_limits<std::int64_t>::min());
  // Subtracting the two extreme dates directly would exceed the 64-bit range, which is undefined
  // for signed integers. The proof lies in the future, so it is current.
  EXPECT_EQ(a.stale, 0);
}

TEST(ProofAssessment, BestClass) {
  Bundle b = base();
  b.roles.push_back(role(13, "Rôle"));
  rebuild_bundle_indexes(b);
  const Id s = fixed_id(13);
  EXPECT_EQ(best_proof_class(b, s, kNow), std::nullopt);
  b.proofs = {proof(1, s, ProofStatus::Tested, kNow - 200 * kDay)};
  // A tested proof of 200 days without a hash is past the limit, and a stale proof is worth no
  // more than a declaration.
  EXPECT_EQ(best_proof_class(b, s, kNow), ProofStatus::Declared);
  // The tested proof belongs to subject 14 and must not raise the class of 13, nor count in the
  // size below.
  b.proofs = {proof(1, s, ProofStatus::Observed, kNow), proof(2, s, ProofStatus::Reviewed, kNow),
              proof(3, s, ProofStatus::Declared, kNow), proof(4, fixed_id(14), ProofStatus::Tested, kNow)};
  EXPECT_EQ(best_proof_class(b, s, kNow), ProofStatus::Observed);  // reviewed ranks below observed
  EXPECT_EQ(assess_subject_proofs(b, s, kNow).size(), 3u);
}

TEST(ProofAssessment, DemonstratedTakeover) {
  // Builds a dossier where a takeover is demonstrated when called with HumanTakeover, 0 and true;
  // the cases below alter one condition at a time.
  const auto make = [](ExerciseKind kind, std::uint32_t interruptions, bool fresh_proof) {
    Bundle b = base();
    b.roles.push_back(role(13, "Rôle"));
    b.capabilities.push_back(mission(20, "M", req(13)));
    rebuild_bundle_indexes(b);
    ExerciseContract c;
    c.id = fixed_id(40);
    c.capability_id = fixed_id(20);
    c.kind = kind;
    ExerciseRun r;
    r.id = fixed_id(41);
    r.contract_id = c.id;
    r.state = ExerciseRunState::Completed;
    ExerciseOutcome o;
    o.run_state = ExerciseRunState::Completed;
    o.succeeded_mission = true;
    o.interruptions = interruptions;
    r.outcome = o;
    b.contracts.push_back(c);
    b.runs.push_back(r);
    // The fingerprint is taken before the proof is added. Proofs are not part of the canonical
    // text, so it still matches afterwards.
    const std::string fp = capability_fingerprint(b, b.capabilities[0]);
    // The proof names exercise 1001 while the run has id 41, and the first case below still holds,
    // so the answer does not depend on these two ids matching.
    b.proofs.push_back(proof(1, fixed_id(20), ProofStatus::Tested, kNow, fresh_proof ? fp : "sha256:vieux", true));
    return b;
  };
  EXPECT_TRUE(has_demonstrated_takeover(make(ExerciseKind::HumanTakeover, 0, true), fixed_id(20), kNow));
  EXPECT_FALSE(has_demonstrated_takeover(make(ExerciseKind::HumanTakeover, 1, true), fixed_id(20), kNow));
  EXPECT_FALSE(has_demonstrated_takeover(make(ExerciseKind::TechnicalReconstruction, 0, true), fixed_id(20), kNow));
  EXPECT_FALSE(has_demonstrated_takeover(make(ExerciseKind::Substitution, 0, true), fixed_id(20), kNow));
  EXPECT_FALSE(has_demonstrated_takeover(make(ExerciseKind::HumanTakeover, 0, false), fixed_id(20), kNow));
  Bundle b = make(ExerciseKind::HumanTakeover, 0, true);
  b.runs[0].contract_id = fixed_id(49);  // a run without contract is passed over
  EXPECT_FALSE(has_demonstrated_takeover(b, fixed_id(20), kNow));
  b = make(ExerciseKind::HumanTakeover, 0, true);
  // The run's own state remains Completed here; the state stored in its outcome is enough to
  // reject it.
  b.runs[0].outcome->run_state = ExerciseRunState::Interrupted;
  EXPECT_FALSE(has_demonstrated_takeover(b, fixed_id(20), kNow));
}

// ---------------------------------------------------------------------------
// Scenarios

TEST(Scenarios, ParseExactNamesOnly) {
  const std::pair<const char*, ScenarioKind> ok[] = {
      {"current", ScenarioKind::Current},
      {"missing-role", ScenarioKind::MissingRole},
      {"lost_machine", ScenarioKind::LostMachine},
      {"vendor-down", ScenarioKind::VendorDown},
      {"missing_document", ScenarioKind::MissingDocument},
      {"replace-ai", ScenarioKind::ReplaceAi},
      {"projected", ScenarioKind::ProjectedAfterCorrection},
      {"projected_after_correction", ScenarioKind::ProjectedAfterCorrection},
  };
  for (const auto& [name, kind] : ok) EXPECT_EQ(parse_scenario(name), kind) << name;
  // Case is not folded, spaces are not trimmed and the empty text is no default. The long
  // projected name is accepted with underscores but not with hyphens.
  for (const char* bad : {"Current", "missing role", "projected-after-correction", " current", ""}) {
    const auto r = parse_scenario(bad);
    // The error may be read only when there is no value, so this check has to stop the test first.
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(format_core_error(r.error()), std::string("scénario inconnu : ") + bad);
  }
}

TEST(Scenarios, FixedIds) {
  // The ids are consecutive in the ULID alphabet, which leaves out I, L, O and U: K is followed by
  // M, and N by P.
  EXPECT_EQ(scenario_id(ScenarioKind::Current).str(), "01J7PX8M00000000000000001J");
  EXPECT_EQ(scenario_id(ScenarioKind::MissingRole).str(), "01J7PX8M00000000000000001K");
  EXPECT_EQ(scenario_id(ScenarioKind::LostMachine).str(), "01J7PX8M00000000000000001M");
  EXPECT_EQ(scenario_id(ScenarioKind::VendorDown).str(), "01J7PX8M00000000000000001N");
  EXPECT_EQ(scenario_id(ScenarioKind::MissingDocument).str(), "01J7PX8M00000000000000001P");
  EXPECT_EQ(scenario_id(ScenarioKind::ReplaceAi).str(), "01J7PX8M00000000000000001Q");
  EXPECT_EQ(scenario_id(ScenarioKind::ProjectedAfterCorrection).str(), "01J7PX8M00000000000000001R");
  EXPECT_EQ(demo_scenario_removed_ids(ScenarioKind::LostMachine), std::vector<Id>{Id::from_canonical("01J7PX8M000000000000000005")});
  EXPECT_EQ(demo_scenario_removed_ids(ScenarioKind::VendorDown), std::vector<Id>{Id::from_canonical("01J7PX8M000000000000000004")});
  EXPECT_TRUE(demo_scenario_removed_ids(ScenarioKind::Current).empty());
}

TEST(Scenarios, RemovedIds) {
  Bundle b = base();
  b.organization.creator_role_id = fixed_id(2);
  // The role lists itself first, then an access twice apart.
  b.roles.push_back(role(2, "Créatrice", {fixed_id(2), fixed_id(7), fixed_id(8), fixed_id(7)}));
  b.documents.push_back(document(12, "Second par id"));
  b.documents.push_back(document(11, "Premier par id"));
  b.technical_dependencies.push_back(TechnicalDependency{fixed_id(5), kOrg, "Machine", "", {}, {}, true, Availability::Available});
  rebuild_bundle_indexes(b);
  // The role comes first, then its accesses. Its own id right after it collapses into one entry,
  // while the two 7s, kept apart by 8, both stay.
  EXPECT_EQ(build_scenario(b, ScenarioKind::MissingRole).removed,
            (std::vector<Id>{fixed_id(2), fixed_id(7), fixed_id(8), fixed_id(7)}));
  // The first document in list order is taken, not the one with the smallest id, which would be
  // 11.
  EXPECT_EQ(build_scenario(b, ScenarioKind::MissingDocument).removed, std::vector<Id>{fixed_id(12)});
  // Not the demo: the demo-only scenarios remove nothing, even with the demo's ids.
  EXPECT_TRUE(build_scenario(b, ScenarioKind::LostMachine).removed.empty());
  EXPECT_TRUE(build_scenario(b, ScenarioKind::VendorDown).removed.empty());
  for (auto k : {ScenarioKind::Current, ScenarioKind::ReplaceAi, ScenarioKind::ProjectedAfterCorrection}) {
    const Scenario s = build_scenario(b, k);
    EXPECT_TRUE(s.removed.empty());
    EXPECT_EQ(s.kind, k);
    EXPECT_EQ(s.id, scenario_id(k));
  }
  // The flag alone turns the demo scenarios on. Id 4 is returned although no element of this
  // dossier has it, so the fixed ids are not looked up in the lists.
  b.organization.is_demo = true;
  EXPECT_EQ(build_scenario(b, ScenarioKind::LostMachine).removed, std::vector<Id>{fixed_id(5)});
  EXPECT_EQ(build_scenario(b, ScenarioKind::VendorDown).removed, std::vector<Id>{fixed_id(4)});

  // A demo dossier whose creator role was deleted: nobody to take away.
  b.organization.creator_role_id = std::nullopt;
  EXPECT_EQ(build_scenario(b, ScenarioKind::MissingRole).removed.size(), 4u);  // falls back to the demo's role
  b.roles.clear();
  rebuild_bundle_indexes(b);
  EXPECT_TRUE(build_scenario(b, ScenarioKind::MissingRole).removed.empty());

  Bundle empty = base();
  rebuild_bundle_indexes(empty);
  EXPECT_TRUE(build_scenario(empty, ScenarioKind::MissingRole).removed.empty());
  EXPECT_TRUE(build_scenario(empty, ScenarioKind::MissingDocument).removed.empty());
}

}  // namespace
}  // namespace lumeth::core
