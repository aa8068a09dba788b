/*
 * Answers a question about one element of the dossier with a short French Markdown text and a list
 * of claims, where a claim has a kind, such as Established or Verify, and the id of the element it
 * rests on, if there is one. answer_sorbine serves all the acts: it picks the mission, lets one
 * builder fill the answer, then sets the act and runs the final pass over the claims.
 * explain_subject chooses its builder by the list that holds the id and does no final pass itself.
 */
#include "lumeth/core/sorbine.hpp"

#include <algorithm>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/eval.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/reprise_score.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {

namespace {

Claim claim(std::string text, ClaimKind kind, std::optional<Id> pointing_to) {
  return Claim{std::move(text), ClaimTag{kind, std::move(pointing_to)}};
}

// Each line ends with its own line feed; lines are joined with one more.
std::string join_lines(const std::vector<std::string>& lines) { return join(lines, "\n"); }

template <class T>
const T* find_by_id(const std::vector<T>& list, const Id& id) {
  // Takes the first element with the id. The pointer leads into the list, so it lasts only as long
  // as the list is unchanged.
  auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == id; });
  return it == list.end() ? nullptr : &*it;
}

std::string outcome_label(CapabilityOutcome o) { return std::string(capability_outcome_french(o)); }

// False when there is no sheet at all, so the code behind this test may dereference it; a sheet of
// another mission is left aside too.
bool sheet_of(const std::optional<MissionSheet>& sheet, const Id& mission_id) {
  return sheet && sheet->capability_id == mission_id;
}

// --- Explaining each kind of element

