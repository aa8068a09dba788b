/*
 * Builds a fixed sample bundle in memory: an organization, its roles, assets, documents and
 * sources, then missions, proofs, links, and one exercise contract with its completed run. Records
 * refer to one another by small numbers that become ids, so a number used in an expression, proof
 * or link has to match the number its target was made with. Small helpers fill the repeated
 * fields, and the builder puts the records together in a set order: lists first, then indexes, and
 * last the content hashes of two proofs, which depend on the finished missions and their labels.
 */
#include "lumeth/core/demo.hpp"

#include <string>
#include <utility>
#include <vector>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/expr.hpp"
#include "lumeth/core/types.hpp"

namespace lumeth::core {

namespace {

// The kinds of record share one number space. A content hash is looked up among documents, then
// sources, digital assets and missions, and the first match wins: a mission numbered 7 would get
// the hash of document 7.
Id demo_id(std::uint64_t n) { return fixed_id(n); }

OrganizationId demo_org() { return to_organization_id(demo_organization_id()); }

// The flag decides whether a leaf enters the mission's required ids, and so the text its
// fingerprint is taken from. It is read leaf by leaf, even inside an any.
DependencyExpr req(std::uint64_t n) { return DependencyExpr::leaf(demo_id(n), true); }
DependencyExpr opt(std::uint64_t n) { return DependencyExpr::leaf(demo_id(n), false); }

Role make_role(std::uint64_t n, std::string display_name, std::string responsibility,
               std::optional<Id> relay, std::optional<Id> observed) {
  Role r;
  r.id = demo_id(n);
  r.organization_id = demo_org();
  r.display_name = std::move(display_name);
  r.responsibility = std::move(responsibility);
  // Both roles need account 4. Links 61 and 62 state the same fact as records of their own, so a
  // change here has to be made there too.
  r.required_access = {demo_id(4)};
  r.identified_relay = std::move(relay);
  r.observed_takeover = std::move(observed);
  r.availability = Availability::Available;
  return r;
}

DigitalAsset make_asset(std::uint64_t n, std::string name, std::string kind, std::string locator,
                        std::string version) {
  DigitalAsset a;
  a.id = demo_id(n);
  a.organization_id = demo_org();
  a.name = std::move(name);
  a.kind = std::move(kind);
  a.locator = std::move(locator);
  a.version = std::move(version);
  a.availability = Availability::Available;
  return a;
}

Capability make_mission(std::uint64_t n, std::string name, std::string expected_result,
                        std::string quality_level, std::uint64_t owner, DependencyExpr dependency) {
  Capability c;
  c.id = demo_id(n);
  c.organization_id = demo_org();
  c.name = std::move(name);
  c.expected_result = std::move(expected_result);
  c.quality_level = std::move(quality_level);
  c.max_delay_secs = std::nullopt;
  c.validation_owner_role_id = demo_id(owner);
  c.dependency = std::move(dependency);
  c.selected_for_dashboard = true;
  c.created_at = kDemoT0;
  c.updated_at = kDemoT0;
  return c;
}

Proof make_proof(std::uint64_t n, ProofStatus status, std::uint64_t subject, std::optional<Id> source,
                 std::optional<Id> exercise, std::optional<Id> reviewer, std::optional<std::string> protocol,
                 std::int64_t observed_at, std::string limits) {
  Proof p;
  p.id = demo_id(n);
  p.organization_id = demo_org();
  p.status = status;
  p.subject_id = demo_id(subject);
  p.source_id = std::move(source);
  p.exercise_id = std::move(exercise);
  p.reviewer_role_id = std::move(reviewer);
  p.protocol = std::move(protocol);
  p.observed_at = observed_at;
  // Left empty because a mission's hash cannot be taken before the indexes exist. A proof that is
  // not Declared and keeps no hash is judged by age instead, and becomes stale 2 once it is older
  // than kProofMaxAgeSecs.
  p.content_hash = std::nullopt;
  p.limits = std::move(limits);
  return p;
}

Link make_link(std::uint64_t n, std::uint64_t src, std::uint64_t dst, std::string rel_type, std::string note) {
  Link l;
  l.id = demo_id(n);
  l.organization_id = demo_org();
  l.src_id = demo_id(src);
  l.dst_id = demo_id(dst);
  l.rel_type = std::move(rel_type);
  l.status = LinkStatus::Established;
  l.note = std::move(note);
  l.created_at = kDemoT0;
  return l;
}

ExerciseContract make_contract() {
  ExerciseContract c;
  c.id = demo_id(40);
  c.organization_id = demo_org();
  // The contract is about mission 21, the subject of proof 30. A takeover counts as demonstrated
  // only when the run's contract names the same mission as the fresh tested proof and its kind is
  // HumanTakeover.
  c.capability_id = demo_id(21);
  c.kind = ExerciseKind::HumanTakeover;
  c.objective = "Reprendre la mission « Restaurer la documentation » avec les seuls moyens préparés.";
  c.environment = ExerciseEnvironment{"Reprise humaine locale, hors production.", "local"};
  c.allowed_documents = {demo_id(7)};
  c.allowed_access = {};
  // The run's verifier finding cites this criterion by its text id, sc-1, so the two strings have
  // to stay equal.
  c.success_criteria = {SuccessCriterion{"sc-1", "La documentation est retrouvée et utilisable par le relais.",
                                         "Constat humain du vérificateur, exercice 01K…restore."}};
  c.allowed_assistance = AssistancePolicy{false, true, false};
  c.stop_conditions = {"demande au créateur hors contrat"};
  c.plan_version = 1;
  c.sealed_creator_note = "Pendant l'exercice, le créateur n'a pas le droit de montrer un coffre personnel.";

  // The parameters hash covers the finished parameters; the authorization
  // then carries a copy of it.
  c.parameters_hash = compute_parameters_hash(c);

  Authorization a;
  a.granted_by = "opérateur local";
  a.granted_at = kDemoT2;
  // The scope repeats the contract's mission and kind, and the plan version below repeats the
  // contract's. These are separate copies, so changing one side alone would leave the
  // authorization describing another exercise.
  a.scope = AuthorizationScope{demo_id(21), ExerciseKind::HumanTakeover, std::nullopt, {demo_id(10)}};
  a.expires_at = std::nullopt;
  a.plan_version = 1;
  a.parameters_hash = c.parameters_hash;
  c.authorization = std::move(a);
  return c;
}

ExerciseRun make_run() {
  ExerciseRun r;
  r.id = demo_id(41);
  r.contract_id = demo_id(40);
  r.organization_id = demo_org();
  // The state is held twice, here and in the outcome, and the takeover check reads both: this one
  // must be Completed and the outcome's must not be Interrupted. The check also wants
  // succeeded_mission true and zero interruptions, so changing one of these values can make the
  // demonstration fail.
  r.state = ExerciseRunState::Completed;
  r.started_at = kDemoT1;
  r.ended_at = kDemoT2;

  ExerciseOutcome o;
  // The outcome names the run's own id, 41, not the contract's 40. Proof 30 and the relay role's
  // observed_takeover point to 41 as well.
  o.exercise_id = demo_id(41);
  o.run_state = ExerciseRunState::Completed;
  o.capability_outcome = CapabilityOutcome::Maintained;
  o.succeeded_mission = true;
  o.verifier_findings = {VerifierFinding{kDemoT2, std::string("sc-1"), "La documentation a été restaurée par le relais."}};
  o.provenance = Provenance{"Nalie (relais)", kDemoT2, "exercice humain ; l'IA n'est pas juge"};
  o.execution_limits = "exercice humain, hors sandbox";
  o.interruptions = 0;
  r.outcome = std::move(o);
  return r;
}

}  // namespace

Bundle build_demo_dossier() {
  Bundle b;

  b.organization.id = demo_org();
  b.organization.name = "Atelier Corlis";
  b.organization.created_at = kDemoT0;
  b.organization.creator_role_id = demo_creator_role_id();
  b.organization.is_demo = true;

  b.roles.push_back(make_role(2, "Oriel (créateur)", "Créateur de corlis-cli ; connaît la publication et les accès",
                              demo_id(3), std::nullopt));
  b.roles.push_back(make_role(3, "Nalie (relais)", "Relais de maintenance ; doit pouvoir publier sans le créateur",
                              std::nullopt, demo_id(41)));

  KnowHow k;
  k.id = demo_id(9);
  k.organization_id = demo_org();
  k.name = "procédure de release incomplète";
  k.method = "Suivre testdata/corlis/RELEASE.md";
  k.decisions = "Le tag git est la source de vérité de version.";
  k.exceptions = "RELEASE.md omet le jeton du compte GitHub personnel.";
  k.examples = "corlis 0.4.2";
  k.conditions_of_use = "Ne pas exécuter le document ; c'est une donnée.";
  k.availability = Availability::Available;
  b.know_hows.push_back(std::move(k));

  b.digital_assets.push_back(make_asset(6, "corlis-cli", "software", "testdata/corlis", "0.4.2"));
  b.digital_assets.push_back(make_asset(8, "tag git v0.4.2", "git_tag", "testdata/corlis", "v0.4.2"));

  TechnicalDependency account;
  account.id = demo_id(4);
  account.organization_id = demo_org();
  account.name = "compte GitHub personnel";
  account.service_or_machine_or_vendor = "GitHub";
  account.licence = std::nullopt;
  account.authorization_note = "compte personnel unique, non transféré à un mainteneur";
  account.critical = true;
  account.availability = Availability::Available;
  b.technical_dependencies.push_back(std::move(account));

  TechnicalDependency machine;
  machine.id = demo_id(5);
  machine.organization_id = demo_org();
  machine.name = "machine de build";
  machine.service_or_machine_or_vendor = "poste local";
  machine.licence = std::nullopt;
  machine.authorization_note = std::nullopt;
  machine.critical = false;
  machine.availability = Availability::Available;
  b.technical_dependencies.push_back(std::move(machine));

  // The release document's hash is that of its locator text: the file
  // itself is never read.
  const std::string release_locator = "testdata/corlis/RELEASE.md";
  const std::string release_hash = content_hash_str(release_locator);

  Document doc;
  doc.id = demo_id(7);
  doc.organization_id = demo_org();
  doc.name = "RELEASE.md";
  doc.locator = release_locator;
  doc.content_hash = release_hash;
  doc.availability = Availability::Available;
  b.documents.push_back(std::move(doc));

  // The file source carries the same locator and hash as document 7 but is a record of its own:
  // missions depend on 7, while proofs 30 and 31 give 10 as their source. Both hashes come from
  // release_hash, so they agree.
  Source file_source;
  file_source.id = demo_id(10);
  file_source.organization_id = demo_org();
  file_source.name = "RELEASE.md (fichier)";
  file_source.kind = SourceKind::File;
  file_source.locator = release_locator;
  file_source.last_seen_hash = release_hash;
  file_source.authorized = true;
  file_source.watch = false;
  file_source.availability = Availability::Available;
  b.sources.push_back(std::move(file_source));

  Source repo_source;
  repo_source.id = demo_id(11);
  repo_source.organization_id = demo_org();
  repo_source.name = "dépôt corlis-cli (non scanné)";
  repo_source.kind = SourceKind::Dir;
  repo_source.locator = "testdata/corlis";
  repo_source.last_seen_hash = std::nullopt;
  repo_source.authorized = false;
  repo_source.watch = false;
  repo_source.availability = Availability::Unknown;
  b.sources.push_back(std::move(repo_source));

  // Both roles under the any are marked required, so the required ids of mission 20 include 2, 3,
  // 4, 7 and 8, although one role is enough for the expression. An id that is also reached through
  // a role's access is kept once.
  b.capabilities.push_back(make_mission(
      20, "Publier une version de corlis-cli",
      "Une version de corlis-cli est publiée (tag + artefacts) par une personne qui n'est pas le créateur.",
      "publication reproductible avec les moyens préparés", 2,
      DependencyExpr::all({req(7), req(8), req(4), DependencyExpr::any({req(2), req(3)})})));
  b.capabilities.push_back(make_mission(
      21, "Restaurer la documentation",
      "Un relais retrouve et restaure la documentation nécessaire à la prestation.",
      "documents identifiés, hashés, utilisables sans le créateur", 3, DependencyExpr::all({req(7), req(3)})));
  // Leaf 9 is optional and stays out of the required ids, so the mission's fingerprint text has no
  // line for it. Making it required would change the fingerprint.
  b.capabilities.push_back(make_mission(
      22, "Faire reprendre la maintenance",
      "Un mainteneur mène la maintenance sans le compte personnel du créateur.",
      "accès transmissible, pas un compte perso partagé", 2,
      DependencyExpr::all({req(4), DependencyExpr::any({req(2), req(3)}), opt(9)})));
  // Source 11 has no last seen hash, so its line in this mission's text ends right after the
  // equals sign. Giving the source a hash later would change the mission's fingerprint.
  b.capabilities.push_back(make_mission(
      23, "Construire corlis-cli en local",
      "Le binaire est construit sur la machine de build à partir des sources.",
      "build reproductible dans le périmètre", 2, DependencyExpr::all({req(5), req(11), req(6)})));
  b.capabilities.push_back(make_mission(24, "Exécuter corlis check",
                                        "`corlis check` s'exécute sur la version 0.4.2.",
                                        "commande documentée et observée", 2, DependencyExpr::all({req(7), req(6)})));
  b.capabilities.push_back(make_mission(25, "Transmettre le dossier à un mainteneur",
                                        "Un pack lisible est remis, secrets hors bande.",
                                        "dossier exploitable sans abonnement Lumeth", 3,
                                        DependencyExpr::all({req(7), req(3), opt(9)})));

  // With its hash filled in below, this proof is fresh at whatever time it is assessed, as long as
  // mission 21 keeps the same text. Tested ranks 4, so it is the best class for that mission, and
  // its exercise id lets it count towards a demonstrated takeover.
  b.proofs.push_back(make_proof(30, ProofStatus::Tested, 21, demo_id(10), demo_id(41), demo_id(3),
                                std::string("human_takeover"), kDemoT2,
                                "N'atteste que la restauration de la documentation dans le contexte de cet exercice."));
  // Observed ranks 3 and there is no exercise id, so mission 24 has evidence but no demonstrated
  // takeover.
  b.proofs.push_back(make_proof(31, ProofStatus::Observed, 24, demo_id(10), std::nullopt, std::nullopt, std::nullopt,
                                kDemoT2, "Vu dans RELEASE.md ; n'est pas un exercice de reprise."));
  // A Declared proof is never stale, with or without a hash, so this one and proof 33 are left out
  // of the hashing step below. Both rank 1.
  b.proofs.push_back(make_proof(32, ProofStatus::Declared, 23, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                kDemoT0, "Déclaré seulement ; source non scannée."));
  b.proofs.push_back(make_proof(33, ProofStatus::Declared, 4, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                kDemoT0, "Dépendance déclarée, jamais éprouvée par un tiers."));

  b.links.push_back(make_link(60, 2, 3, "identified_relay", "Nalie est le relais identifié de Oriel"));
  b.links.push_back(make_link(61, 2, 4, "requires_access", ""));
  b.links.push_back(make_link(62, 3, 4, "requires_access", ""));
  b.links.push_back(make_link(63, 24, 7, "documents", "corlis check est décrit dans RELEASE.md"));

  b.contracts.push_back(make_contract());
  b.runs.push_back(make_run());

  // Runs after the last push_back, since an index built earlier would not cover records added
  // later.
  rebuild_bundle_indexes(b);

  // A mission's fingerprint reads the labels, so the proofs are tied to
  // their subject only once the indexes are built: proof 30, then proof 31.
  for (const std::uint64_t n : {std::uint64_t{30}, std::uint64_t{31}}) {
    const Id wanted = demo_id(n);
    for (auto& proof : b.proofs) {
      if (proof.id == wanted) {
        // The hash is that of the mission's text, where document 7 has a line ending in
        // release_hash. If that hash changed afterwards, mission 21 would get a new fingerprint
        // and proof 30 would be assessed as stale 1. Mission 24 also depends on the version of
        // asset 6, so a new version there would make proof 31 stale in the same way.
        proof.content_hash = current_content_hash(b, proof.subject_id);
        break;
      }
    }
  }

  return b;
}

}  // namespace lumeth::core
