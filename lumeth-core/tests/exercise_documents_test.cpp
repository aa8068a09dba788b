/*
 * Pins the French texts rendered from a human takeover exercise: the takeover act, the mission
 * sheet, the one-line outcome summary and the proof record. The golden tests drive a session
 * through draft, authorization, start, signals and an end, then compare the whole markdown and its
 * hash. The table tests skip that path and write state, outcome or sealed note straight into the
 * session, so one rendering rule can be checked alone. Ids and clock times differ from run to run;
 * tests therefore overwrite the end time before rendering, or bracket a clock value between two
 * readings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "lumeth/core/exercise.hpp"

using namespace lumeth::core;

namespace {

// Fixed ids keep the expected JSON and field comparisons constant. Ids created during a test, such
// as those of the run, act or sheet, differ each time and are only compared with each other.
const OrganizationId kOrg = to_organization_id(fixed_id(99));
const Id kCap = *parse_id("01J7PX8M00000000000000000A");
const Id kDoc = *parse_id("01J7PX8M00000000000000000B");
const Id kRole = *parse_id("01J7PX8M00000000000000000E");
const Id kRun = *parse_id("01J7PX8M00000000000000000C");

const std::string kObjective =
    "Reprendre la mission « Paie » avec les seuls moyens préparés, sans aide cachée du créateur.";
// Sealed note that drafting writes for a mission named « Paie ». It must match byte for byte,
// since the act reveals it whole and the act's golden hash covers it.
const std::string kSealed =
    "Pendant l'exercice, le créateur n'a pas le droit de montrer un coffre personnel, de taguer à la place du "
    "relais, ni de dire où vit un secret d'accès. Mission : « Paie ».";
// Closing section shared by the acts in every state tested here. It ends with a newline, which
// also counts in the content hash.
const std::string kActTail =
    "## Ce que cet acte n'est pas\n\n"
    "Pas un score. Pas une valorisation. Pas une probabilité de survie. L'IA n'a pas jugé. Une personne n'est pas "
    "un actif. Déclaré n'est pas vérifié. Une copie remise n'est pas rappelable à distance.\n";

// Gives a session in progress, reached through the real transitions, so it carries an installed
// authorization and an outcome. The checks use EXPECT because the function returns a value, and a
// fatal ASSERT is only allowed in a function returning void.
ExerciseSession started() {
  Capability c;
  c.id = kCap;
  c.organization_id = kOrg;
  c.name = "Paie";
  c.validation_owner_role_id = kRole;
  auto s = draft_exercise_for_capability(kOrg, c, {kDoc});
  EXPECT_TRUE(s);
  EXPECT_TRUE(authorize_exercise(*s, build_authorization(s->contract, kLocalOperator)));
  EXPECT_TRUE(start_exercise(*s));
  return *s;
}

// Sets state and success flag directly on a new outcome, without the rules that completion
// applies. This allows pairs such as interrupted with succeeded true, which show which of the two
// fields a text depends on.
ExerciseOutcome outcome_in(ExerciseRunState state, bool succeeded = false) {
  ExerciseOutcome o = new_outcome(kRun);
  o.run_state = state;
  o.succeeded_mission = succeeded;
  return o;
}

// Only the reason varies between cases, because the summary prints reasons and neither the role
// nor the time.
Intervention asked(std::string reason) { return Intervention{1, kRole, std::move(reason)}; }

}  // namespace

// ---------------------------------------------------------------------------
// Takeover act

TEST(TakeoverAct, SuccessfulActGolden) {
  ExerciseSession s = started();
  // The padded note shows that the act trims the verifier's note: the expected text has « Tout est
  // là » without the outer spaces.
  ASSERT_TRUE(complete_exercise(s, true, "  Tout est là  "));
  // Completion stamps the clock, so the end is overwritten afterwards; doing it before would be
  // lost. 1726272000 is 19980 × 86400, midnight UTC on 2024-09-14, and the extra hour stays within
  // that day.
  s.run.ended_at = 1726272000 + 3600;

  const TakeoverAct act = render_takeover_act(s, "Paie", "Association Orvane", 3);
  const std::string expected =
      "# Acte de reprise\n\n"
      "Association Orvane\n\n"
      "Acte n° 3 — 2024-09-14\n\n"
      "**Mission** : Paie\n\n"
      "**Objectif** : " + kObjective + "\n\n"
      "**Environnement** : Reprise humaine locale, hors production.\n\n"
      "**Constat** : abouti (constat humain, pas un jugement d'IA)\n\n"
      "**Note du vérificateur** : Tout est là\n\n"
      "## Ce que le relais n'a pas trouvé\n\n"
      "Rien n'a été signalé sur cette voie.\n\n"
      "## Ce qui restait chez le créateur\n\n"
      "Aucune décision demandée au créateur.\n\n"
      "## Prochaine situation\n\n"
      "La méthode se transmet-elle ? Reprendre « " + kObjective +
      " » dans une autre situation, sans réutiliser le premier cas appris.\n\n"
      "## Enveloppe du créateur\n\n"
      "Ouverte après l'exercice — ce que le créateur n'avait pas le droit de dire :\n\n" + kSealed + "\n\n" +
      kActTail;
  EXPECT_EQ(act.markdown, expected);
  // The hash is taken over the markdown alone. The act's random id is not part of that text, which
  // is why a fixed value can be expected here; a change to one byte of wording requires a new hash
  // as well as new expected text.
  EXPECT_EQ(act.content_hash, "sha256:9cdb1c7ef918064c9f20f0eca95188ad42ceab2cb7a7494184c67175aa1296bf");
  EXPECT_EQ(act.organization_id, kOrg);
  EXPECT_EQ(act.capability_id, kCap);
  EXPECT_EQ(act.run_id, s.run.id);
  EXPECT_EQ(act.number, 3u);
  EXPECT_EQ(act.mission_name, "Paie");
  EXPECT_EQ(act.organization_name, "Association Orvane");
  EXPECT_EQ(act.verdict, "abouti (constat humain, pas un jugement d'IA)");
  EXPECT_TRUE(act.succeeded);
  EXPECT_TRUE(act.exceptions.empty());
  EXPECT_TRUE(act.decisions.empty());
  EXPECT_EQ(act.verifier_note, "Tout est là");
  EXPECT_EQ(act.sealed_revealed, kSealed);
  EXPECT_EQ(act.created_at, 1726272000 + 3600);

  // Rendering again gives the same text under a new id; the JSON form reads back.
  const TakeoverAct again = render_takeover_act(s, "Paie", "Association Orvane", 3);
  EXPECT_EQ(again.markdown, act.markdown);
  EXPECT_EQ(again.content_hash, act.content_hash);
  EXPECT_NE(again.id, act.id);
  // The comparison covers the whole act, its random id included, so a field lost while writing or
  // reading the JSON would show up here.
  auto back = read_takeover_act(write_takeover_act_json(act));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, act);
}

TEST(TakeoverAct, InterruptedActWithBlankAndPaddedNotesGolden) {
  // The signals mix real, padded, blank and multi-line notes. The blank ones ("  \n " and a lone
  // tab) must leave no list item, while the padded and multi-line ones must reach the act
  // unchanged.
  ExerciseSession s = started();
  ASSERT_TRUE(record_participant_signal(s, SignalKind::MustAskCreator, "quel compte ?"));
  ASSERT_TRUE(record_participant_signal(s, SignalKind::CannotFindInfo, " où est la clé ? "));
  ASSERT_TRUE(record_participant_signal(s, SignalKind::ProcedureMismatch, "  \n "));
  ASSERT_TRUE(record_participant_signal(s, SignalKind::MustAskCreator, "\t"));
  ASSERT_TRUE(record_participant_signal(s, SignalKind::CannotFindInfo, "ligne 1\nligne 2"));
  ASSERT_TRUE(interrupt_exercise(s, "panne"));
  // One day after the other golden act: 19981 × 86400 is midnight UTC on 2024-09-15, the first
  // second of that date.
  s.run.ended_at = 1726358400;
  // The note ends with a no-break space, which a trim limited to ASCII would leave behind. The act
  // must reveal just « x », so trimming has to know Unicode white space.
  s.contract.sealed_creator_note = "  x \u00a0";

  // Both exceptions and a decision exist here, and the next situation is built from the decision.
  // An exception is used only when no decision was asked for, as the table test below shows.
  const TakeoverAct act = render_takeover_act(s, "Paie", "Association Orvane", 12);
  const std::string expected =
      "# Acte de reprise\n\n"
      "Association Orvane\n\n"
      "Acte n° 12 — 2024-09-15\n\n"
      "**Mission** : Paie\n\n"
      "**Objectif** : " + kObjective + "\n\n"
      "**Environnement** : Reprise humaine locale, hors production.\n\n"
      "**Constat** : interrompu — ce n'est pas un succès\n\n"
      "## Ce que le relais n'a pas trouvé\n\n"
      "-  où est la clé ? \n"
      "- ligne 1\nligne 2\n\n"
      "## Ce qui restait chez le créateur\n\n"
      "- quel compte ?\n\n"
      "## Prochaine situation\n\n"
      "Reprendre sans demander au créateur. La décision « quel compte ? » doit vivre dans la fiche, pas dans sa "
      "tête.\n\n"
      "## Enveloppe du créateur\n\n"
      "Ouverte après l'exercice — ce que le créateur n'avait pas le droit de dire :\n\nx\n\n" +
      kActTail;
  EXPECT_EQ(act.markdown, expected);
  EXPECT_EQ(act.content_hash, "sha256:8bac1530262146676571590cb06740c9c3f1334397346909fecc31ea00cb238c");
  // Exceptions keep their own padding: " où est la clé ? " gives a list item with two spaces after
  // the dash. Only the blank test trims, not the stored text.
  EXPECT_EQ(act.exceptions, (std::vector<std::string>{" où est la clé ? ", "ligne 1\nligne 2"}));
  EXPECT_EQ(act.decisions, std::vector<std::string>{"quel compte ?"});
  // An interrupted run has no verifier finding, so the note is empty and its line is left out of
  // the markdown rather than printed blank.
  EXPECT_EQ(act.verifier_note, "");
  EXPECT_FALSE(act.succeeded);
  EXPECT_EQ(act.sealed_revealed, "x");
  EXPECT_EQ(act.created_at, 1726358400);
}

TEST(TakeoverAct, VerdictNextSituationAndEnvelopeByState) {
  // The run state and the outcome are set separately, so a completed run can be tried with no
  // outcome at all. The envelope field is only the start of that section, enough to tell open,
  // closed and never deposited apart.
  struct Case {
    std::string name;
    ExerciseRunState state;
    std::optional<ExerciseOutcome> outcome;
    std::optional<std::string> note;
    std::string verdict;
    std::string next;
    std::optional<std::string> revealed;
    std::string envelope;
  };
  const std::string closed = "Fermée jusqu'au constat. Le créateur n'a pas le droit de la dire pendant l'exercice.";
  const std::string nothing = "Aucune consigne scellée n'avait été déposée.";
  const std::string method = "Nouvelle situation : transmettre la méthode, pas le premier cas.";
  // A success that still carries an exception. The exception must win over the general advice
  // about passing on the method, and its padded note is quoted with the spaces kept.
  ExerciseOutcome with_exception = outcome_in(ExerciseRunState::Completed, true);
  with_exception.participant_signals = {ParticipantSignal{1, SignalKind::ProcedureMismatch, " autre poste "}};
  // A completed run without an outcome reads as not achieved, never as a success. Before the end,
  // the envelope is closed whether or not a note was deposited: the draft case has none and still
  // gets the closed text. Once the run has ended, a blank note such as " \t " counts as no note.
  const std::vector<Case> cases = {
      {"completed, failed", ExerciseRunState::Completed, outcome_in(ExerciseRunState::Completed), "n",
       "terminé, mission non aboutie", method, "n", "Ouverte"},
      {"completed, no outcome", ExerciseRunState::Completed, std::nullopt, std::nullopt,
       "terminé, mission non aboutie", method, std::nullopt, nothing},
      {"completed, exception first", ExerciseRunState::Completed, with_exception, " \t ",
       "abouti (constat humain, pas un jugement d'IA)",
       "Même mission, autre poste : «  autre poste  » doit être trouvable sans le créateur dans la pièce.",
       std::nullopt, nothing},
      {"aborted", ExerciseRunState::Aborted, outcome_in(ExerciseRunState::Aborted), "n",
       "interrompu — ce n'est pas un succès", method, "n", "Ouverte"},
      {"in progress", ExerciseRunState::InProgress, outcome_in(ExerciseRunState::InProgress), "n",
       "en cours — l'acte n'est pas clos", method, std::nullopt, closed},
      {"draft", ExerciseRunState::Draft, outcome_in(ExerciseRunState::Draft), std::nullopt,
       "en cours — l'acte n'est pas clos", method, std::nullopt, closed},
      {"authorized", ExerciseRunState::Authorized, outcome_in(ExerciseRunState::Authorized), "n",
       "en cours — l'acte n'est pas clos", method, std::nullopt, closed},
  };
  for (const auto& c : cases) {
    ExerciseSession s = started();
    s.run.state = c.state;
    s.run.outcome = c.outcome;
    // 86399 is the last second of 1970-01-01, so the date line below also catches rounding up to
    // the next day.
    s.run.ended_at = 86399;
    s.contract.sealed_creator_note = c.note;
    const TakeoverAct act = render_takeover_act(s, "M", "O", 1);
    EXPECT_EQ(act.verdict, c.verdict) << c.name;
    EXPECT_EQ(act.next_situation, c.next) << c.name;
    // While the run is open the note must not leak through this field either, although the
    // contract holds « n ».
    EXPECT_EQ(act.sealed_revealed, c.revealed) << c.name;
    EXPECT_NE(act.markdown.find("## Enveloppe du créateur\n\n" + c.envelope), std::string::npos) << c.name;
    EXPECT_NE(act.markdown.find("Acte n° 1 — 1970-01-01\n\n"), std::string::npos) << c.name;
    EXPECT_TRUE(act.markdown.ends_with(kActTail)) << c.name;
    // Ties the stored hash to the helper for each state, so the golden hashes are not the only
    // check on what is hashed.
    EXPECT_EQ(act.content_hash, content_hash_str(act.markdown)) << c.name;
  }
}

TEST(TakeoverAct, OnlyTheLastFindingCounts) {
  ExerciseSession s = started();
  ASSERT_TRUE(complete_exercise(s, false, "dernier"));
  auto& findings = s.run.outcome->verifier_findings;
  // Completion adds one finding; the older one has to go in front of it, because position and not
  // the time field decides which note is used.
  findings.insert(findings.begin(), VerifierFinding{1, std::nullopt, "premier"});
  EXPECT_EQ(render_takeover_act(s, "M", "O", 1).verifier_note, "dernier");
  // A blank last note must not make the act fall back to « premier ». The reference still points
  // into the session, so this edit is seen by the next rendering.
  findings.back().note = " \n ";
  const TakeoverAct blank = render_takeover_act(s, "M", "O", 1);
  EXPECT_EQ(blank.verifier_note, "");
  EXPECT_EQ(blank.markdown.find("**Note du vérificateur**"), std::string::npos);
}

TEST(TakeoverAct, ActTimeAndDate) {
  // Zero and negative times have no date. The pairs 86399/86400 and 253402300799/253402300800 sit
  // on either side of a midnight, 2000-02-29 tests the leap day of a century year divisible by
  // 400, and the two int64 limits would expose overflow in the day arithmetic. Years past 9999 are
  // printed with all their digits.
  const std::vector<std::pair<std::int64_t, std::string>> dates = {
      {std::numeric_limits<std::int64_t>::min(), "date inconnue"},
      {-1, "date inconnue"},
      {0, "date inconnue"},
      {1, "1970-01-01"},
      {86399, "1970-01-01"},
      {86400, "1970-01-02"},
      {951782400, "2000-02-29"},
      {1726272000, "2024-09-14"},
      {253402300799, "9999-12-31"},
      {253402300800, "10000-01-01"},
      {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04"},
  };
  for (const auto& [secs, text] : dates) EXPECT_EQ(act_date_text(secs), text) << secs;

  // The act time is the run's end, or the clock when the run has none.
  ExerciseSession s = started();
  // An end time of zero is still an end time: the act keeps 0 and shows an unknown date, and does
  // not turn to the clock as it does for a missing end.
  s.run.ended_at = 0;
  const TakeoverAct zero = render_takeover_act(s, "M", "O", 1);
  EXPECT_EQ(zero.created_at, 0);
  EXPECT_NE(zero.markdown.find("Acte n° 1 — date inconnue\n\n"), std::string::npos);
  // An end before the epoch is dated like an end at the epoch.
  s.run.ended_at = -5;
  const TakeoverAct early = render_takeover_act(s, "M", "O", 1);
  EXPECT_EQ(early.created_at, 0);
  EXPECT_NE(early.markdown.find("Acte n° 1 — date inconnue\n\n"), std::string::npos);
  // Only the lower side is clamped; the largest value goes through to the date text.
  s.run.ended_at = std::numeric_limits<std::int64_t>::max();
  EXPECT_NE(render_takeover_act(s, "M", "O", 1).markdown.find("— 292277026596-12-04\n\n"), std::string::npos);
  s.run.ended_at.reset();
  // The exact clock value cannot be known, so one reading before and one after the rendering bound
  // it.
  const std::int64_t before = now_secs();
  const TakeoverAct open = render_takeover_act(s, "M", "O", 1);
  EXPECT_GE(open.created_at, before);
  EXPECT_LE(open.created_at, now_secs());
  // The expected date is derived from the act's own time, so the test holds even if midnight
  // passes while it runs.
  EXPECT_NE(open.markdown.find("— " + act_date_text(open.created_at) + "\n\n"), std::string::npos);
}

TEST(TakeoverAct, SplitSignalNotes) {
  // No outcome gives two empty lists rather than an error, which lets a run without an outcome be
  // rendered.
  EXPECT_EQ(split_signal_notes(std::nullopt), SignalNotes{});
  ExerciseOutcome o = new_outcome(kRun);
  // Missing information and procedure mismatch both go to the first list, requests to the creator
  // to the second. The ideographic and no-break spaces of signal 3 count as blank, as does the
  // empty note of signal 5, so five signals leave three notes.
  o.participant_signals = {
      ParticipantSignal{1, SignalKind::MustAskCreator, "d1"},
      ParticipantSignal{2, SignalKind::CannotFindInfo, " e1"},
      ParticipantSignal{3, SignalKind::ProcedureMismatch, "\u3000\u00a0"},
      ParticipantSignal{4, SignalKind::ProcedureMismatch, "e2"},
      ParticipantSignal{5, SignalKind::MustAskCreator, ""},
  };
  // The order of arrival is kept within each list, and " e1" keeps its leading space.
  EXPECT_EQ(split_signal_notes(o), (SignalNotes{{" e1", "e2"}, {"d1"}}));
}

// ---------------------------------------------------------------------------
// Mission sheet

TEST(MissionSheet, Golden) {
  ExerciseSession s = started();
  // One signal of each kind, with the middle one blank: the sheet must list one exception and one
  // decision, and no empty item for the blank.
  ASSERT_TRUE(record_participant_signal(s, SignalKind::ProcedureMismatch, "la procédure a changé"));
  ASSERT_TRUE(record_participant_signal(s, SignalKind::CannotFindInfo, "   "));
  ASSERT_TRUE(record_participant_signal(s, SignalKind::MustAskCreator, "quel compte ?"));
  ASSERT_TRUE(complete_exercise(s, false, "  Il manque la procédure.  "));

  const std::int64_t before = now_secs();
  // The document names come from the caller, not from the ids in the contract. Four names go in
  // and two come out, trimmed, because the empty one and " \t" are dropped.
  const MissionSheet sheet = render_mission_sheet(s, "Paie", 2, {" Guide paie ", "", "Coffre", " \t"});
  const std::string expected =
      "# Paie\n\n"
      "Version 2 — fiche née d'un exercice humain.\n\n"
      "**État** : Exercice terminé, mission non aboutie.\n\n"
      "## Objectif\n\n" + kObjective +
      "\n\n## Environnement\n\nReprise humaine locale, hors production."
      "\n\n## Documents autorisés pendant l'exercice\n\n- Guide paie\n- Coffre\n"
      "\n## Exceptions constatées\n\n- la procédure a changé\n"
      "\n## Décisions demandées au créateur\n\n- quel compte ?\n"
      "\n## Constat du vérificateur\n\nIl manque la procédure.\n"
      "\n## Qualité\n\nLa qualité de cette fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume.\n";
  EXPECT_EQ(sheet.markdown, expected);
  // The sheet's markdown holds no time and no id, so this hash stays constant although created_at
  // and id change with each rendering.
  EXPECT_EQ(sheet.content_hash, "sha256:f511ef4357c0063306650537adc34792ce968b383ade68229a1a17c3c0db38ae");
  EXPECT_EQ(sheet.organization_id, kOrg);
  EXPECT_EQ(sheet.capability_id, kCap);
  EXPECT_EQ(sheet.version, 2u);
  EXPECT_EQ(sheet.title, "Paie");
  EXPECT_EQ(sheet.exceptions, std::vector<std::string>{"la procédure a changé"});
  EXPECT_EQ(sheet.decisions, std::vector<std::string>{"quel compte ?"});
  EXPECT_EQ(sheet.document_names, (std::vector<std::string>{"Guide paie", "Coffre"}));
  EXPECT_EQ(sheet.run_state_label, "Exercice terminé, mission non aboutie.");
  EXPECT_FALSE(sheet.succeeded);
  // The time of rendering, not the run's end.
  EXPECT_GE(sheet.created_at, before);

  const MissionSheet again = render_mission_sheet(s, "Paie", 2, {" Guide paie ", "", "Coffre", " \t"});
  EXPECT_EQ(again.markdown, sheet.markdown);
  EXPECT_NE(again.id, sheet.id);

  // Both JSON writers must give the same bytes: one appends to a writer the caller owns, the other
  // returns a string.
  std::string json;
  JsonWriter w(json);
  write_mission_sheet_json_ipc(w, sheet);
  EXPECT_EQ(json, write_mission_sheet_json(sheet));
  // Text and not parsed JSON is compared, which fixes the key order as well. The prefix stops
  // where the markdown value begins and the next check starts after it, so the escaped markdown
  // itself is not repeated here.
  EXPECT_TRUE(json.starts_with(R"({"id":")" + sheet.id.str() + R"(","organization_id":")" + kOrg.str() +
                               R"(","capability_id":"01J7PX8M00000000000000000A","version":2,"title":"Paie","markdown":)"));
  EXPECT_TRUE(json.ends_with(R"(,"exceptions":["la procédure a changé"],"decisions":["quel compte ?"],)"
                             R"("document_names":["Guide paie","Coffre"],"run_state_label":"Exercice terminé, mission non aboutie.",)"
                             R"("succeeded":false,"content_hash":")" + sheet.content_hash +
                             R"(","created_at":)" + std::to_string(sheet.created_at) + "}"));
}

TEST(MissionSheet, StateLabelsAndEmptySections) {
  struct Case {
    ExerciseRunState state;
    std::optional<ExerciseOutcome> outcome;
    std::string label;
  };
  // Draft and authorized share the neutral label, and interrupted and aborted share theirs.
  // Completed depends on the outcome too: without one, the label says the mission was not
  // achieved.
  const std::vector<Case> cases = {
      {ExerciseRunState::Draft, outcome_in(ExerciseRunState::Draft), "Fiche née d'un exercice humain."},
      {ExerciseRunState::Authorized, std::nullopt, "Fiche née d'un exercice humain."},
      {ExerciseRunState::InProgress, outcome_in(ExerciseRunState::InProgress),
       "Fiche provisoire — exercice encore en cours."},
      {ExerciseRunState::Interrupted, outcome_in(ExerciseRunState::Interrupted),
       "Exercice interrompu — ce n'est pas un succès."},
      {ExerciseRunState::Aborted, outcome_in(ExerciseRunState::Aborted), "Exercice interrompu — ce n'est pas un succès."},
      {ExerciseRunState::Completed, outcome_in(ExerciseRunState::Completed, true),
       "Exercice abouti (constat humain, pas un jugement d'IA)."},
      {ExerciseRunState::Completed, std::nullopt, "Exercice terminé, mission non aboutie."},
  };
  for (const auto& c : cases) {
    ExerciseSession s = started();
    s.run.state = c.state;
    s.run.outcome = c.outcome;
    // The objective is inserted as it is, without trimming. Its own newline plus the two that
    // follow gives the three newlines in the expected text.
    s.contract.objective = "Obj\n";
    const MissionSheet sheet = render_mission_sheet(s, "M", 7, {});
    EXPECT_EQ(sheet.run_state_label, c.label);
    // A missing outcome counts as not succeeded.
    EXPECT_EQ(sheet.succeeded, c.outcome && c.outcome->succeeded_mission);
    // With nothing to list, the documents, exceptions and decisions sections each print a fallback
    // sentence. The verifier's section differs: with no finding it disappears, heading included.
    EXPECT_EQ(sheet.markdown,
              "# M\n\nVersion 7 — fiche née d'un exercice humain.\n\n**État** : " + c.label +
                  "\n\n## Objectif\n\nObj\n\n\n## Environnement\n\nReprise humaine locale, hors production."
                  "\n\n## Documents autorisés pendant l'exercice\n\nAucun document nommé dans le contrat.\n"
                  "\n## Exceptions constatées\n\nAucune exception signalée pendant cet exercice.\n"
                  "\n## Décisions demandées au créateur\n\nAucune décision demandée.\n"
                  "\n## Qualité\n\nLa qualité de cette fiche se juge à l'utilité dans une nouvelle tentative, pas à "
                  "son volume.\n");
  }
  // Unlike the splitting of signal notes, this helper trims what it keeps: "  a  " becomes "a" and
  // "b\n" becomes "b". The em space alone counts as blank.
  EXPECT_EQ(keep_nonblank_lines({"  a  ", "\u2003", "", "b\n"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(keep_nonblank_lines({}).empty());
}

// ---------------------------------------------------------------------------
// Outcome summary and proof

TEST(OutcomeSummary, Texts) {
  struct Case {
    std::string name;
    ExerciseOutcome outcome;
    std::string text;
  };
  // Takes the outcome by value, applies the change to that copy and returns it, so each case fits
  // in one table entry.
  const auto with = [](ExerciseOutcome o, auto change) {
    change(o);
    return o;
  };
  using S = ExerciseRunState;
  // Texts are inserted verbatim, which explains the odd punctuation: a reason ending in a full
  // stop gives two, and a partial result of one space gives three in a row. Only an empty text is
  // skipped. The interrupted branch comes before the success flag, quotes just the last partial
  // result, and serves aborted runs too. One and two interventions are written in words, four as a
  // digit with a numbered list. An unfinished run gets the failure sentence.
  const std::vector<Case> cases = {
      {"interrupted, no partial result", outcome_in(S::Interrupted),
       "L'exercice a été interrompu. Un exercice interrompu n'est pas un succès."},
      {"interrupted, last partial result empty",
       with(outcome_in(S::Interrupted), [](auto& o) { o.partial_results = {{1, "plus ancien"}, {2, ""}}; }),
       "L'exercice a été interrompu. Un exercice interrompu n'est pas un succès."},
      {"interrupted, last partial result quoted",
       with(outcome_in(S::Interrupted, true), [](auto& o) { o.partial_results = {{1, "x"}, {2, "Interrompu : panne"}}; }),
       "L'exercice a été interrompu. Interrompu : panne Un exercice interrompu n'est pas un succès."},
      {"aborted like interrupted", with(outcome_in(S::Aborted), [](auto& o) { o.partial_results = {{1, " "}}; }),
       "L'exercice a été interrompu.   Un exercice interrompu n'est pas un succès."},
      {"success, no intervention", outcome_in(S::Completed, true),
       "La mission a abouti, sans intervention du créateur."},
      {"success, one intervention ending in a full stop",
       with(outcome_in(S::Completed, true), [](auto& o) { o.creator_interventions = {asked("le compte.")}; }),
       "La mission a abouti, avec une intervention du créateur. Elle concernait le compte.."},
      {"success, one empty intervention",
       with(outcome_in(S::Completed, true), [](auto& o) { o.creator_interventions = {asked("")}; }),
       "La mission a abouti, avec une intervention du créateur. Elle concernait ."},
      {"success, two interventions",
       with(outcome_in(S::Completed, true), [](auto& o) { o.creator_interventions = {asked("a"), asked("b")}; }),
       "La mission a abouti, avec deux interventions du créateur. L'une concernait a ; l'autre b."},
      {"success, four interventions",
       with(outcome_in(S::Completed, true),
            [](auto& o) { o.creator_interventions = {asked("a"), asked("b"), asked("c"), asked("d")}; }),
       "La mission a abouti, avec 4 interventions du créateur. 1. a 2. b 3. c 4. d"},
      {"failure with the last note",
       with(outcome_in(S::Completed), [](auto& o) { o.verifier_findings = {{1, "sc-1", "ancienne"}, {2, "sc-1", "réussi"}}; }),
       "La mission n'a pas abouti. réussi"},
      {"failure with a note of spaces",
       with(outcome_in(S::Completed), [](auto& o) { o.verifier_findings = {{1, "sc-1", "   "}}; }),
       "La mission n'a pas abouti.    "},
      {"failure with an empty note",
       with(outcome_in(S::Completed), [](auto& o) { o.verifier_findings = {{1, "sc-1", ""}}; }),
       "La mission n'a pas abouti."},
      {"in progress", outcome_in(S::InProgress), "La mission n'a pas abouti."},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_outcome(c.outcome), c.text) << c.name;

  EXPECT_TRUE(list_intervention_reasons({}).empty());
  // Numbering starts at 1 and the reason is not trimmed, so " y" gives two spaces after the
  // number.
  EXPECT_EQ(list_intervention_reasons({asked("x"), asked(" y")}), (std::vector<std::string>{"1. x", "2.  y"}));
}

TEST(OutcomeSummary, SuccessAfterResumptionIsNotATakeover) {
  ExerciseSession s = started();
  ASSERT_TRUE(interrupt_exercise(s, "panne"));
  ASSERT_TRUE(resume_exercise(s));
  // The verifier reports success, yet the resumption makes completion record a failure. The
  // summary reads the recorded flag, so it says the mission was not achieved and then quotes the
  // favourable note.
  auto done = complete_exercise(s, true, "tout est fait");
  ASSERT_TRUE(done);
  EXPECT_EQ(summarize_outcome(*done), "La mission n'a pas abouti. tout est fait");

  ExerciseSession cut = started();
  auto interrupted = interrupt_exercise(cut, "panne");
  ASSERT_TRUE(interrupted);
  // The quoted middle part is the partial result that the interruption itself recorded from its
  // reason.
  EXPECT_EQ(summarize_outcome(*interrupted),
            "L'exercice a été interrompu. Interrompu : panne Un exercice interrompu n'est pas un succès.");
}

TEST(TakeoverProof, Fields) {
  // An id and an end time are all the proof needs from the run here: the first becomes
  // exercise_id, the second observed_at. The mission and the organisation are passed separately.
  ExerciseRun run;
  run.id = kRun;
  run.ended_at = 42;
  const Proof p = new_takeover_proof(run, kCap, kOrg);
  EXPECT_EQ(p.organization_id, kOrg);
  EXPECT_EQ(p.status, ProofStatus::Tested);
  EXPECT_EQ(p.subject_id, kCap);
  EXPECT_FALSE(p.source_id);
  EXPECT_EQ(p.exercise_id, kRun);
  EXPECT_FALSE(p.reviewer_role_id);
  EXPECT_EQ(p.protocol, "human_takeover");
  EXPECT_EQ(p.observed_at, 42);
  EXPECT_FALSE(p.content_hash);
  EXPECT_EQ(p.limits,
            "N'atteste que le contexte nommé de cet exercice ; pas une qualification automatique d'une nouvelle "
            "version.");

  Proof q = new_takeover_proof(run, kCap, kOrg);
  EXPECT_NE(q.id, p.id);
  // With the ids made equal, comparing whole proofs shows that the id is the only field that
  // differs between two proofs of the same ended run.
  q.id = p.id;
  EXPECT_EQ(q, p);

  // Without an end time the proof takes the clock, as the act does, hence the two bounds.
  run.ended_at.reset();
  const std::int64_t before = now_secs();
  const Proof open = new_takeover_proof(run, kCap, kOrg);
  EXPECT_GE(open.observed_at, before);
  EXPECT_LE(open.observed_at, now_secs());
}