SorbineAnswer explain_mission(const Bundle& bundle, const Capability& m, const std::optional<MissionSheet>& sheet) {
  // One reading of the clock serves the score and the takeover test, so the
  // two never disagree at a second's boundary.
  const std::int64_t now = now_secs();
  // One index of the dossier serves the evaluation, the score and the
  // takeover test.
  const ScoreLookup lookup(bundle);
  // The evaluator works on lookup.missions(), the index already built for the score, so the
  // dossier is not indexed twice. The evaluation has to come before score_mission, whose carte and
  // relais axes read it.
  const Scenario current = build_scenario(bundle, ScenarioKind::Current);
  const CapabilityEvaluation e0 = ScenarioEvaluator(lookup.missions(), current).evaluate(m);
  const MissionProofs proofs = assess_mission_proofs(lookup, m.id, now);
  const MissionScore score = score_mission(lookup, m, e0, proofs);
  const std::string total = std::to_string(score.total);

  std::vector<std::string> lines;
  lines.push_back("## " + m.name + "\n");
  lines.push_back("Sorbine n'émet pas de verdict de réussite d'exercice. Les faits ci-dessous pointent vers le dossier.\n");
  lines.push_back("**Résultat attendu** : " + m.expected_result + "\n");
  lines.push_back("**Score de reprise** : " + total + "/1000.\n");
  for (const auto& f : e0.false_alternatives) lines.push_back("- " + f.message + "\n");
  lines.push_back("\n*Jamais : « l'exercice a réussi » comme phrase d'IA. Le vérificateur humain tranche.*\n");

  SorbineAnswer answer;
  answer.act = SorbineAct::Explain;
  answer.markdown = join_lines(lines);
  auto& claims = answer.claims;
  claims.push_back(claim("La capacité « " + m.name + " » est un élément du dossier.", ClaimKind::Established, m.id));
  claims.push_back(claim("Score de reprise de « " + m.name + " » : " + total +
                             "/1000. Ça note la mission, pas une personne.",
                         ClaimKind::Established, m.id));
  // The outcome also decides the kind of claim: Maintained and Degraded give Assumed, Blocked
  // gives Established, and Indeterminate gives Verify, aimed at the first unknown leaf and not at
  // the mission.
  switch (e0.outcome) {
    case CapabilityOutcome::Maintained:
      claims.push_back(claim("Les feuilles connues du modèle sont disponibles dans le scénario courant.",
                             ClaimKind::Assumed, m.id));
      break;
    case CapabilityOutcome::Degraded:
      claims.push_back(claim("La capacité tient avec une qualité dégradée selon le modèle.", ClaimKind::Assumed, m.id));
      break;
    case CapabilityOutcome::Blocked:
      claims.push_back(claim("L'évaluation courante aboutit à un blocage (modèle de dépendances, pas une prédiction).",
                             ClaimKind::Established, m.id));
      break;
    case CapabilityOutcome::Indeterminate: {
      // Both keep their defaults if the evaluation lists no unknown leaf: the text then says « une
      // feuille » and the claim points to nothing.
      std::optional<Id> first;
      std::string x = "une feuille";
      if (!e0.unknown_leaves.empty()) {
        first = e0.unknown_leaves.front();
        x = label_of(bundle, *first);
      }
      claims.push_back(claim("Des feuilles requises restent inconnues (dont « " + x +
                                 " ») ; un import partiel n'est pas une carte complète.",
                             ClaimKind::Verify, first));
      break;
    }
  }
  for (const auto& f : e0.false_alternatives) {
    claims.push_back(claim("Fausse alternative détectée autour de « " + label_of(bundle, f.shared_leaf) + " ».",
                           ClaimKind::Established, f.shared_leaf));
  }
  if (proofs.taken) {
    auto p = std::find_if(bundle.proofs.begin(), bundle.proofs.end(), [&](const Proof& proof) {
      return proof.subject_id == m.id && proof.status == ProofStatus::Tested;
    });
    std::optional<Id> pointing;
    if (p != bundle.proofs.end()) pointing = p->id;
    claims.push_back(claim("Le dossier contient une preuve de statut Tested liée à cette capacité. Ce n'est pas un "
                           "jugement d'IA, ni une garantie pour une autre version.",
                           ClaimKind::Established, pointing));
  } else {
    claims.push_back(
        claim("Aucune reprise humaine Tested n'est enregistrée pour cette mission.", ClaimKind::Established, m.id));
  }
  // Reports at most one run in progress, the first in the dossier's order whose contract exists
  // and names this mission. The break at the end keeps a second such run from repeating the same
  // claims.
  for (const auto& run : bundle.runs) {
    if (run.state != ExerciseRunState::InProgress) continue;
    const ExerciseContract* contract = find_by_id(bundle.contracts, run.contract_id);
    if (!contract || contract->capability_id != m.id) continue;
    claims.push_back(claim("Un exercice humain est en cours sur cette mission. Sorbine n'en juge pas le succès.",
                           ClaimKind::Established, run.id));
    // A run in progress may have no outcome yet; the claim that signals are declarations follows
    // either way.
    if (run.outcome) {
      for (const auto& g : run.outcome->participant_signals) {
        claims.push_back(claim("Le repreneur a signalé : " + std::string(signal_kind_label(g.kind)) + " — " + g.note +
                                   ".",
                               ClaimKind::Established, run.id));
      }
    }
    claims.push_back(claim("Les signaux du repreneur sont des déclarations, pas une observation automatique de toute "
                           "l'activité.",
                           ClaimKind::Assumed, run.id));
    break;
  }
  // Every exception and decision of the sheet becomes a claim of its own, whereas
  // interview_mission takes at most three of each.
  if (sheet_of(sheet, m.id)) {
    const std::string v = std::to_string(sheet->version);
    for (const auto& x : sheet->exceptions) {
      claims.push_back(claim("La fiche v" + v + " consigne l'exception : " + x + ".", ClaimKind::Established, sheet->id));
    }
    for (const auto& d : sheet->decisions) {
      claims.push_back(claim("La fiche v" + v + " consigne une décision demandée au créateur : " + d + ".",
                             ClaimKind::Established, sheet->id));
    }
  }
  return answer;
}

