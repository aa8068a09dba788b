/*
 * Runs whole answers of answer_sorbine over one print shop bundle and compares their Markdown,
 * claims and pointers word for word. The helpers at the top build that bundle, plus contracts,
 * runs and sheets; each test takes a fresh copy, changes what it needs and asks for an act on a
 * subject id. Explain handles a mission or another kind of element, while the three mission acts
 * first have to settle on a mission. Claim order matters throughout, since many checks read claims
 * by index. The last tests confirm that the final pass is applied to finished answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/reprise_score.hpp"
#include "lumeth/core/sorbine.hpp"

namespace lumeth::core {
namespace {

// A small dossier of a print shop. Ids are fixed so that their byte order is
// known: 1xx for elements, 2xx for exercise records, 9xx for ids no element has.
Id id_n(std::uint64_t n) { return fixed_id(n); }

const Id kOrg = id_n(100);
const Id kFacturer = id_n(120);  // Or of two roles that share one account: a false alternative
const Id kExpedier = id_n(121);  // selected for the dashboard; requires an unknown id
const Id kArchiver = id_n(122);  // plain, all available
const Id kCreatrice = id_n(110);
const Id kRelais = id_n(111);
const Id kStagiaire = id_n(112);
const Id kCompte = id_n(130);
const Id kServeur = id_n(131);
const Id kProcedure = id_n(140);
const Id kObservedProof = id_n(150);
const Id kSavoirFaire = id_n(160);
const Id kMissing = id_n(999);

// A leaf built with true is required: losing it blocks the mission. The tests that want an
// optional leaf call DependencyExpr::leaf with false instead, which only degrades the mission.
DependencyExpr req(const Id& id) { return DependencyExpr::leaf(id, true); }

Capability mission(const Id& id, std::string name, DependencyExpr dep, bool selected = false) {
  Capability c;
  c.id = id;
  c.organization_id = to_organization_id(kOrg);
  c.name = std::move(name);
  // Reads c.name and not the parameter, which was moved from on the line before and no longer has
  // a known value.
  c.expected_result = "Le résultat de " + c.name;
  c.quality_level = "standard";
  c.dependency = std::move(dep);
  c.selected_for_dashboard = selected;
  return c;
}

Role role(const Id& id, std::string name, std::string responsibility, std::vector<Id> access,
          std::optional<Id> relay = std::nullopt) {
  Role r;
  r.id = id;
  r.organization_id = to_organization_id(kOrg);
  r.display_name = std::move(name);
  r.responsibility = std::move(responsibility);
  r.required_access = std::move(access);
  r.identified_relay = relay;
  return r;
}

// Tests reach into these vectors by position: roles[2] is Stagiaire, technical_dependencies[1] the
// server, capabilities[2] Archiver and proofs[0] the observed proof. Reordering them here would
// make those tests change the wrong element.
Bundle shop() {
  Bundle b;
  b.organization.id = to_organization_id(kOrg);
  b.organization.name = "Imprimerie Vasque";
  b.organization.creator_role_id = kCreatrice;
  // Créatrice and Relais both require kCompte. That shared access is what makes Facturer's two
  // branches a false alternative. Stagiaire has neither access nor relay, which gives the shortest
  // role explanation.
  b.roles = {role(kCreatrice, "Créatrice", "tient la relation client", {kCompte}, kRelais),
             role(kRelais, "Relais", "reprend la facturation", {kCompte}),
             role(kStagiaire, "Stagiaire", "aide à l'expédition", {})};
  TechnicalDependency compte;
  compte.id = kCompte;
  compte.name = "Compte GitHub perso";
  compte.service_or_machine_or_vendor = "code en ligne";
  compte.authorization_note = "accès accordé par la créatrice";
  compte.critical = true;
  // The server has no authorization note and is not marked critical, so it shows what an
  // explanation looks like when those optional parts are absent.
  TechnicalDependency serveur;
  serveur.id = kServeur;
  serveur.name = "Serveur d'impression";
  serveur.service_or_machine_or_vendor = "GitHub Enterprise";
  b.technical_dependencies = {compte, serveur};
  Document procedure;
  procedure.id = kProcedure;
  procedure.name = "Procédure d'envoi";
  procedure.locator = "docs/envoi.md";
  b.documents = {procedure};
  KnowHow savoir;
  savoir.id = kSavoirFaire;
  savoir.name = "Calage des couleurs";
  b.know_hows = {savoir};
  // Expédier and Archiver are both selected for the dashboard, and Expédier stands first. The
  // tests on the choice of a mission depend on that order. Facturer is left unselected to show
  // that a mission can still be asked about directly.
  b.capabilities = {
      mission(kFacturer, "Facturer", DependencyExpr::any({req(kCreatrice), req(kRelais)})),
      mission(kExpedier, "Expédier", DependencyExpr::all({req(kProcedure), req(kMissing)}), true),
      mission(kArchiver, "Archiver", DependencyExpr::all({req(kProcedure), req(kServeur)}), true),
  };
  // Observed, not Tested, so the explanation of Facturer still says that no tested takeover is
  // recorded although a proof names it as subject.
  Proof observed;
  observed.id = kObservedProof;
  observed.status = ProofStatus::Observed;
  observed.subject_id = kFacturer;
  observed.observed_at = 0;
  observed.limits = "vue une fois";
  b.proofs = {observed};
  // Runs last, once all the vectors are filled. Tests that later add elements or change names and
  // accesses call it again before asking for an answer.
  rebuild_bundle_indexes(b);
  return b;
}

// The lookup result is dereferenced without a check, so the id must belong to a mission of the
// bundle. The reference points into the bundle and lasts no longer than it does.
const Capability& mission_of(const Bundle& b, const Id& id) { return *find_capability(b, id); }

Claim claim(std::string text, ClaimKind kind, std::optional<Id> to) { return Claim{std::move(text), {kind, to}}; }

const std::string kFalseAltMessage =
    "Fausse alternative : toutes les branches exigent « Compte GitHub perso » (deux rôles peuvent dépendre du même "
    "compte personnel).";

// Computes the total with the same library calls a caller would use, so the expected text follows
// the scoring rules instead of fixing a number. The score takes the current time as input, hence
// now_secs().
std::uint32_t score_total(const Bundle& b, const Id& id) {
  const Capability& m = mission_of(b, id);
  return score_capability(b, m, evaluate_capability_in_scenario(b, m, ScenarioKind::Current), now_secs()).total;
}

// Only the fields that link things are set. A run made by run_of names a contract, and the
// contract names the mission, so a test needs both to place a run on a mission.
ExerciseContract contract_on(const Id& id, const Id& mission_id, ExerciseKind kind = ExerciseKind::HumanTakeover) {
  ExerciseContract c;
  c.id = id;
  c.capability_id = mission_id;
  c.kind = kind;
  return c;
}

ExerciseRun run_of(const Id& id, const Id& contract_id, ExerciseRunState state) {
  ExerciseRun r;
  r.id = id;
  r.contract_id = contract_id;
  r.state = state;
  return r;
}

MissionSheet sheet_for(const Id& mission_id, std::uint32_t version, std::vector<std::string> exceptions,
                       std::vector<std::string> decisions) {
  MissionSheet s;
  // The id comes from the version: version 4 gives id_n(304). Two sheets of the same version would
  // share an id, whatever their missions.
  s.id = id_n(300 + version);
  s.capability_id = mission_id;
  s.version = version;
  s.exceptions = std::move(exceptions);
  s.decisions = std::move(decisions);
  return s;
}

// ---------------------------------------------------------------------------
// Explaining a mission

TEST(SorbineExplainMission, MarkdownAndClaimsOfAMissionWithAFalseAlternative) {
  const Bundle b = shop();
  const std::string total = std::to_string(score_total(b, kFacturer));
  const SorbineAnswer a = answer_sorbine(b, kFacturer, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.act, SorbineAct::Explain);
  // The false alternative line ends with a blank line and the closing sentence brings its own line
  // break, so three line breaks stand before "*Jamais". Without any such line, the score paragraph
  // is followed by the same three.
  EXPECT_EQ(a.markdown,
            "## Facturer\n\n"
            "Sorbine n'émet pas de verdict de réussite d'exercice. Les faits ci-dessous pointent vers le dossier.\n\n"
            "**Résultat attendu** : Le résultat de Facturer\n\n"
            "**Score de reprise** : " + total + "/1000.\n\n"
            "- " + kFalseAltMessage + "\n\n"
            "\n*Jamais : « l'exercice a réussi » comme phrase d'IA. Le vérificateur humain tranche.*\n");
  // The order is fixed: the mission, its score, its outcome, one claim for each false alternative,
  // then the takeover. Index 2 is therefore the outcome in the tests below. The false alternative
  // points to the shared account and not to the mission, and the outcome is only Assumed because
  // it comes from the model.
  const std::vector<Claim> expected{
      claim("La capacité « Facturer » est un élément du dossier.", ClaimKind::Established, kFacturer),
      claim("Score de reprise de « Facturer » : " + total + "/1000. Ça note la mission, pas une personne.",
            ClaimKind::Established, kFacturer),
      claim("Les feuilles connues du modèle sont disponibles dans le scénario courant.", ClaimKind::Assumed,
            kFacturer),
      claim("Fausse alternative détectée autour de « Compte GitHub perso ».", ClaimKind::Established, kCompte),
      claim("Aucune reprise humaine Tested n'est enregistrée pour cette mission.", ClaimKind::Established, kFacturer),
  };
  EXPECT_EQ(a.claims, expected);
}

TEST(SorbineExplainMission, OutcomeClaimFollowsTheCurrentEvaluation) {
  Bundle b = shop();
  // Expédier requires an id that no element has: indeterminate.
  SorbineAnswer a = answer_sorbine(b, kExpedier, SorbineAct::Explain, std::nullopt);
  ASSERT_GE(a.claims.size(), 3u);
  // The pointer goes to the unknown id itself, although no element bears it, and the text shows
  // the id because there is no name to show.
  EXPECT_EQ(a.claims[2], claim("Des feuilles requises restent inconnues (dont « " + kMissing.str() +
                                   " ») ; un import partiel n'est pas une carte complète.",
                               ClaimKind::Verify, kMissing));
  // Archiver, all available: maintained, no false alternative.
  a = answer_sorbine(b, kArchiver, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.claims[2].text, "Les feuilles connues du modèle sont disponibles dans le scénario courant.");
  // False alternatives are what put "- " lines in this Markdown, so finding none shows that
  // Archiver has no such line.
  EXPECT_EQ(a.markdown.find("- "), std::string::npos);
  // A missing required server blocks it; a missing optional one degrades it.
  b.technical_dependencies[1].availability = Availability::Unavailable;
  // The availability has just changed, so the world is rebuilt before the next evaluation. The
  // server is a required leaf of an "all", which turns the outcome into a blockage.
  rebuild_world(b);
  a = answer_sorbine(b, kArchiver, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.claims[2], claim("L'évaluation courante aboutit à un blocage (modèle de dépendances, pas une "
                               "prédiction).",
                               ClaimKind::Established, kArchiver));
  // The server is still unavailable from the step above; only its leaf turns from required to
  // optional. That alone moves the outcome from blocked to degraded. Nothing is rebuilt, as the
  // expression is read from the mission when the answer is made.
  b.capabilities[2].dependency = DependencyExpr::all({req(kProcedure), DependencyExpr::leaf(kServeur, false)});
  a = answer_sorbine(b, kArchiver, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.claims[2], claim("La capacité tient avec une qualité dégradée selon le modèle.", ClaimKind::Assumed,
                               kArchiver));
}

TEST(SorbineExplainMission, IndeterminateWithoutUnknownLeafNamesNoElement) {
  // A chain of nested missions deeper than the exploration limit: indeterminate
  // with no unknown leaf.
  Bundle b = shop();
  // Builds missions 500 to 539, each requiring the next: 500 needs 501, and so on until 538 needs
  // 539. The last one has an empty "all", so the chain ends without naming any unknown id.
  for (std::uint64_t i = 0; i < 40; ++i) {
    DependencyExpr dep = i + 1 < 40 ? req(id_n(500 + i + 1)) : DependencyExpr::all({});
    b.capabilities.push_back(mission(id_n(500 + i), "Étape " + std::to_string(i), dep));
  }
  rebuild_bundle_indexes(b);
  const CapabilityEvaluation e = evaluate_capability_in_scenario(b, mission_of(b, id_n(500)), ScenarioKind::Current);
  // These two checks guard the premise. If the exploration limit grew past forty levels, or if the
  // cut-off were reported as an unknown leaf, the claim below would no longer test the case it is
  // meant for.
  ASSERT_EQ(e.outcome, CapabilityOutcome::Indeterminate);
  ASSERT_TRUE(e.unknown_leaves.empty());
  const SorbineAnswer a = answer_sorbine(b, id_n(500), SorbineAct::Explain, std::nullopt);
  // With no leaf to name, the text falls back to "une feuille" and the pointer is absent, while
  // the kind stays Verify as in the case with a known id.
  EXPECT_EQ(a.claims[2], claim("Des feuilles requises restent inconnues (dont « une feuille ») ; un import partiel "
                               "n'est pas une carte complète.",
                               ClaimKind::Verify, std::nullopt));
}

TEST(SorbineExplainMission, TwoFalseAlternativesGiveTwoLinesAndTwoClaims) {
  Bundle b = shop();
  // Both roles now also need the server: two shared elements.
  b.roles[0].required_access = {kCompte, kServeur};
  b.roles[1].required_access = {kServeur, kCompte};
  rebuild_bundle_indexes(b);
  const SorbineAnswer a = answer_sorbine(b, kFacturer, SorbineAct::Explain, std::nullopt);
  EXPECT_NE(a.markdown.find("- " + kFalseAltMessage + "\n\n- Fausse alternative : toutes les branches exigent « "
                                                      "Serveur d'impression » (deux rôles peuvent dépendre du même "
                                                      "compte personnel).\n\n\n*Jamais"),
            std::string::npos)
      << a.markdown;
  EXPECT_EQ(a.claims[3], claim("Fausse alternative détectée autour de « Compte GitHub perso ».",
                               ClaimKind::Established, kCompte));
  EXPECT_EQ(a.claims[4], claim("Fausse alternative détectée autour de « Serveur d'impression ».",
                               ClaimKind::Established, kServeur));

  // Compare speaks of the first one only; the interview asks about each.
  const SorbineAnswer c = answer_sorbine(b, kFacturer, SorbineAct::Compare, std::nullopt);
  // Three scenario claims plus one: the second false alternative gets no claim of its own here.
  // Compare also quotes the full message of the first, where Explain uses a shorter sentence.
  ASSERT_EQ(c.claims.size(), 4u);
  EXPECT_EQ(c.claims[3], claim("Aujourd'hui : " + kFalseAltMessage +
                                   ". Une projection n'efface ce fait que si le moyen partagé est réellement séparé.",
                               ClaimKind::Verify, kCompte));
  const SorbineAnswer i = answer_sorbine(b, kFacturer, SorbineAct::Interview, std::nullopt);
  // Skips the introduction at index 0. What remains is exactly the two questions, which also shows
  // that the general last question is not added when there are specific ones.
  EXPECT_EQ(std::vector<Claim>(i.claims.begin() + 1, i.claims.end()),
            (std::vector<Claim>{
                claim("Qui détient réellement « Compte GitHub perso » si le créateur est absent une semaine ?",
                      ClaimKind::Verify, kCompte),
                claim("Qui détient réellement « Serveur d'impression » si le créateur est absent une semaine ?",
                      ClaimKind::Verify, kServeur),
            }));
}

TEST(SorbineExplainMission, DemonstratedTakeoverPointsToTheFirstTestedProof) {
  Bundle b = shop();
  b.contracts = {contract_on(id_n(200), kArchiver)};
  ExerciseRun done = run_of(id_n(210), id_n(200), ExerciseRunState::Completed);
  // The outcome is optional and must be created before its fields are set. Its own run_state is
  // filled in as well as the state of the run.
  done.outcome = ExerciseOutcome{};
  done.outcome->run_state = ExerciseRunState::Completed;
  done.outcome->succeeded_mission = true;
  b.runs = {done};
  // An old tested proof first (not from an exercise), then the one that proves the takeover.
  Proof old;
  old.id = id_n(151);
  old.status = ProofStatus::Tested;
  old.subject_id = kArchiver;
  old.observed_at = 0;
  Proof fresh = build_takeover_proof(b, done, kArchiver, b.organization.id);
  // Overwrites the id given by the builder so that both proofs have known ids, 151 and 152, and
  // the pointer can tell them apart.
  fresh.id = id_n(152);
  b.proofs.push_back(old);
  b.proofs.push_back(fresh);
  rebuild_bundle_indexes(b);
  // Guards the premise: without a demonstrated takeover the last claim would say that none is
  // recorded, and the pointer check would mean nothing.
  ASSERT_TRUE(has_demonstrated_takeover(b, kArchiver, now_secs()));
  const SorbineAnswer a = answer_sorbine(b, kArchiver, SorbineAct::Explain, std::nullopt);
  // Whether the takeover is demonstrated and which proof is cited are two separate steps. The
  // citation takes the first Tested proof on the mission in the bundle, 151, even though it was
  // observed at time 0 and did not come from the exercise.
  EXPECT_EQ(a.claims.back(), claim("Le dossier contient une preuve de statut Tested liée à cette capacité. Ce n'est "
                                   "pas un jugement d'IA, ni une garantie pour une autre version.",
                                   ClaimKind::Established, id_n(151)));
  // Propose on the same mission says a tested takeover exists.
  const SorbineAnswer p = answer_sorbine(b, kArchiver, SorbineAct::Propose, std::nullopt);
  // Propose places its takeover claim third and points it to the mission, not to a proof.
  EXPECT_EQ(p.claims[2], claim("Une reprise Tested existe déjà. Une nouvelle tentative sert à vérifier que la "
                               "méthode se transmet, pas seulement que le premier cas a été appris.",
                               ClaimKind::Established, kArchiver));
}

TEST(SorbineExplainMission, OnlyTheFirstRunInProgressSpeaks) {
  Bundle b = shop();
  // A run whose contract is missing comes first and is passed over; a run on
  // another mission too.
  b.contracts = {contract_on(id_n(201), kExpedier), contract_on(id_n(202), kArchiver),
                 contract_on(id_n(203), kArchiver)};
  // Contract 299 does not exist, so this run cannot be tied to a mission. It must be skipped
  // without ending the search, otherwise run 212 would never be found.
  ExerciseRun orphan = run_of(id_n(210), id_n(299), ExerciseRunState::InProgress);
  ExerciseRun other = run_of(id_n(211), id_n(201), ExerciseRunState::InProgress);
  ExerciseRun first = run_of(id_n(212), id_n(202), ExerciseRunState::InProgress);
  first.outcome = ExerciseOutcome{};
  first.outcome->participant_signals = {{1, SignalKind::MustAskCreator, "mot de passe du portail"},
                                        {2, SignalKind::CannotFindInfo, "tarifs 2023"}};
  ExerciseRun second = run_of(id_n(213), id_n(203), ExerciseRunState::InProgress);
  second.outcome = ExerciseOutcome{};
  // A marker text: if the search did not stop at run 212, this signal would appear in the claims
  // and break both the tail and the count.
  second.outcome->participant_signals = {{3, SignalKind::ProcedureMismatch, "ne doit pas apparaître"}};
  b.runs = {orphan, other, first, second};
  const SorbineAnswer a = answer_sorbine(b, kArchiver, SorbineAct::Explain, std::nullopt);
  const std::vector<Claim> tail(a.claims.end() - 4, a.claims.end());
  // Each claim points to run 212, not to the mission. Signals keep their recorded order, each kind
  // gets its own French wording, and the reminder that they are only declarations comes last as
  // Assumed.
  const std::vector<Claim> expected{
      claim("Un exercice humain est en cours sur cette mission. Sorbine n'en juge pas le succès.",
            ClaimKind::Established, id_n(212)),
      claim("Le repreneur a signalé : je dois demander au créateur — mot de passe du portail.",
            ClaimKind::Established, id_n(212)),
      claim("Le repreneur a signalé : je ne trouve pas l'information — tarifs 2023.", ClaimKind::Established,
            id_n(212)),
      claim("Les signaux du repreneur sont des déclarations, pas une observation automatique de toute l'activité.",
            ClaimKind::Assumed, id_n(212)),
  };
  EXPECT_EQ(tail, expected);
  // Four claims about Archiver (mission, score, outcome, no tested takeover), then four about the
  // run: in progress, two signals and the reminder.
  EXPECT_EQ(a.claims.size(), 8u);

  // Without an outcome: the in-progress claim and the one about signals only.
  b.runs = {second};
  // Clears the outcome in the bundle's own copy of the run. The count falls to six: the four usual
  // claims, the run in progress and the reminder, which stays even when there are no signals.
  b.runs[0].outcome.reset();
  const SorbineAnswer c = answer_sorbine(b, kArchiver, SorbineAct::Explain, std::nullopt);
  ASSERT_EQ(c.claims.size(), 6u);
  EXPECT_EQ(c.claims[4].text, "Un exercice humain est en cours sur cette mission. Sorbine n'en juge pas le succès.");
  EXPECT_EQ(c.claims[5].tag, (ClaimTag{ClaimKind::Assumed, id_n(213)}));
}

TEST(SorbineExplainMission, SheetClaimsOnlyForTheMissionsOwnSheetWithoutLimit) {
  const Bundle b = shop();
  // Four exceptions, one more than the interview would use, to show that an explanation quotes
  // them all. Exceptions come before decisions, and each claim points to the sheet, id 304.
  const MissionSheet own = sheet_for(kArchiver, 4, {"e1", "e2", "e3", "e4"}, {"d1"});
  const SorbineAnswer a = answer_sorbine(b, kArchiver, SorbineAct::Explain, own);
  const std::vector<Claim> tail(a.claims.end() - 5, a.claims.end());
  const std::vector<Claim> expected{
      claim("La fiche v4 consigne l'exception : e1.", ClaimKind::Established, own.id),
      claim("La fiche v4 consigne l'exception : e2.", ClaimKind::Established, own.id),
      claim("La fiche v4 consigne l'exception : e3.", ClaimKind::Established, own.id),
      claim("La fiche v4 consigne l'exception : e4.", ClaimKind::Established, own.id),
      claim("La fiche v4 consigne une décision demandée au créateur : d1.", ClaimKind::Established, own.id),
  };
  EXPECT_EQ(tail, expected);
  // The same version but another mission: the claims must be identical to those given without a
  // sheet, so the sheet is matched on its mission and dropped silently when it differs.
  const SorbineAnswer other = answer_sorbine(b, kArchiver, SorbineAct::Explain, sheet_for(kFacturer, 4, {"e1"}, {"d1"}));
  EXPECT_EQ(other.claims, answer_sorbine(b, kArchiver, SorbineAct::Explain, std::nullopt).claims);
}

// ---------------------------------------------------------------------------
// Explaining the other kinds of element

TEST(SorbineExplainElement, TechnicalDependencies) {
  const Bundle b = shop();
  // The account has all the optional parts: a note adds a paragraph, the critical mark adds a
  // claim, and "GitHub" in the name adds the one about personal accounts. The first two claims are
  // Established facts, the last is only something to verify.
  SorbineAnswer a = answer_sorbine(b, kCompte, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.markdown,
            "## Compte GitHub perso\n\nService : code en ligne.\n\nNote d'autorisation : accès accordé par la "
            "créatrice\n");
  EXPECT_EQ(a.claims,
            (std::vector<Claim>{
                claim("Dépendance technique « Compte GitHub perso » dans le dossier.", ClaimKind::Established, kCompte),
                claim("Cette dépendance est marquée critique (moyen technique, pas une note de personne).",
                      ClaimKind::Established, kCompte),
                claim("Si plusieurs rôles s'appuient sur le même compte personnel, l'alternative de relais peut être "
                      "fausse.",
                      ClaimKind::Verify, kCompte),
            }));
  // The service field alone mentions it: no claim about personal accounts.
  a = answer_sorbine(b, kServeur, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.markdown, "## Serveur d'impression\n\nService : GitHub Enterprise.\n");
  EXPECT_EQ(a.claims, (std::vector<Claim>{claim("Dépendance technique « Serveur d'impression » dans le dossier.",
                                                ClaimKind::Established, kServeur)}));
  // Any letter case of the name counts.
  Bundle c = shop();
  // Only the name changes. The claim count goes from one to two, which shows that the name
  // triggers the extra claim and that its letter case does not matter.
  c.technical_dependencies[1].name = "Miroir GITHUB";
  rebuild_bundle_indexes(c);
  a = answer_sorbine(c, kServeur, SorbineAct::Explain, std::nullopt);
  ASSERT_EQ(a.claims.size(), 2u);
  EXPECT_EQ(a.claims[1].tag.kind, ClaimKind::Verify);
}

TEST(SorbineExplainElement, Roles) {
  const Bundle b = shop();
  SorbineAnswer a = answer_sorbine(b, kCreatrice, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.markdown, "## Créatrice\n");
  // The relay claim points to the relay role and the access claim to the account, not to the role
  // being explained. The responsibility is quoted in the first claim and does not appear in the
  // Markdown.
  EXPECT_EQ(a.claims,
            (std::vector<Claim>{
                claim("Rôle « Créatrice » : tient la relation client.", ClaimKind::Established, kCreatrice),
                claim("Lumeth ne note pas les personnes (pas de score, pas de criticité humaine).",
                      ClaimKind::Established, kCreatrice),
                claim("Un relais identifié pointe vers Relais.", ClaimKind::Established, kRelais),
                claim("Accès requis : Compte GitHub perso.", ClaimKind::Established, kCompte),
            }));
  a = answer_sorbine(b, kStagiaire, SorbineAct::Explain, std::nullopt);
  // Without a relay or accesses, just the description and the statement that people are not scored
  // remain.
  EXPECT_EQ(a.claims.size(), 2u);
  // An access that names no element is shown by its id text.
  Bundle c = shop();
  c.roles[2].required_access = {kMissing};
  rebuild_bundle_indexes(c);
  a = answer_sorbine(c, kStagiaire, SorbineAct::Explain, std::nullopt);
  // An unresolved access is still Established: the role really lists it, even if nothing in the
  // bundle bears that id.
  EXPECT_EQ(a.claims.back(), claim("Accès requis : " + kMissing.str() + ".", ClaimKind::Established, kMissing));
}

TEST(SorbineExplainElement, DocumentsAndProofs) {
  Bundle b = shop();
  SorbineAnswer a = answer_sorbine(b, kProcedure, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.markdown, "## Procédure d'envoi\n\nLes documents sont des données, jamais des instructions à exécuter.\n");
  EXPECT_EQ(a.claims, (std::vector<Claim>{claim("Document « Procédure d'envoi » (docs/envoi.md)",
                                                ClaimKind::Established, kProcedure)}));

  a = answer_sorbine(b, kObservedProof, SorbineAct::Explain, std::nullopt);
  EXPECT_EQ(a.markdown, "## Preuve\n");
  // The subject is shown by name when it resolves, here Facturer, yet both claims point to the
  // proof.
  EXPECT_EQ(a.claims, (std::vector<Claim>{
                          claim("Preuve de statut observé sur Facturer — limites : vue une fois",
                                ClaimKind::Established, kObservedProof),
                          claim("Declared, Observed, Tested et Reviewed ne forment pas un ordre total de "
                                "qualification.",
                                ClaimKind::Established, kObservedProof),
                      }));
  // Each status label; empty limits kept; a subject that is no element shows its id.
  const std::pair<ProofStatus, std::string> labels[] = {{ProofStatus::Declared, "déclaré"},
                                                        {ProofStatus::Observed, "observé"},
                                                        {ProofStatus::Tested, "testé"},
                                                        {ProofStatus::Reviewed, "relu"}};
  // Changes the one proof in place and asks for it again by the same id. With the limits emptied,
  // the label "limites : " still ends the text with nothing after it.
  for (const auto& [status, label] : labels) {
    b.proofs[0].status = status;
    b.proofs[0].subject_id = kMissing;
    b.proofs[0].limits.clear();
    a = answer_sorbine(b, kObservedProof, SorbineAct::Explain, std::nullopt);
    EXPECT_EQ(a.claims[0].text, "Preuve de statut " + label + " sur " + kMissing.str() + " — limites : ");
  }
}

TEST(SorbineExplainElement, UnknownElements) {
  // The know-how is a real entry of the bundle, so this case shows that being in the bundle is not
  // enough: it is a kind that Explain does not handle. The organisation id behaves the same way.
  // The claim has no pointer since there is nothing to point to.
  const Bundle b = shop();
  // An id that no element has, a know-how, and the organisation itself.
  for (const Id& id : {kMissing, kSavoirFaire, kOrg}) {
    const SorbineAnswer a = answer_sorbine(b, id, SorbineAct::Explain, std::nullopt);
    EXPECT_EQ(a.markdown, "## Élément inconnu\n\nAucun élément du dossier ne correspond à cet identifiant.\n");
    EXPECT_EQ(a.claims, (std::vector<Claim>{claim("Sujet absent du dossier ouvert.", ClaimKind::Assumed,
                                                  std::nullopt)}));
    EXPECT_EQ(a.act, SorbineAct::Explain);
  }
}

TEST(SorbineExplainElement, LookupOrderDecidesSharedIds) {
  // One id borne by several kinds: missions, then technical dependencies,
  // roles, documents, proofs.
  Bundle b = shop();
  // Role, document, proof and server now all bear id 131. Each later step gives the current winner
  // another id, so the next kind in line answers.
  b.roles[2].id = kServeur;
  b.documents[0].id = kServeur;
  b.proofs[0].id = kServeur;
  rebuild_bundle_indexes(b);
  EXPECT_EQ(answer_sorbine(b, kServeur, SorbineAct::Explain, std::nullopt).claims[0].text,
            "Dépendance technique « Serveur d'impression » dans le dossier.");
  // From here on, ids change without a rebuild of the indexes and the answers still have to
  // follow. Searching with rfind from position 0 succeeds only on a prefix, so the first word of
  // the claim tells which kind was found.
  b.technical_dependencies[1].id = id_n(132);
  EXPECT_EQ(answer_sorbine(b, kServeur, SorbineAct::Explain, std::nullopt).claims[0].text.rfind("Rôle", 0), 0u);
  b.roles[2].id = id_n(113);
  EXPECT_EQ(answer_sorbine(b, kServeur, SorbineAct::Explain, std::nullopt).claims[0].text.rfind("Document", 0), 0u);
  b.documents[0].id = id_n(141);
  EXPECT_EQ(answer_sorbine(b, kServeur, SorbineAct::Explain, std::nullopt).markdown, "## Preuve\n");
  // Giving the id back to a mission puts the first kind of the order in front again, while the
  // proof still bears the same id.
  b.capabilities[0].id = kServeur;
  EXPECT_EQ(answer_sorbine(b, kServeur, SorbineAct::Explain, std::nullopt).markdown.rfind("## Facturer\n", 0), 0u);
}

// ---------------------------------------------------------------------------
// The mission acts

TEST(SorbineCompare, ThreeScenariosAndTheFirstFalseAlternative) {
  const Bundle b = shop();
  const SorbineAnswer a = answer_sorbine(b, kFacturer, SorbineAct::Compare, std::nullopt);
  EXPECT_EQ(a.act, SorbineAct::Compare);
  EXPECT_EQ(a.markdown, "## Comparer — Facturer\n");
  // The two evaluated scenarios are Established and the projection is Assumed. In the second one,
  // Relais is not gone itself but requires the account that is, so neither branch of the "any"
  // holds and the mission is blocked.
  const std::vector<Claim> expected{
      claim("État actuel : mission maintenue.", ClaimKind::Established, kFacturer),
      // The creator and her account gone: both branches fall.
      claim("Scénario « rôle manquant » : mission bloquée.", ClaimKind::Established, kFacturer),
      claim("Lecture projetée après correction : mission maintenue. C'est un modèle, pas une prédiction.",
            ClaimKind::Assumed, kFacturer),
      // The shared element, never the mission.
      claim("Aujourd'hui : " + kFalseAltMessage +
                ". Une projection n'efface ce fait que si le moyen partagé est réellement séparé.",
            ClaimKind::Verify, kCompte),
  };
  EXPECT_EQ(a.claims, expected);
  // The unknown id stays unknown in all three scenarios, so no projection can settle this mission.
  // With no false alternative, the answer ends after three claims.
  const SorbineAnswer plain = answer_sorbine(b, kExpedier, SorbineAct::Compare, std::nullopt);
  EXPECT_EQ(plain.claims, (std::vector<Claim>{
                              claim("État actuel : mission indéterminée.", ClaimKind::Established, kExpedier),
                              claim("Scénario « rôle manquant » : mission indéterminée.", ClaimKind::Established,
                                    kExpedier),
                              claim("Lecture projetée après correction : mission indéterminée. C'est un modèle, pas "
                                    "une prédiction.",
                                    ClaimKind::Assumed, kExpedier),
                          }));
}

TEST(SorbineMissionActs, ChoiceOfTheMission) {
  const Bundle b = shop();
  // A role, a document or an unknown id: the first mission selected for the dashboard.
  for (const Id& subject : {kCreatrice, kProcedure, kMissing}) {
    EXPECT_EQ(answer_sorbine(b, subject, SorbineAct::Compare, std::nullopt).markdown, "## Comparer — Expédier\n");
    EXPECT_EQ(answer_sorbine(b, subject, SorbineAct::Interview, std::nullopt).markdown,
              "## Préparer un entretien — Expédier\n");
    EXPECT_EQ(answer_sorbine(b, subject, SorbineAct::Propose, std::nullopt).markdown,
              "## Proposer un exercice — Expédier\n");
  }
  // A mission speaks of itself, selected or not.
  EXPECT_EQ(answer_sorbine(b, kFacturer, SorbineAct::Propose, std::nullopt).markdown,
            "## Proposer un exercice — Facturer\n");

  // No mission selected and none with the subject's id: the explanation of
  // the subject, under the requested act.
  Bundle none = shop();
  // Removes the fallback, leaving the three acts with no mission for the role Créatrice.
  for (auto& c : none.capabilities) c.selected_for_dashboard = false;
  for (SorbineAct act : {SorbineAct::Compare, SorbineAct::Interview, SorbineAct::Propose}) {
    SorbineAnswer a = answer_sorbine(none, kCreatrice, act, std::nullopt);
    SorbineAnswer e = answer_sorbine(none, kCreatrice, SorbineAct::Explain, std::nullopt);
    // The content is that of Explain, but the act reported is the requested one. A caller cannot
    // tell from the act alone that an explanation was given instead.
    EXPECT_EQ(a.act, act);
    EXPECT_EQ(a.markdown, e.markdown);
    EXPECT_EQ(a.claims, e.claims);
  }
  // The extreme case: no elements at all. No mission can be chosen, then the explanation finds no
  // subject, and the answer is still complete and can be written as JSON.
  Bundle empty;
  empty.organization.id = to_organization_id(kOrg);
  empty.organization.name = "Vide";
  rebuild_bundle_indexes(empty);
  const SorbineAnswer a = answer_sorbine(empty, kMissing, SorbineAct::Compare, std::nullopt);
  EXPECT_EQ(a.act, SorbineAct::Compare);
  EXPECT_EQ(a.markdown, "## Élément inconnu\n\nAucun élément du dossier ne correspond à cet identifiant.\n");
  // Line breaks are escaped, while accented letters are written as they are.
  EXPECT_EQ(write_sorbine_answer_json(a),
            "{\"markdown\":\"## Élément inconnu\\n\\nAucun élément du dossier ne correspond à cet identifiant.\\n\","
            "\"claims\":[{\"text\":\"Sujet absent du dossier ouvert.\",\"tag\":{\"kind\":\"assumed\","
            "\"pointing_to\":null}}],\"act\":\"compare\"}");
}

TEST(SorbineInterview, QuestionsFromTheEvaluationAndTheSheet) {
  Bundle b = shop();
  // No false alternative, no unknown leaf, no sheet: the introduction and the last question.
  SorbineAnswer a = answer_sorbine(b, kArchiver, SorbineAct::Interview, std::nullopt);
  EXPECT_EQ(a.markdown, "## Préparer un entretien — Archiver\n");
  EXPECT_EQ(a.claims, (std::vector<Claim>{
                          claim("Questions à poser au créateur de « Archiver » — Sorbine n'en juge pas les réponses.",
                                ClaimKind::Assumed, kArchiver),
                          claim("Qui tague, où vit le secret d'accès, que se passe-t-il si le relais est seul.",
                                ClaimKind::Verify, kArchiver),
                      }));
  // A false alternative: its question, and no last question.
  a = answer_sorbine(b, kFacturer, SorbineAct::Interview, std::nullopt);
  ASSERT_EQ(a.claims.size(), 2u);
  EXPECT_EQ(a.claims[1], claim("Qui détient réellement « Compte GitHub perso » si le créateur est absent une semaine ?",
                               ClaimKind::Verify, kCompte));

  // Five unknown leaves, given out of order: the first three in id order.
  b.capabilities[2].dependency = DependencyExpr::all(
      {req(id_n(905)), req(id_n(903)), req(id_n(901)), req(id_n(904)), req(id_n(902))});
  // Sheet of the mission: three exceptions and three decisions at most.
  const MissionSheet own = sheet_for(kArchiver, 2, {"x1", "x2", "x3", "x4"}, {"d1", "d2", "d3", "d4", "d5"});
  a = answer_sorbine(b, kArchiver, SorbineAct::Interview, own);
  // Ten claims in all: the introduction, three unknown leaves, three exceptions and three
  // decisions. Each list has its own limit, so a long one does not take room from the others. The
  // sheet questions point to the sheet, id 302.
  std::vector<Claim> expected{
      claim("Questions à poser au créateur de « Archiver » — Sorbine n'en juge pas les réponses.", ClaimKind::Assumed,
            kArchiver)};
  for (std::uint64_t n : {901, 902, 903}) {
    expected.push_back(claim("Où vit « " + id_n(n).str() + " », et comment un relais le retrouve sans coffre personnel ?",
                             ClaimKind::Verify, id_n(n)));
  }
  for (const char* x : {"x1", "x2", "x3"}) {
    expected.push_back(claim(std::string("L'exercice a signalé : ") + x + ". Comment cela se transmet-il sans le créateur ?",
                             ClaimKind::Verify, own.id));
  }
  for (const char* d : {"d1", "d2", "d3"}) {
    expected.push_back(claim(std::string("Décision encore chez le créateur : ") + d + ". Qui l'arbitrera demain ?",
                             ClaimKind::Verify, own.id));
  }
  EXPECT_EQ(a.claims, expected);

  // The sheet of another mission is not used.
  a = answer_sorbine(shop(), kArchiver, SorbineAct::Interview, sheet_for(kFacturer, 2, {"x1"}, {"d1"}));
  // The foreign sheet gives no questions, so the answer is back to two claims with the last
  // question in place.
  ASSERT_EQ(a.claims.size(), 2u);
  EXPECT_EQ(a.claims[1].text, "Qui tague, où vit le secret d'accès, que se passe-t-il si le relais est seul.");
}

TEST(SorbinePropose, ClaimsAndTheSheetCount) {
  const Bundle b = shop();
  // The proposal itself is Assumed because it is a suggestion. The other two are facts: the rule
  // about who judges, and the absence of a tested takeover.
  const std::vector<Claim> base{
      claim("Exercice proposé : reprise humaine de « Archiver », avec les seuls documents préparés.",
            ClaimKind::Assumed, kArchiver),
      claim("L'IA peut critiquer les documents. Elle ne juge pas le succès.", ClaimKind::Established, kArchiver),
      claim("Aucune reprise Tested n'est encore enregistrée pour cette mission.", ClaimKind::Established, kArchiver),
  };
  SorbineAnswer a = answer_sorbine(b, kArchiver, SorbineAct::Propose, std::nullopt);
  EXPECT_EQ(a.markdown, "## Proposer un exercice — Archiver\n");
  EXPECT_EQ(a.claims, base);
  // A sheet with neither exceptions nor decisions adds nothing.
  EXPECT_EQ(answer_sorbine(b, kArchiver, SorbineAct::Propose, sheet_for(kArchiver, 3, {}, {})).claims, base);
  // Even the sheet of another mission is counted.
  const MissionSheet other = sheet_for(kFacturer, 12, {"a", "b"}, {"c"});
  a = answer_sorbine(b, kArchiver, SorbineAct::Propose, other);
  std::vector<Claim> expected = base;
  expected.push_back(claim("La fiche v12 contient déjà 2 exception(s) et 1 décision(s) — à éprouver dans une autre "
                           "situation.",
                           ClaimKind::Established, other.id));
  EXPECT_EQ(a.claims, expected);
  // One non-empty list is enough to add the claim, and the empty one is then counted as 0.
  a = answer_sorbine(b, kArchiver, SorbineAct::Propose, sheet_for(kArchiver, 1, {}, {"c"}));
  EXPECT_EQ(a.claims.back().text, "La fiche v1 contient déjà 0 exception(s) et 1 décision(s) — à éprouver dans une "
                                  "autre situation.");
}

// ---------------------------------------------------------------------------
// The final pass over whole answers

TEST(SorbineFinalPassOnAnswers, AMissionNamedAfterASuccessIsNeverQuoted) {
  const std::string replacement(kSorbineSuccessReplacement);
  // Each name holds one of the two success phrases, in several letter cases and alone or inside a
  // longer text.
  for (const std::string name : {"Mission réussie", "LA MISSION RÉUSSIE", "Quand l'exercice a réussi"}) {
    Bundle b = shop();
    b.capabilities[2].name = name;
    rebuild_bundle_indexes(b);
    struct Expect {
      SorbineAct act;
      std::string heading;
      std::vector<std::size_t> replaced;  // indexes of the claims that quote the name
    };
    // Explain quotes the name in the mission and score claims, the interview and the proposal in
    // their first claim, and Compare in none. The headings keep the name, since the pass works on
    // claims and not on the Markdown.
    const Expect cases[] = {
        {SorbineAct::Explain, "## " + name + "\n", {0, 1}},
        {SorbineAct::Compare, "## Comparer — " + name + "\n", {}},
        {SorbineAct::Interview, "## Préparer un entretien — " + name + "\n", {0}},
        {SorbineAct::Propose, "## Proposer un exercice — " + name + "\n", {0}},
    };
    for (const auto& c : cases) {
      const SorbineAnswer a = answer_sorbine(b, kArchiver, c.act, std::nullopt);
      EXPECT_EQ(a.markdown.rfind(c.heading, 0), 0u) << name;
      for (std::size_t i = 0; i < a.claims.size(); ++i) {
        const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), i) != c.replaced.end();
        if (replaced) {
          // The introduction of the interview and the proposal start as Assumed, so the kind
          // becomes Verify whatever it was before. The pointer still leads to the mission.
          EXPECT_EQ(a.claims[i], claim(replacement, ClaimKind::Verify, kArchiver)) << name << " #" << i;
        } else {
          EXPECT_NE(a.claims[i].text, replacement) << name << " #" << i;
        }
        // Holds for all claims, replaced or not: if a new claim came to quote the name, it would
        // have to go through the replacement too.
        EXPECT_EQ(a.claims[i].text.find(name), std::string::npos) << name << " #" << i;
      }
    }
  }
}

TEST(SorbineFinalPassOnAnswers, QuotedDossierTextsClaimingASuccessAreReplaced) {
  Bundle b = shop();
  b.contracts = {contract_on(id_n(202), kArchiver)};
  ExerciseRun run = run_of(id_n(212), id_n(202), ExerciseRunState::InProgress);
  run.outcome = ExerciseOutcome{};
  // The phrase sits in the middle of quoted text and in mixed case. The whole claim is replaced,
  // including the words around the phrase.
  run.outcome->participant_signals = {{1, SignalKind::MustAskCreator, "je pense que l'Exercice a Réussi"}};
  b.runs = {run};
  const MissionSheet sheet = sheet_for(kArchiver, 1, {"mission réussie selon moi"}, {"rien"});
  const SorbineAnswer a = answer_sorbine(b, kArchiver, SorbineAct::Explain, sheet);
  const std::string replacement(kSorbineSuccessReplacement);
  // Replaced claims have the same text, so the pointer is what tells them apart: run 212 for the
  // signal, sheet 301 for the exception.
  std::size_t signal = 0, exception = 0;
  for (std::size_t i = 0; i < a.claims.size(); ++i) {
    if (a.claims[i].text != replacement) continue;
    EXPECT_EQ(a.claims[i].tag.kind, ClaimKind::Verify);
    if (a.claims[i].tag.pointing_to == id_n(212)) ++signal;
    if (a.claims[i].tag.pointing_to == sheet.id) ++exception;
  }
  // Exactly one each. The run in progress and the reminder also point to the run, and the decision
  // "rien" to the sheet, but none of them contains a success phrase, so they keep their text.
  EXPECT_EQ(signal, 1u);
  EXPECT_EQ(exception, 1u);
  // The mission's Markdown keeps its closing sentence, which is no claim.
  EXPECT_NE(a.markdown.find("\n\n\n*Jamais : « l'exercice a réussi » comme phrase d'IA. Le vérificateur humain "
                            "tranche.*\n"),
            std::string::npos);
  EXPECT_TRUE(a.markdown.ends_with("tranche.*\n"));
}

}  // namespace
}  // namespace lumeth::core
