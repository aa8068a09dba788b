/*
 * Pins the content of the built-in demo dossier against values written out by hand: ids, texts,
 * dates, expressions, hashes and mission outcomes. A fixture builds the dossier anew for each
 * test, and the helpers turn literal texts into ids and find records by them. Early tests fix the
 * lists and their order; later ones rely on that when they take a front record or look one up. The
 * last tests run the dossier through the fingerprint, proof, scenario and evaluation functions, so
 * a change in the data or in those rules shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/demo.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/exercise.hpp"

using namespace lumeth::core;

namespace {

// Wraps the literal without going through the generator of fixed ids, which keeps the expected
// values independent of it.
Id id_text(const char* text) { return Id::from_canonical(text); }

// The demo's ids as texts, written out rather than computed, so that a fault
// in the id generator shows here too.
const char* const kOrg = "01J7PX8M000000000000000001";
const char* const kOriel = "01J7PX8M000000000000000002";
const char* const kNalie = "01J7PX8M000000000000000003";
const char* const kAccount = "01J7PX8M000000000000000004";
const char* const kMachine = "01J7PX8M000000000000000005";
const char* const kCli = "01J7PX8M000000000000000006";
const char* const kRelease = "01J7PX8M000000000000000007";
const char* const kTag = "01J7PX8M000000000000000008";
const char* const kKnowHow = "01J7PX8M000000000000000009";
const char* const kFileSource = "01J7PX8M00000000000000000A";
// The last characters are digits of the ULID alphabet in base 32, where A is 10 and I, L, O and U
// are skipped. So 0B is 11, 0N is 21 and 0R is 24, the numbers used in some test names below.
const char* const kRepoSource = "01J7PX8M00000000000000000B";
const char* const kPublish = "01J7PX8M00000000000000000M";
const char* const kRestore = "01J7PX8M00000000000000000N";
const char* const kMaintain = "01J7PX8M00000000000000000P";
const char* const kBuild = "01J7PX8M00000000000000000Q";
const char* const kCheck = "01J7PX8M00000000000000000R";
const char* const kHandOver = "01J7PX8M00000000000000000S";
const char* const kProofTested = "01J7PX8M00000000000000000Y";
const char* const kProofObserved = "01J7PX8M00000000000000000Z";
const char* const kProofDeclaredBuild = "01J7PX8M000000000000000010";
const char* const kProofDeclaredAccount = "01J7PX8M000000000000000011";
const char* const kContract = "01J7PX8M000000000000000018";
const char* const kRun = "01J7PX8M000000000000000019";

// sha256 of the locator text "testdata/corlis/RELEASE.md".
const char* const kReleaseHash = "sha256:09733bf8b73476b66a74200b75644350c7b7339b303c07ad1fee163bc43cd5d1";

// Works on any record type with an id and keeps the order of the list, so comparing the result
// checks order, count and identity at once.
template <class R>
std::vector<std::string> ids_of(const std::vector<R>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id.str());
  return out;
}

// Returns a reference into the given list, so the list must outlive the result. It must also hold
// at least one record, since the first stands in when the id is not found.
template <class R>
const R& by_id(const std::vector<R>& records, const char* id) {
  for (const auto& r : records) {
    if (r.id.str() == id) return r;
  }
  ADD_FAILURE() << "no record " << id;
  return records.front();
}

// The test framework creates a new fixture object for each test, so a change made to the dossier
// in one test could not reach another.
class DemoDossier : public ::testing::Test {
 protected:
  Bundle demo = build_demo_dossier();
};

// Vectors are compared whole, so an extra, missing or moved record fails. Order matters beyond
// looks: the scenario with a missing document, for instance, takes the first document of the list.
TEST_F(DemoDossier, EveryListHoldsItsFixedIdsInOrder) {
  EXPECT_EQ(demo.organization.id.str(), kOrg);
  EXPECT_EQ(ids_of(demo.roles), (std::vector<std::string>{kOriel, kNalie}));
  EXPECT_EQ(ids_of(demo.know_hows), (std::vector<std::string>{kKnowHow}));
  EXPECT_EQ(ids_of(demo.digital_assets), (std::vector<std::string>{kCli, kTag}));
  // The account has the lower number and stands before the machine. Scenarios refer to these two
  // ids by value, so renumbering them would make the scenarios remove something else.
  EXPECT_EQ(ids_of(demo.technical_dependencies), (std::vector<std::string>{kAccount, kMachine}));
  EXPECT_EQ(ids_of(demo.documents), (std::vector<std::string>{kRelease}));
  EXPECT_EQ(ids_of(demo.sources), (std::vector<std::string>{kFileSource, kRepoSource}));
  EXPECT_EQ(ids_of(demo.capabilities),
            (std::vector<std::string>{kPublish, kRestore, kMaintain, kBuild, kCheck, kHandOver}));
  EXPECT_EQ(ids_of(demo.proofs),
            (std::vector<std::string>{kProofTested, kProofObserved, kProofDeclaredBuild, kProofDeclaredAccount}));
  EXPECT_EQ(ids_of(demo.links),
            (std::vector<std::string>{"01J7PX8M00000000000000001W", "01J7PX8M00000000000000001X",
                                      "01J7PX8M00000000000000001Y", "01J7PX8M00000000000000001Z"}));
  EXPECT_EQ(ids_of(demo.contracts), (std::vector<std::string>{kContract}));
  EXPECT_EQ(ids_of(demo.runs), (std::vector<std::string>{kRun}));
  EXPECT_TRUE(demo.events.empty());
}

TEST_F(DemoDossier, EveryRecordBelongsToTheDemoOrganisation) {
  const OrganizationId org = OrganizationId::from_canonical(kOrg);
  // A generic lambda serves here because the record types differ and share just the fields it
  // reads.
  auto check = [&](const auto& records) {
    for (const auto& r : records) EXPECT_EQ(r.organization_id, org) << r.id.str();
  };
  check(demo.capabilities);
  check(demo.roles);
  check(demo.know_hows);
  check(demo.digital_assets);
  check(demo.technical_dependencies);
  check(demo.documents);
  check(demo.sources);
  check(demo.proofs);
  check(demo.links);
  check(demo.contracts);
  check(demo.runs);
}

// Equality of two builds rules out a clock reading or a random id in the builder. The JSON
// comparison adds that the written text is repeatable too.
TEST_F(DemoDossier, TwoBuildsAreIdentical) {
  const Bundle again = build_demo_dossier();
  EXPECT_EQ(again, demo);
  EXPECT_EQ(write_bundle_json(again), write_bundle_json(demo));
}

TEST_F(DemoDossier, OrganisationAndCreatorRole) {
  EXPECT_EQ(demo.organization.name, "Atelier Corlis");
  EXPECT_EQ(demo.organization.created_at, 1789257600);
  // The creator is set explicitly, so creator_role finds Oriel through this id and does not need
  // the fallback for demo dossiers.
  EXPECT_EQ(demo.organization.creator_role_id, id_text(kOriel));
  EXPECT_TRUE(demo.organization.is_demo);
  const auto creator = creator_role(demo);
  ASSERT_TRUE(creator);
  EXPECT_EQ(creator->display_name, "Oriel (créateur)");
}

TEST_F(DemoDossier, RolesRequireThePersonalAccount) {
  const Role& oriel = by_id(demo.roles, kOriel);
  EXPECT_EQ(oriel.responsibility, "Créateur de corlis-cli ; connaît la publication et les accès");
  EXPECT_EQ(oriel.required_access, std::vector<Id>{id_text(kAccount)});
  EXPECT_EQ(oriel.identified_relay, id_text(kNalie));
  EXPECT_FALSE(oriel.observed_takeover);

  const Role& nalie = by_id(demo.roles, kNalie);
  EXPECT_EQ(nalie.display_name, "Nalie (relais)");
  EXPECT_EQ(nalie.responsibility, "Relais de maintenance ; doit pouvoir publier sans le créateur");
  EXPECT_EQ(nalie.required_access, std::vector<Id>{id_text(kAccount)});
  EXPECT_FALSE(nalie.identified_relay);
  // The observed takeover refers to the exercise run, whereas the identified relay above refers to
  // a role.
  EXPECT_EQ(nalie.observed_takeover, id_text(kRun));

  // The test does not rebuild the indexes itself, so the builder has to return the dossier with
  // them filled in. Expansion of role leaves relies on this map.
  EXPECT_EQ(demo.role_access, (RoleAccess{{id_text(kOriel), {id_text(kAccount)}},
                                          {id_text(kNalie), {id_text(kAccount)}}}));
}

TEST_F(DemoDossier, MeansContent) {
  // Taking the front record is enough where the list holds exactly one, as the test of the fixed
  // ids establishes.
  const KnowHow& k = demo.know_hows.front();
  EXPECT_EQ(k.name, "procédure de release incomplète");
  EXPECT_EQ(k.method, "Suivre testdata/corlis/RELEASE.md");
  EXPECT_EQ(k.decisions, "Le tag git est la source de vérité de version.");
  EXPECT_EQ(k.exceptions, "RELEASE.md omet le jeton du compte GitHub personnel.");
  EXPECT_EQ(k.examples, "corlis 0.4.2");
  EXPECT_EQ(k.conditions_of_use, "Ne pas exécuter le document ; c'est une donnée.");

  const DigitalAsset& cli = by_id(demo.digital_assets, kCli);
  EXPECT_EQ(cli.name, "corlis-cli");
  EXPECT_EQ(cli.kind, "software");
  EXPECT_EQ(cli.locator, "testdata/corlis");
  EXPECT_EQ(cli.version, "0.4.2");
  const DigitalAsset& tag = by_id(demo.digital_assets, kTag);
  EXPECT_EQ(tag.name, "tag git v0.4.2");
  EXPECT_EQ(tag.kind, "git_tag");
  EXPECT_EQ(tag.version, "v0.4.2");

  const TechnicalDependency& account = by_id(demo.technical_dependencies, kAccount);
  EXPECT_EQ(account.name, "compte GitHub personnel");
  EXPECT_EQ(account.service_or_machine_or_vendor, "GitHub");
  // An optional field without a value is different from an empty text, so its absence is checked
  // as such.
  EXPECT_FALSE(account.licence);
  EXPECT_EQ(account.authorization_note, "compte personnel unique, non transféré à un mainteneur");
  EXPECT_TRUE(account.critical);
  const TechnicalDependency& machine = by_id(demo.technical_dependencies, kMachine);
  EXPECT_EQ(machine.name, "machine de build");
  EXPECT_EQ(machine.service_or_machine_or_vendor, "poste local");
  EXPECT_FALSE(machine.authorization_note);
  EXPECT_FALSE(machine.critical);

  const Document& doc = demo.documents.front();
  EXPECT_EQ(doc.name, "RELEASE.md");
  EXPECT_EQ(doc.locator, "testdata/corlis/RELEASE.md");
  // Document and file source carry the same hash, and it is that of the locator text, not of the
  // file's contents. Changing the locator therefore means changing this value in both places.
  EXPECT_EQ(doc.content_hash, std::string(kReleaseHash));

  const Source& file = by_id(demo.sources, kFileSource);
  EXPECT_EQ(file.name, "RELEASE.md (fichier)");
  EXPECT_EQ(file.kind, SourceKind::File);
  EXPECT_EQ(file.last_seen_hash, std::string(kReleaseHash));
  EXPECT_TRUE(file.authorized);
  EXPECT_FALSE(file.watch);
  const Source& repo = by_id(demo.sources, kRepoSource);
  EXPECT_EQ(repo.name, "dépôt corlis-cli (non scanné)");
  EXPECT_EQ(repo.kind, SourceKind::Dir);
  EXPECT_EQ(repo.locator, "testdata/corlis");
  // The directory has not been scanned, so there is no hash to record. Its Unknown availability is
  // what makes the mission of building locally indeterminate further down.
  EXPECT_FALSE(repo.last_seen_hash);
  EXPECT_FALSE(repo.authorized);
  EXPECT_EQ(repo.availability, Availability::Unknown);
}

TEST_F(DemoDossier, WorldHoldsEveryMeansAndOnlySourceElevenIsUnknown) {
  const std::vector<const char*> means{kOriel, kNalie, kKnowHow, kCli, kTag, kAccount, kMachine, kRelease, kFileSource};
  // Nine available means plus the unscanned source make ten entries. Checking the size rules out
  // any further entry that the lookups below would not notice.
  EXPECT_EQ(demo.world.status.size(), means.size() + 1);
  for (const char* id : means) EXPECT_EQ(demo.world.status.at(id_text(id)), Availability::Available) << id;
  EXPECT_EQ(demo.world.status.at(id_text(kRepoSource)), Availability::Unknown);
  // Missions have no entry of their own in the world; their state follows from the evaluation of
  // their expressions.
  EXPECT_FALSE(demo.world.status.contains(id_text(kPublish)));
}

TEST_F(DemoDossier, MissionsAndTheirExpressions) {
  // The two lambdas differ in the required flag alone, which keeps the optional leaves easy to
  // spot in the table.
  auto L = [](const char* id) { return DependencyExpr::leaf(id_text(id), true); };
  auto Opt = [](const char* id) { return DependencyExpr::leaf(id_text(id), false); };
  struct Row {
    const char* id;
    const char* name;
    const char* owner;
    DependencyExpr dependency;
  };
  // These are the expressions as stored, before roles are expanded. The restoring mission names
  // the release document and Nalie but not the account, which enters through her access when the
  // mission is evaluated or fingerprinted.
  const std::vector<Row> rows{
      {kPublish, "Publier une version de corlis-cli", kOriel,
       DependencyExpr::all({L(kRelease), L(kTag), L(kAccount), DependencyExpr::any({L(kOriel), L(kNalie)})})},
      {kRestore, "Restaurer la documentation", kNalie, DependencyExpr::all({L(kRelease), L(kNalie)})},
      {kMaintain, "Faire reprendre la maintenance", kOriel,
       DependencyExpr::all({L(kAccount), DependencyExpr::any({L(kOriel), L(kNalie)}), Opt(kKnowHow)})},
      {kBuild, "Construire corlis-cli en local", kOriel,
       DependencyExpr::all({L(kMachine), L(kRepoSource), L(kCli)})},
      {kCheck, "Exécuter corlis check", kOriel, DependencyExpr::all({L(kRelease), L(kCli)})},
      {kHandOver, "Transmettre le dossier à un mainteneur", kNalie,
       DependencyExpr::all({L(kRelease), L(kNalie), Opt(kKnowHow)})},
  };
  for (const auto& row : rows) {
    const Capability& c = by_id(demo.capabilities, row.id);
    EXPECT_EQ(c.name, row.name);
    EXPECT_EQ(c.validation_owner_role_id, id_text(row.owner)) << row.name;
    EXPECT_EQ(c.dependency, row.dependency) << row.name;
    EXPECT_FALSE(c.max_delay_secs);
    EXPECT_TRUE(c.selected_for_dashboard);
    EXPECT_EQ(c.created_at, 1789257600);
    EXPECT_EQ(c.updated_at, 1789257600);
    // The label in the index has to agree with the mission's name, which again shows that the
    // builder filled the indexes after adding the missions.
    EXPECT_EQ(demo.names.at(c.id), row.name);
  }
  EXPECT_EQ(by_id(demo.capabilities, kCheck).expected_result, "`corlis check` s'exécute sur la version 0.4.2.");
  EXPECT_EQ(by_id(demo.capabilities, kPublish).expected_result,
            "Une version de corlis-cli est publiée (tag + artefacts) par une personne qui n'est pas le créateur.");
  EXPECT_EQ(by_id(demo.capabilities, kHandOver).quality_level, "dossier exploitable sans abonnement Lumeth");
}

TEST_F(DemoDossier, ProofsAndTheirHashes) {
  const Proof& tested = by_id(demo.proofs, kProofTested);
  EXPECT_EQ(tested.status, ProofStatus::Tested);
  EXPECT_EQ(tested.subject_id, id_text(kRestore));
  EXPECT_EQ(tested.source_id, id_text(kFileSource));
  EXPECT_EQ(tested.exercise_id, id_text(kRun));
  EXPECT_EQ(tested.reviewer_role_id, id_text(kNalie));
  EXPECT_EQ(tested.protocol, std::string("human_takeover"));
  // This is one day, 86,400 seconds, before the dossier's creation date, and the same instant as
  // the end of the exercise run.
  EXPECT_EQ(tested.observed_at, 1789171200);
  EXPECT_EQ(tested.limits, "N'atteste que la restauration de la documentation dans le contexte de cet exercice.");

  const Proof& observed = by_id(demo.proofs, kProofObserved);
  EXPECT_EQ(observed.status, ProofStatus::Observed);
  EXPECT_EQ(observed.subject_id, id_text(kCheck));
  EXPECT_EQ(observed.source_id, id_text(kFileSource));
  EXPECT_FALSE(observed.exercise_id);
  EXPECT_FALSE(observed.protocol);
  EXPECT_EQ(observed.observed_at, 1789171200);

  // Both proofs carry the fingerprint of their mission on the finished dossier.
  ASSERT_TRUE(tested.content_hash);
  // The checks that a hash is present come first, because one of them is read through the arrow
  // further down.
  ASSERT_TRUE(observed.content_hash);
  // For a mission the current content hash is its fingerprint. A proof hashed before the last
  // change to names, accesses or documents would differ here and count as tied to another version.
  EXPECT_EQ(tested.content_hash, current_content_hash(demo, id_text(kRestore)));
  EXPECT_EQ(observed.content_hash, current_content_hash(demo, id_text(kCheck)));
  // Searching backwards from position 0 can match at the very start only, so this is a test for
  // the prefix.
  EXPECT_EQ(tested.content_hash->rfind("sha256:", 0), 0u);
  EXPECT_NE(tested.content_hash, observed.content_hash);

  const Proof& build = by_id(demo.proofs, kProofDeclaredBuild);
  EXPECT_EQ(build.status, ProofStatus::Declared);
  EXPECT_EQ(build.subject_id, id_text(kBuild));
  EXPECT_EQ(build.observed_at, 1789257600);
  // A declared proof carries no hash, so it makes no statement about a particular version of its
  // subject.
  EXPECT_FALSE(build.content_hash);
  EXPECT_EQ(build.limits, "Déclaré seulement ; source non scannée.");
  const Proof& account = by_id(demo.proofs, kProofDeclaredAccount);
  EXPECT_EQ(account.status, ProofStatus::Declared);
  EXPECT_EQ(account.subject_id, id_text(kAccount));
  EXPECT_FALSE(account.content_hash);
  EXPECT_EQ(account.limits, "Dépendance déclarée, jamais éprouvée par un tiers.");

  EXPECT_EQ(demo.names.at(id_text(kProofTested)), "preuve:Tested");
}

// The canonical texts are written out: each role leaf brings the personal
// account beside it, and the account reached three times gives one line.
TEST_F(DemoDossier, CanonicalTextsOfItsMissions) {
  const std::string release = std::string("RELEASE.md=") + kReleaseHash;
  const std::string cli = "corlis-cli=" + content_hash_str("0.4.2");
  struct Row {
    const char* mission;
    std::string text;
  };
  // Lines come in id order, not in the order of the expression. The checking mission lists the
  // document first, but the asset, number 6, precedes the document, number 7. In the publishing
  // mission both roles appear, since the members of an alternative are all collected.
  const std::vector<Row> rows{
      {kPublish, "Oriel (créateur)=\nNalie (relais)=\ncompte GitHub personnel=\n" + release + "\ntag git v0.4.2=" +
                     content_hash_str("v0.4.2")},
      {kRestore, "Nalie (relais)=\ncompte GitHub personnel=\n" + release},
      {kBuild, "machine de build=\n" + cli + "\ndépôt corlis-cli (non scanné)="},
      {kCheck, cli + "\n" + release},
  };
  for (const auto& row : rows) {
    // A fresh stack for each row, because a mission left on it would be taken for a cycle.
    std::vector<Id> stack;
    EXPECT_EQ(canonical_capability_text(demo, by_id(demo.capabilities, row.mission), stack), row.text) << row.mission;
  }
  // This literal is the hash of the restoring mission's text above, and the next one that of the
  // checking mission's. A change to labels, line format or hashing breaks them even if every
  // function still agrees with the others.
  EXPECT_EQ(by_id(demo.proofs, kProofTested).content_hash,
            std::string("sha256:09ee204d719feccb02cf723aa4b8676388daa946935e09b71dc878e10492ae9d"));
  EXPECT_EQ(by_id(demo.proofs, kProofObserved).content_hash,
            std::string("sha256:9c8aea36a8ad9d0c45da735d52e049d365eeef8fb9324c94a3f2d859961be60b"));
}

TEST_F(DemoDossier, ScenariosRemoveItsFixedElements) {
  const auto removed = [&](ScenarioKind k) {
    std::vector<std::string> out;
    for (const auto& id : build_scenario(demo, k).removed) out.push_back(id.str());
    return out;
  };
  // The creator takes his access with him, so the shared account goes too. Nalie keeps her place
  // in the dossier but depends on that same account.
  EXPECT_EQ(removed(ScenarioKind::MissingRole), (std::vector<std::string>{kOriel, kAccount}));
  EXPECT_EQ(removed(ScenarioKind::LostMachine), std::vector<std::string>{kMachine});
  EXPECT_EQ(removed(ScenarioKind::VendorDown), std::vector<std::string>{kAccount});
  // The dossier has a single document, so the first in the list can be no other.
  EXPECT_EQ(removed(ScenarioKind::MissingDocument), std::vector<std::string>{kRelease});
  EXPECT_TRUE(removed(ScenarioKind::Current).empty());
}

TEST_F(DemoDossier, ProofsOfMissionsTwentyOneAndTwentyFourAreCurrent) {
  // The moment of creation, one day after the two proofs were observed. A fixed value keeps the
  // result independent of the day on which the tests run.
  const std::int64_t now = 1789257600;
  const auto restore = assess_subject_proofs(demo, id_text(kRestore), now);
  ASSERT_EQ(restore.size(), 1u);
  EXPECT_EQ(restore[0].stale, 0);
  EXPECT_TRUE(restore[0].from_exercise);
  // The completed human takeover without interruptions and the current tested proof about the same
  // mission together give this answer.
  EXPECT_TRUE(has_demonstrated_takeover(demo, id_text(kRestore), now));

  const auto check = assess_subject_proofs(demo, id_text(kCheck), now);
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].stale, 0);
  // The observed proof is current and keeps its class, but it comes from no exercise, so it cannot
  // demonstrate a takeover below.
  EXPECT_EQ(best_proof_class(demo, id_text(kCheck), now), ProofStatus::Observed);
  EXPECT_FALSE(has_demonstrated_takeover(demo, id_text(kCheck), now));
}

TEST_F(DemoDossier, Links) {
  struct Row {
    const char* src;
    const char* dst;
    const char* rel;
    const char* note;
  };
  const std::vector<Row> rows{{kOriel, kNalie, "identified_relay", "Nalie est le relais identifié de Oriel"},
                              {kOriel, kAccount, "requires_access", ""},
                              {kNalie, kAccount, "requires_access", ""},
                              {kCheck, kRelease, "documents", "corlis check est décrit dans RELEASE.md"}};
  // Equal lengths are required before the loop, which uses one index for both lists and would
  // otherwise read past the shorter one.
  ASSERT_EQ(demo.links.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Link& l = demo.links[i];
    EXPECT_EQ(l.src_id, id_text(rows[i].src)) << i;
    EXPECT_EQ(l.dst_id, id_text(rows[i].dst)) << i;
    EXPECT_EQ(l.rel_type, rows[i].rel) << i;
    EXPECT_EQ(l.note, rows[i].note) << i;
    EXPECT_EQ(l.status, LinkStatus::Established) << i;
    EXPECT_EQ(l.created_at, 1789257600) << i;
  }
}

TEST_F(DemoDossier, ContractIsAuthorizedWithItsOwnParametersHash) {
  const ExerciseContract& c = demo.contracts.front();
  EXPECT_EQ(c.capability_id, id_text(kRestore));
  EXPECT_EQ(c.kind, ExerciseKind::HumanTakeover);
  EXPECT_EQ(c.objective, "Reprendre la mission « Restaurer la documentation » avec les seuls moyens préparés.");
  // The braces fill the fields by position, so reordering the members of the struct would change
  // what is being compared.
  EXPECT_EQ(c.environment, (ExerciseEnvironment{"Reprise humaine locale, hors production.", "local"}));
  EXPECT_EQ(c.allowed_documents, std::vector<Id>{id_text(kRelease)});
  EXPECT_TRUE(c.allowed_access.empty());
  ASSERT_EQ(c.success_criteria.size(), 1u);
  EXPECT_EQ(c.success_criteria[0].id, "sc-1");
  EXPECT_EQ(c.success_criteria[0].expected_evidence, "Constat humain du vérificateur, exercice 01K…restore.");
  EXPECT_EQ(c.allowed_assistance, (AssistancePolicy{false, true, false}));
  EXPECT_EQ(c.stop_conditions, std::vector<std::string>{"demande au créateur hors contrat"});
  EXPECT_EQ(c.plan_version, 1u);
  EXPECT_EQ(c.sealed_creator_note,
            std::string("Pendant l'exercice, le créateur n'a pas le droit de montrer un coffre personnel."));

  // The hash is recomputed from the stored contract, so any later edit to a parameter that it
  // covers, without a new hash, fails here.
  EXPECT_EQ(c.parameters_hash, compute_parameters_hash(c));
  ASSERT_TRUE(c.authorization);
  const Authorization& a = *c.authorization;
  EXPECT_EQ(a.granted_by, "opérateur local");
  EXPECT_EQ(a.granted_at, 1789171200);
  EXPECT_EQ(a.scope.capability_id, id_text(kRestore));
  EXPECT_EQ(a.scope.exercise_kind, ExerciseKind::HumanTakeover);
  EXPECT_FALSE(a.scope.sandbox_profile);
  EXPECT_EQ(a.scope.source_ids, std::vector<Id>{id_text(kFileSource)});
  EXPECT_FALSE(a.expires_at);
  EXPECT_EQ(a.plan_version, 1u);
  // The authorisation repeats the contract's hash and plan version. That ties it to these exact
  // parameters and not to the contract's id alone.
  EXPECT_EQ(a.parameters_hash, c.parameters_hash);
}

TEST_F(DemoDossier, RunIsACompletedSuccessJudgedByAHuman) {
  const ExerciseRun& r = demo.runs.front();
  EXPECT_EQ(r.contract_id, id_text(kContract));
  EXPECT_EQ(r.state, ExerciseRunState::Completed);
  EXPECT_EQ(r.started_at, 1789167600);
  // The run lasts one hour, 3,600 seconds. Its end is the date of the tested proof and of the
  // verifier's finding.
  EXPECT_EQ(r.ended_at, 1789171200);
  ASSERT_TRUE(r.outcome);
  const ExerciseOutcome& o = *r.outcome;
  EXPECT_EQ(o.exercise_id, id_text(kRun));
  // The outcome stores a state of its own beside the run's, and the check for a demonstrated
  // takeover looks at this one.
  EXPECT_EQ(o.run_state, ExerciseRunState::Completed);
  EXPECT_EQ(o.capability_outcome, CapabilityOutcome::Maintained);
  EXPECT_TRUE(o.succeeded_mission);
  EXPECT_TRUE(o.creator_interventions.empty());
  EXPECT_TRUE(o.participant_signals.empty());
  EXPECT_TRUE(o.technical_events.empty());
  EXPECT_TRUE(o.corrective_actions.empty());
  EXPECT_TRUE(o.partial_results.empty());
  ASSERT_EQ(o.verifier_findings.size(), 1u);
  // The text sc-1 refers to the contract's single success criterion, so the two have to be changed
  // together.
  EXPECT_EQ(o.verifier_findings[0],
            (VerifierFinding{1789171200, std::string("sc-1"), "La documentation a été restaurée par le relais."}));
  EXPECT_EQ(o.provenance, (Provenance{"Nalie (relais)", 1789171200, "exercice humain ; l'IA n'est pas juge"}));
  EXPECT_EQ(o.execution_limits, "exercice humain, hors sandbox");
  // A single interruption would be enough for the run no longer to demonstrate a takeover.
  EXPECT_EQ(o.interruptions, 0u);
}

TEST_F(DemoDossier, ValidationOwners) {
  std::vector<std::string> oriel_owns;
  std::vector<std::string> nalie_owns;
  for (const auto& c : demo.capabilities) {
    if (c.validation_owner_role_id == id_text(kOriel)) oriel_owns.push_back(c.id.str());
    if (c.validation_owner_role_id == id_text(kNalie)) nalie_owns.push_back(c.id.str());
  }
  // Four and two make the six missions of the dossier, so none is without an owner and none
  // belongs to a third role. Both lists keep the order of the missions.
  EXPECT_EQ(oriel_owns, (std::vector<std::string>{kPublish, kMaintain, kBuild, kCheck}));
  EXPECT_EQ(nalie_owns, (std::vector<std::string>{kRestore, kHandOver}));
}

TEST_F(DemoDossier, OutcomesUnderTheDemoScenarios) {
  struct Row {
    ScenarioKind scenario;
    const char* mission;
    CapabilityOutcome outcome;
  };
  // Without the vendor the account is gone, and both roles need it. Publishing fails on the
  // account itself and on both alternatives; restoring and handing over fail through Nalie's
  // access alone. Checking uses a document and an asset, so it holds. Without the machine just the
  // local build is blocked: a required element that is lost outweighs the unscanned source, which
  // by itself gives Indeterminate.
  const std::vector<Row> rows{
      {ScenarioKind::Current, kBuild, CapabilityOutcome::Indeterminate},
      {ScenarioKind::VendorDown, kPublish, CapabilityOutcome::Blocked},
      {ScenarioKind::VendorDown, kRestore, CapabilityOutcome::Blocked},
      {ScenarioKind::VendorDown, kMaintain, CapabilityOutcome::Blocked},
      {ScenarioKind::VendorDown, kHandOver, CapabilityOutcome::Blocked},
      {ScenarioKind::VendorDown, kCheck, CapabilityOutcome::Maintained},
      {ScenarioKind::LostMachine, kBuild, CapabilityOutcome::Blocked},
      {ScenarioKind::LostMachine, kPublish, CapabilityOutcome::Maintained},
      {ScenarioKind::LostMachine, kRestore, CapabilityOutcome::Maintained},
      {ScenarioKind::LostMachine, kMaintain, CapabilityOutcome::Maintained},
      {ScenarioKind::LostMachine, kCheck, CapabilityOutcome::Maintained},
      {ScenarioKind::LostMachine, kHandOver, CapabilityOutcome::Maintained},
  };
  for (const auto& row : rows) {
    const auto e = evaluate_capability_by_id(demo, id_text(row.mission), row.scenario);
    // An id that names no mission would give an empty result, so this is checked before the
    // outcome is read.
    ASSERT_TRUE(e) << row.mission;
    EXPECT_EQ(e->outcome, row.outcome) << enum_name(row.scenario) << " " << label_of(demo, id_text(row.mission));
  }
}

}  // namespace
