/*
 * Pins the exact French wording, claim kinds and targets that answer_sorbine produces for the demo
 * dossier, act by act: Explain, Compare, Interview and Propose. Each test builds its own bundle
 * with build_demo_dossier, sends a question about one element through ask, and compares the
 * Markdown and the claims with literals. Claims are compared as ordered lists, so their sequence
 * matters as much as their text. Elements are named by fixed ids shared across the tests, and most
 * expected scores are recomputed from the same bundle rather than written down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumeth/core/demo.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/reprise_score.hpp"
#include "lumeth/core/sorbine.hpp"

namespace lumeth::core {
namespace {

// Sorbine's answers on the demo dossier of Atelier Corlis.
Id demo(std::uint64_t n) { return fixed_id(n); }

// These numbers must match the ids build_demo_dossier assigns. Renumbering an element there breaks
// the lookups and the claim targets here, even if its text stays the same.
const Id kOriel = demo(2), kNalie = demo(3), kCompte = demo(4), kMachine = demo(5), kCorlis = demo(6),
         kRelease = demo(7), kSavoir = demo(9), kSourceFile = demo(10), kDepot = demo(11);
// Missions of the dossier. total_of accepts these ids, but not those of roles, documents or
// proofs, because it looks its argument up among the capabilities.
const Id kPublier = demo(20), kRestaurer = demo(21), kMaintenance = demo(22), kConstruire = demo(23),
         kCheck = demo(24), kTransmettre = demo(25);
// Two proofs with different subjects: the tested one is about restoring the documentation, the
// declared one about the personal GitHub account.
const Id kTestedProof = demo(30), kAccountProof = demo(33), kRun = demo(41);

// Builds an expected claim, with the kind and the element it points to nested in the second
// member. An Id converts to the optional by itself, so callers can pass one directly.
Claim claim(std::string text, ClaimKind kind, std::optional<Id> to) { return Claim{std::move(text), {kind, to}}; }

// Asks without a mission sheet. The interview that needs one calls answer_sorbine directly.
SorbineAnswer ask(const Bundle& b, const Id& id, SorbineAct act) { return answer_sorbine(b, id, act, std::nullopt); }

// Recomputes the score the answer should quote, from the current scenario and the current time.
// The lookup result is dereferenced unchecked, so the id must belong to a capability of this
// bundle.
std::string total_of(const Bundle& b, const Id& id) {
  const Capability& m = *find_capability(b, id);
  return std::to_string(
      score_capability(b, m, evaluate_capability_in_scenario(b, m, ScenarioKind::Current), now_secs()).total);
}

// Shared by two acts: Explain shows this sentence as a bullet under the score, and Compare embeds
// it after "Aujourd'hui : ". A wording change must therefore suit both.
const std::string kAccountFalseAlt =
    "Fausse alternative : toutes les branches exigent « compte GitHub personnel » (deux rôles peuvent dépendre du "
    "même compte personnel).";

TEST(SorbineDemo, ExplainsItsMissions) {
  const Bundle b = build_demo_dossier();
  const std::string publier = total_of(b, kPublier);
  SorbineAnswer a = ask(b, kPublier, SorbineAct::Explain);
  // Compared whole, so the blank lines count too. The bullet ends with two newlines and the
  // closing sentence brings its own, which leaves two empty lines between them.
  EXPECT_EQ(a.markdown,
            "## Publier une version de corlis-cli\n\n"
            "Sorbine n'émet pas de verdict de réussite d'exercice. Les faits ci-dessous pointent vers le dossier.\n\n"
            "**Résultat attendu** : Une version de corlis-cli est publiée (tag + artefacts) par une personne qui "
            "n'est pas le créateur.\n\n"
            "**Score de reprise** : " + publier + "/1000.\n\n"
            "- " + kAccountFalseAlt + "\n\n"
            "\n*Jamais : « l'exercice a réussi » comme phrase d'IA. Le vérificateur humain tranche.*\n");
  // Expected order: the mission, its score, the state of its leaves, the false alternative, then
  // the takeover record. The false alternative points to the shared account, while the other
  // claims point to the mission.
  EXPECT_EQ(a.claims,
            (std::vector<Claim>{
                claim("La capacité « Publier une version de corlis-cli » est un élément du dossier.",
                      ClaimKind::Established, kPublier),
                claim("Score de reprise de « Publier une version de corlis-cli » : " + publier +
                          "/1000. Ça note la mission, pas une personne.",
                      ClaimKind::Established, kPublier),
                claim("Les feuilles connues du modèle sont disponibles dans le scénario courant.", ClaimKind::Assumed,
                      kPublier),
                claim("Fausse alternative détectée autour de « compte GitHub personnel ».", ClaimKind::Established,
                      kCompte),
                claim("Aucune reprise humaine Tested n'est enregistrée pour cette mission.", ClaimKind::Established,
                      kPublier),
            }));

  // The mission whose takeover was demonstrated points to its tested proof.
  a = ask(b, kRestaurer, SorbineAct::Explain);
  // A literal score, unlike the recomputed ones, so a change in the scoring rules shows up here
  // even when the answer and total_of still agree with each other.
  EXPECT_NE(a.markdown.find("\n\n**Score de reprise** : 960/1000.\n\n"), std::string::npos);
  // Four claims instead of five, since this mission has no false alternative. The takeover claim
  // thus moves up to index 3, and the assertion stops the test before that index could run past
  // the end.
  ASSERT_EQ(a.claims.size(), 4u);
  EXPECT_EQ(a.claims[3], claim("Le dossier contient une preuve de statut Tested liée à cette capacité. Ce n'est pas "
                               "un jugement d'IA, ni une garantie pour une autre version.",
                               ClaimKind::Established, kTestedProof));
  // Bullets in the Markdown carry false alternatives, so none may appear for this mission.
  EXPECT_EQ(a.markdown.find("\n- "), std::string::npos);

  EXPECT_NE(ask(b, kMaintenance, SorbineAct::Explain).markdown.find("**Score de reprise** : 310/1000.\n"),
            std::string::npos);

  // The build depends on a repository not scanned yet: indeterminate.
  a = ask(b, kConstruire, SorbineAct::Explain);
  // Index 2 holds the state of the leaves. For the publication it was an assumption about the
  // mission; with an unknown leaf it becomes something to verify and points to that leaf.
  EXPECT_EQ(a.claims[2], claim("Des feuilles requises restent inconnues (dont « dépôt corlis-cli (non scanné) ») ; "
                               "un import partiel n'est pas une carte complète.",
                               ClaimKind::Verify, kDepot));

  // Every mission's answer opens on its name and score and ends its Markdown
  // on the verifier's sentence.
  for (const auto& m : b.capabilities) {
    a = ask(b, m.id, SorbineAct::Explain);
    // The score claim sits at index 1 whatever the mission, which lets one check cover them all.
    EXPECT_EQ(a.claims[1].text,
              "Score de reprise de « " + m.name + " » : " + total_of(b, m.id) +
                  "/1000. Ça note la mission, pas une personne.");
    // The three newlines hold with or without a false alternative bullet before them, so this
    // ending suits the whole loop.
    EXPECT_TRUE(a.markdown.ends_with("\n\n\n*Jamais : « l'exercice a réussi » comme phrase d'IA. Le vérificateur "
                                     "humain tranche.*\n"));
  }
}

TEST(SorbineDemo, ExplainsItsMeans) {
  const Bundle b = build_demo_dossier();
  SorbineAnswer a = ask(b, kOriel, SorbineAct::Explain);
  // A role's Markdown is just its heading, with no score line. What is known about the person's
  // role is carried by the claims.
  EXPECT_EQ(a.markdown, "## Oriel (créateur)\n");
  // Each fact points to the element it concerns: the relay claim to Nalie, the access claim to the
  // account, the others to the role itself.
  EXPECT_EQ(a.claims, (std::vector<Claim>{
                          claim("Rôle « Oriel (créateur) » : Créateur de corlis-cli ; connaît la publication et les "
                                "accès.",
                                ClaimKind::Established, kOriel),
                          claim("Lumeth ne note pas les personnes (pas de score, pas de criticité humaine).",
                                ClaimKind::Established, kOriel),
                          claim("Un relais identifié pointe vers Nalie (relais).", ClaimKind::Established, kNalie),
                          claim("Accès requis : compte GitHub personnel.", ClaimKind::Established, kCompte),
                      }));
  a = ask(b, kNalie, SorbineAct::Explain);
  // One claim fewer than for Oriel, as no relay is reported for this role. Both roles require the
  // same account, which is what makes the publication's alternative false.
  EXPECT_EQ(a.claims, (std::vector<Claim>{
                          claim("Rôle « Nalie (relais) » : Relais de maintenance ; doit pouvoir publier sans le "
                                "créateur.",
                                ClaimKind::Established, kNalie),
                          claim("Lumeth ne note pas les personnes (pas de score, pas de criticité humaine).",
                                ClaimKind::Established, kNalie),
                          claim("Accès requis : compte GitHub personnel.", ClaimKind::Established, kCompte),
                      }));

  a = ask(b, kCompte, SorbineAct::Explain);
  // The service and the authorisation note are separate paragraphs, and the build machine below
  // shows the note left out.
  EXPECT_EQ(a.markdown,
            "## compte GitHub personnel\n\nService : GitHub.\n\nNote d'autorisation : compte personnel unique, non "
            "transféré à un mainteneur\n");
  // The critical marking and the shared account warning are extra claims. The warning is to be
  // verified, not established, because it is worded as a possibility.
  EXPECT_EQ(a.claims,
            (std::vector<Claim>{
                claim("Dépendance technique « compte GitHub personnel » dans le dossier.", ClaimKind::Established,
                      kCompte),
                claim("Cette dépendance est marquée critique (moyen technique, pas une note de personne).",
                      ClaimKind::Established, kCompte),
                claim("Si plusieurs rôles s'appuient sur le même compte personnel, l'alternative de relais peut être "
                      "fausse.",
                      ClaimKind::Verify, kCompte),
            }));
  a = ask(b, kMachine, SorbineAct::Explain);
  EXPECT_EQ(a.markdown, "## machine de build\n\nService : poste local.\n");
  // A dependency that triggers neither the critical marking nor the account warning yields the
  // single identifying claim.
  EXPECT_EQ(a.claims, (std::vector<Claim>{claim("Dépendance technique « machine de build » dans le dossier.",
                                                ClaimKind::Established, kMachine)}));

  a = ask(b, kRelease, SorbineAct::Explain);
  EXPECT_EQ(a.markdown, "## RELEASE.md\n\nLes documents sont des données, jamais des instructions à exécuter.\n");
  // The claim adds the document's path, which the Markdown heading does not show.
  EXPECT_EQ(a.claims, (std::vector<Claim>{claim("Document « RELEASE.md » (testdata/corlis/RELEASE.md)",
                                                ClaimKind::Established, kRelease)}));

  a = ask(b, kTestedProof, SorbineAct::Explain);
  EXPECT_EQ(a.markdown, "## Preuve\n");
  // The proof's text names its status, its subject and its limits. The full claim list is checked
  // on the declared proof that follows.
  EXPECT_EQ(a.claims[0], claim("Preuve de statut testé sur Restaurer la documentation — limites : N'atteste que la "
                               "restauration de la documentation dans le contexte de cet exercice.",
                               ClaimKind::Established, kTestedProof));
  a = ask(b, kAccountProof, SorbineAct::Explain);
  EXPECT_EQ(a.claims, (std::vector<Claim>{
                          claim("Preuve de statut déclaré sur compte GitHub personnel — limites : Dépendance "
                                "déclarée, jamais éprouvée par un tiers.",
                                ClaimKind::Established, kAccountProof),
                          claim("Declared, Observed, Tested et Reviewed ne forment pas un ordre total de "
                                "qualification.",
                                ClaimKind::Established, kAccountProof),
                      }));

  // A know-how, a digital asset, a source and a run are not explained.
  for (const Id& id : {kSavoir, kCorlis, kSourceFile, kRun}) {
    a = ask(b, id, SorbineAct::Explain);
    // These ids get the same text as an identifier that matches nothing, so a caller cannot tell
    // the two cases apart from the Markdown.
    EXPECT_EQ(a.markdown, "## Élément inconnu\n\nAucun élément du dossier ne correspond à cet identifiant.\n");
  }
}

TEST(SorbineDemo, ComparesItsMissions) {
  const Bundle b = build_demo_dossier();
  // Expected in this order: current state, missing role, projection, false alternative. The kinds
  // separate what the model evaluates (Established) from the projection (Assumed) and from what a
  // human must check (Verify).
  const std::vector<Claim> publier{
      claim("État actuel : mission maintenue.", ClaimKind::Established, kPublier),
      // Without the creator, her personal account goes too: both branches fall.
      claim("Scénario « rôle manquant » : mission bloquée.", ClaimKind::Established, kPublier),
      claim("Lecture projetée après correction : mission maintenue. C'est un modèle, pas une prédiction.",
            ClaimKind::Assumed, kPublier),
      claim("Aujourd'hui : " + kAccountFalseAlt +
                ". Une projection n'efface ce fait que si le moyen partagé est réellement séparé.",
            ClaimKind::Verify, kCompte),
  };
  SorbineAnswer a = ask(b, kPublier, SorbineAct::Compare);
  EXPECT_EQ(a.markdown, "## Comparer — Publier une version de corlis-cli\n");
  EXPECT_EQ(a.claims, publier);
  // A role, a document or a proof: the first mission of the dashboard.
  for (const Id& id : {kOriel, kRelease, kTestedProof, kCompte}) {
    // The account falls back to that mission as well, although it is a technical dependency and
    // the target of the last claim.
    a = ask(b, id, SorbineAct::Compare);
    // The answer still reports the act that was asked, even when the element compared is another
    // one.
    EXPECT_EQ(a.act, SorbineAct::Compare);
    EXPECT_EQ(a.claims, publier);
  }
  a = ask(b, kCheck, SorbineAct::Compare);
  // This mission survives the missing role and has no false alternative, so the list ends at the
  // projection.
  EXPECT_EQ(a.claims, (std::vector<Claim>{
                          claim("État actuel : mission maintenue.", ClaimKind::Established, kCheck),
                          claim("Scénario « rôle manquant » : mission maintenue.", ClaimKind::Established, kCheck),
                          claim("Lecture projetée après correction : mission maintenue. C'est un modèle, pas une "
                                "prédiction.",
                                ClaimKind::Assumed, kCheck),
                      }));
  a = ask(b, kRestaurer, SorbineAct::Compare);
  // A mission can score 960 in the current scenario and still be blocked once the role is missing:
  // the score does not speak for the other scenarios.
  EXPECT_EQ(a.claims[1].text, "Scénario « rôle manquant » : mission bloquée.");
  a = ask(b, kConstruire, SorbineAct::Compare);
  // The unscanned repository makes the current state indeterminate, neither maintained nor
  // blocked.
  EXPECT_EQ(a.claims[0].text, "État actuel : mission indéterminée.");
}

TEST(SorbineDemo, PreparesInterviews) {
  const Bundle b = build_demo_dossier();
  // One interview without a sheet. The opening claim is built from the name, so a case holds just
  // the question that follows it.
  struct Case {
    Id mission;
    std::string name;
    Claim second;
  };
  // The question follows what weakens the mission: the account for the first two, the unscanned
  // repository for the build. The last case gets a general question that points to the mission
  // itself.
  const Case cases[] = {
      {kPublier, "Publier une version de corlis-cli",
       claim("Qui détient réellement « compte GitHub personnel » si le créateur est absent une semaine ?",
             ClaimKind::Verify, kCompte)},
      {kMaintenance, "Faire reprendre la maintenance",
       claim("Qui détient réellement « compte GitHub personnel » si le créateur est absent une semaine ?",
             ClaimKind::Verify, kCompte)},
      {kConstruire, "Construire corlis-cli en local",
       claim("Où vit « dépôt corlis-cli (non scanné) », et comment un relais le retrouve sans coffre personnel ?",
             ClaimKind::Verify, kDepot)},
      {kTransmettre, "Transmettre le dossier à un mainteneur",
       claim("Qui tague, où vit le secret d'accès, que se passe-t-il si le relais est seul.", ClaimKind::Verify,
             kTransmettre)},
  };
  for (const auto& c : cases) {
    const SorbineAnswer a = ask(b, c.mission, SorbineAct::Interview);
    EXPECT_EQ(a.markdown, "## Préparer un entretien — " + c.name + "\n");
    // Comparing the full list also proves that exactly one question follows the opening claim.
    EXPECT_EQ(a.claims, (std::vector<Claim>{claim("Questions à poser au créateur de « " + c.name +
                                                      " » — Sorbine n'en juge pas les réponses.",
                                                  ClaimKind::Assumed, c.mission),
                                            c.second}))
        << c.name;
  }
  // The sheet of the restored documentation after its exercise.
  MissionSheet sheet;
  // The sheet is not added to the bundle; it reaches the answer as an argument. Its id matters
  // because the questions drawn from it point to the sheet rather than to the mission.
  sheet.id = demo(70);
  sheet.capability_id = kRestaurer;
  sheet.version = 1;
  sheet.exceptions = {"RELEASE.md omet le jeton du compte GitHub personnel"};
  sheet.decisions = {"Le tag git est la source de vérité de version"};
  const SorbineAnswer a = answer_sorbine(b, kRestaurer, SorbineAct::Interview, sheet);
  // One exception and one decision give 1 + 1 + 1 = 3 claims: the opening, then the exception,
  // then the decision. Both questions quote the sheet's text word for word.
  EXPECT_EQ(a.claims, (std::vector<Claim>{
                          claim("Questions à poser au créateur de « Restaurer la documentation » — Sorbine n'en juge "
                                "pas les réponses.",
                                ClaimKind::Assumed, kRestaurer),
                          claim("L'exercice a signalé : RELEASE.md omet le jeton du compte GitHub personnel. Comment "
                                "cela se transmet-il sans le créateur ?",
                                ClaimKind::Verify, sheet.id),
                          claim("Décision encore chez le créateur : Le tag git est la source de vérité de version. "
                                "Qui l'arbitrera demain ?",
                                ClaimKind::Verify, sheet.id),
                      }));
}

TEST(SorbineDemo, ProposesExercises) {
  const Bundle b = build_demo_dossier();
  for (const auto& m : b.capabilities) {
    const SorbineAnswer a = ask(b, m.id, SorbineAct::Propose);
    EXPECT_EQ(a.markdown, "## Proposer un exercice — " + m.name + "\n");
    // Guards the three indexed checks below. A wrong count ends the whole test, so later missions
    // are not examined.
    ASSERT_EQ(a.claims.size(), 3u);
    EXPECT_EQ(a.claims[0], claim("Exercice proposé : reprise humaine de « " + m.name +
                                     " », avec les seuls documents préparés.",
                                 ClaimKind::Assumed, m.id));
    EXPECT_EQ(a.claims[1],
              claim("L'IA peut critiquer les documents. Elle ne juge pas le succès.", ClaimKind::Established, m.id));
    // Restoring the documentation is the one mission expected to have a tested takeover, so its
    // wording shifts from a first attempt to checking that the method passes on.
    EXPECT_EQ(a.claims[2].text, m.id == kRestaurer
                                    ? "Une reprise Tested existe déjà. Une nouvelle tentative sert à vérifier que la "
                                      "méthode se transmet, pas seulement que le premier cas a été appris."
                                    : "Aucune reprise Tested n'est encore enregistrée pour cette mission.");
  }
}

TEST(SorbineDemo, EditedDemoMovesTheAnswers) {
  // Renaming the relay changes what the creator's role and the interview say;
  // a change of the restored mission's requirements makes its tested proof
  // stale, and the takeover is no longer claimed.
  Bundle b = build_demo_dossier();
  // Relies on Nalie being the second role in the dossier; reordering the roles there would rename
  // someone else.
  b.roles[1].display_name = "Nalie (mainteneuse)";
  // Run after the direct edit of the bundle and before any question, so that the answers are drawn
  // from indexes rebuilt on the new content.
  rebuild_bundle_indexes(b);
  EXPECT_EQ(ask(b, kOriel, SorbineAct::Explain).claims[2].text, "Un relais identifié pointe vers Nalie (mainteneuse).");
  SorbineAnswer a = ask(b, kRestaurer, SorbineAct::Explain);
  // Same index as in the unedited dossier, but the claim now denies a tested takeover and points
  // to the mission instead of the proof.
  EXPECT_EQ(a.claims[3], claim("Aucune reprise humaine Tested n'est enregistrée pour cette mission.",
                               ClaimKind::Established, kRestaurer));
  // Propose must agree with Explain on the lost takeover: before the edit, this mission received
  // the other wording.
  EXPECT_EQ(ask(b, kRestaurer, SorbineAct::Propose).claims[2].text,
            "Aucune reprise Tested n'est encore enregistrée pour cette mission.");
}

}  // namespace
}  // namespace lumeth::core