SorbineAnswer explain_technical_dependency(const TechnicalDependency& t) {
  std::vector<std::string> lines{"## " + t.name + "\n", "Service : " + t.service_or_machine_or_vendor + ".\n"};
  if (t.authorization_note) lines.push_back("Note d'autorisation : " + *t.authorization_note + "\n");
  SorbineAnswer answer;
  answer.act = SorbineAct::Explain;
  answer.markdown = join_lines(lines);
  answer.claims.push_back(claim("Dépendance technique « " + t.name + " » dans le dossier.", ClaimKind::Established, t.id));
  if (t.critical) {
    answer.claims.push_back(claim("Cette dépendance est marquée critique (moyen technique, pas une note de personne).",
                                  ClaimKind::Established, t.id));
  }
  // The name is put in lower case first, so GitHub and GITHUB both match. A match in a name is
  // only a hint, hence a claim to verify and not an established one.
  if (to_lower_unicode(t.name).find("github") != std::string::npos) {
    answer.claims.push_back(claim("Si plusieurs rôles s'appuient sur le même compte personnel, l'alternative de relais "
                                  "peut être fausse.",
                                  ClaimKind::Verify, t.id));
  }
  return answer;
}

SorbineAnswer explain_role(const Bundle& bundle, const Role& r) {
  SorbineAnswer answer;
  answer.act = SorbineAct::Explain;
  answer.markdown = join_lines({"## " + r.display_name + "\n"});
  answer.claims.push_back(
      claim("Rôle « " + r.display_name + " » : " + r.responsibility + ".", ClaimKind::Established, r.id));
  answer.claims.push_back(
      claim("Lumeth ne note pas les personnes (pas de score, pas de criticité humaine).", ClaimKind::Established, r.id));
  // This claim and those on the required accesses point to the element they name, while the two
  // above point to the role.
  if (r.identified_relay) {
    answer.claims.push_back(claim("Un relais identifié pointe vers " + label_of(bundle, *r.identified_relay) + ".",
                                  ClaimKind::Established, *r.identified_relay));
  }
  for (const auto& a : r.required_access) {
    answer.claims.push_back(claim("Accès requis : " + label_of(bundle, a) + ".", ClaimKind::Established, a));
  }
  return answer;
}

// Quotes the name and the locator as stored; what the document contains is not read. The locator
// appears only in the claim, not in the Markdown.
SorbineAnswer explain_document(const Document& d) {
  SorbineAnswer answer;
  answer.act = SorbineAct::Explain;
  answer.markdown =
      join_lines({"## " + d.name + "\n", "Les documents sont des données, jamais des instructions à exécuter.\n"});
  answer.claims.push_back(claim("Document « " + d.name + " » (" + d.locator + ")", ClaimKind::Established, d.id));
  return answer;
}

// The Markdown is only a heading: the status, the subject and the limits stand in the first claim.
// Both claims point to the proof, not to its subject.
SorbineAnswer explain_proof(const Bundle& bundle, const Proof& p) {
  SorbineAnswer answer;
  answer.act = SorbineAct::Explain;
  answer.markdown = join_lines({"## Preuve\n"});
  answer.claims.push_back(claim("Preuve de statut " + std::string(proof_status_french(p.status)) + " sur " +
                                    label_of(bundle, p.subject_id) + " — limites : " + p.limits,
                                ClaimKind::Established, p.id));
  answer.claims.push_back(claim("Declared, Observed, Tested et Reviewed ne forment pas un ordre total de qualification.",
                                ClaimKind::Established, p.id));
  return answer;
}

// Reached when the id is in none of the lists that explain_subject searches. There is no element
// to point to, so the claim carries no id.
SorbineAnswer explain_unknown() {
  SorbineAnswer answer;
  answer.act = SorbineAct::Explain;
  answer.markdown =
      join_lines({"## Élément inconnu\n", "Aucun élément du dossier ne correspond à cet identifiant.\n"});
  answer.claims.push_back(claim("Sujet absent du dossier ouvert.", ClaimKind::Assumed, std::nullopt));
  return answer;
}

// --- The three mission acts

SorbineAnswer compare_mission(const Bundle& bundle, const Capability& m) {
  // The mission is evaluated three times and only the scenario kind changes, so a difference
  // between the first three claims comes from the scenario. The act is not set here or in the two
  // builders below; answer_sorbine does it.
  const CapabilityEvaluation e0 = evaluate_capability_in_scenario(bundle, m, ScenarioKind::Current);
  const CapabilityEvaluation e1 = evaluate_capability_in_scenario(bundle, m, ScenarioKind::MissingRole);
  const CapabilityEvaluation e6 = evaluate_capability_in_scenario(bundle, m, ScenarioKind::ProjectedAfterCorrection);
  SorbineAnswer answer;
  answer.markdown = "## Comparer — " + m.name + "\n";
  auto& claims = answer.claims;
  claims.push_back(claim("État actuel : mission " + outcome_label(e0.outcome) + ".", ClaimKind::Established, m.id));
  claims.push_back(
      claim("Scénario « rôle manquant » : mission " + outcome_label(e1.outcome) + ".", ClaimKind::Established, m.id));
  claims.push_back(claim("Lecture projetée après correction : mission " + outcome_label(e6.outcome) +
                             ". C'est un modèle, pas une prédiction.",
                         ClaimKind::Assumed, m.id));
  if (!e0.false_alternatives.empty()) {
    // Only the first false alternative of the current reading is quoted, even if there are
    // several.
    const FalseAlternative& f = e0.false_alternatives.front();
    claims.push_back(claim("Aujourd'hui : " + f.message +
                               ". Une projection n'efface ce fait que si le moyen partagé est réellement séparé.",
                           ClaimKind::Verify, f.shared_leaf));
  }
  return answer;
}

SorbineAnswer interview_mission(const Bundle& bundle, const Capability& m, const std::optional<MissionSheet>& sheet) {
  const CapabilityEvaluation e0 = evaluate_capability_in_scenario(bundle, m, ScenarioKind::Current);
  SorbineAnswer answer;
  answer.markdown = "## Préparer un entretien — " + m.name + "\n";
  auto& claims = answer.claims;
  claims.push_back(claim("Questions à poser au créateur de « " + m.name + " » — Sorbine n'en juge pas les réponses.",
                         ClaimKind::Assumed, m.id));
  for (const auto& f : e0.false_alternatives) {
    claims.push_back(claim("Qui détient réellement « " + label_of(bundle, f.shared_leaf) +
                               " » si le créateur est absent une semaine ?",
                           ClaimKind::Verify, f.shared_leaf));
  }
  // At most three questions on unknown leaves, in the order of the evaluation: five leaves give
  // three questions, one leaf gives one. Exceptions and decisions have the same limit each; false
  // alternatives have none.
  const std::size_t leaves = std::min<std::size_t>(e0.unknown_leaves.size(), 3);
  for (std::size_t i = 0; i < leaves; ++i) {
    const Id& l = e0.unknown_leaves[i];
    claims.push_back(claim("Où vit « " + label_of(bundle, l) + " », et comment un relais le retrouve sans coffre personnel ?",
                           ClaimKind::Verify, l));
  }
  if (sheet_of(sheet, m.id)) {
    const std::size_t nx = std::min<std::size_t>(sheet->exceptions.size(), 3);
    for (std::size_t i = 0; i < nx; ++i) {
      claims.push_back(claim("L'exercice a signalé : " + sheet->exceptions[i] +
                                 ". Comment cela se transmet-il sans le créateur ?",
                             ClaimKind::Verify, sheet->id));
    }
    const std::size_t nd = std::min<std::size_t>(sheet->decisions.size(), 3);
    for (std::size_t i = 0; i < nd; ++i) {
      claims.push_back(claim("Décision encore chez le créateur : " + sheet->decisions[i] + ". Qui l'arbitrera demain ?",
                             ClaimKind::Verify, sheet->id));
    }
  }
  // A size of 1 means that only the opening claim is there and no source gave a question, so a
  // general one is asked instead. A second opening claim added above would make this test fail
  // every time.
  if (claims.size() == 1) {
    claims.push_back(claim("Qui tague, où vit le secret d'accès, que se passe-t-il si le relais est seul.",
                           ClaimKind::Verify, m.id));
  }
  return answer;
}

SorbineAnswer propose_mission(const Bundle& bundle, const Capability& m, const std::optional<MissionSheet>& sheet) {
  const std::int64_t now = now_secs();
  SorbineAnswer answer;
  answer.markdown = "## Proposer un exercice — " + m.name + "\n";
  auto& claims = answer.claims;
  claims.push_back(claim("Exercice proposé : reprise humaine de « " + m.name + " », avec les seuls documents préparés.",
                         ClaimKind::Assumed, m.id));
  claims.push_back(claim("L'IA peut critiquer les documents. Elle ne juge pas le succès.", ClaimKind::Established, m.id));
  // A takeover that already counts does not stop the proposal; it only changes the reason given
  // for a new attempt.
  if (has_demonstrated_takeover(bundle, m.id, now)) {
    claims.push_back(claim("Une reprise Tested existe déjà. Une nouvelle tentative sert à vérifier que la méthode se "
                           "transmet, pas seulement que le premier cas a été appris.",
                           ClaimKind::Established, m.id));
  } else {
    claims.push_back(
        claim("Aucune reprise Tested n'est encore enregistrée pour cette mission.", ClaimKind::Established, m.id));
  }
  if (sheet && (!sheet->exceptions.empty() || !sheet->decisions.empty())) {
    claims.push_back(claim("La fiche v" + std::to_string(sheet->version) + " contient déjà " +
                               std::to_string(sheet->exceptions.size()) + " exception(s) et " +
                               std::to_string(sheet->decisions.size()) +
                               " décision(s) — à éprouver dans une autre situation.",
                           ClaimKind::Established, sheet->id));
  }
  return answer;
}

// The mission the three mission acts speak of: the subject itself, else the
// first mission selected for the dashboard.
const Capability* mission_for_act(const Bundle& bundle, const Id& subject_id) {
  // A subject that is itself a mission is taken even if it is not on the dashboard. Null remains
  // for a bundle with no dashboard mission, and answer_sorbine then explains the subject instead.
  if (const Capability* c = find_by_id(bundle.capabilities, subject_id)) return c;
  auto it = std::find_if(bundle.capabilities.begin(), bundle.capabilities.end(),
                         [](const Capability& c) { return c.selected_for_dashboard; });
  return it == bundle.capabilities.end() ? nullptr : &*it;
}

}  // namespace

// The lists are searched in a fixed order and the first hit wins, so an id present in two of them
// is explained as the earlier kind, for example as a mission and not as a role. The sheet is used
// only for a mission. A caller that comes here directly gets claims without the final pass.
SorbineAnswer explain_subject(const Bundle& bundle, const Id& subject_id, const std::optional<MissionSheet>& sheet) {
  if (const Capability* m = find_by_id(bundle.capabilities, subject_id)) return explain_mission(bundle, *m, sheet);
  if (const TechnicalDependency* t = find_by_id(bundle.technical_dependencies, subject_id)) {
    return explain_technical_dependency(*t);
  }
  if (const Role* r = find_by_id(bundle.roles, subject_id)) return explain_role(bundle, *r);
  if (const Document* d = find_by_id(bundle.documents, subject_id)) return explain_document(*d);
  if (const Proof* p = find_by_id(bundle.proofs, subject_id)) return explain_proof(bundle, *p);
  return explain_unknown();
}

SorbineAnswer answer_sorbine(const Bundle& bundle, const Id& subject_id, SorbineAct act,
                             const std::optional<MissionSheet>& sheet) {
  SorbineAnswer answer;
  // Explain never moves to another mission. For the other acts, the id of a role, say, leads to
  // the first dashboard mission, and the answer then speaks of that mission.
  const Capability* mission = act == SorbineAct::Explain ? nullptr : mission_for_act(bundle, subject_id);
  if (!mission) {
    answer = explain_subject(bundle, subject_id, sheet);
  } else if (act == SorbineAct::Compare) {
    answer = compare_mission(bundle, *mission);
  } else if (act == SorbineAct::Interview) {
    answer = interview_mission(bundle, *mission, sheet);
  } else {
    // Any act other than Explain, Compare and Interview ends here, so a new act needs a branch of
    // its own above.
    answer = propose_mission(bundle, *mission, sheet);
  }
  // Set after the builders, because the explaining ones write Explain: when Compare finds no
  // mission, the answer is an explanation but still bears the act that was asked for.
  answer.act = act;
  // Has to stay after the builders, so that it gets the full list of claims whichever of them made
  // it.
  apply_sorbine_final_pass(answer.claims);
  return answer;
}

}  // namespace lumeth::core
