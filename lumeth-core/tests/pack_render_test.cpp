/*
 * Checks how a dossier becomes a transmission pack: a preview first lists what goes in and what
 * stays out, then a renderer turns that preview, with the sheets and acts, into Markdown or HTML.
 * Small builders make records with fixed ids and dates, and ordinary_dossier joins some of them
 * into a bundle with one demonstrated takeover. Tests that add records to it rebuild the indexes
 * before they ask for a preview. The functions ending in _at receive the time, so that a takeover
 * does not lapse with the real date. The demo's two renderings are compared whole with golden
 * files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/demo.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/pack.hpp"

namespace lumeth::core {
namespace {

// Date of the tested proof in ordinary_dossier. kNow is one hour later, so at kNow that proof is
// still fresh.
constexpr std::int64_t kT = 1'800'000'000;
constexpr std::int64_t kNow = kT + 3600;

// ---------------------------------------------------------------------------
// A small ordinary dossier

Capability mission(std::uint64_t n, std::string name, bool selected) {
  // The number becomes the id, which other builders use to refer to the mission. The empty And
  // asks for nothing, so no dependency gets in the way of the takeover texts.
  Capability c;
  c.id = fixed_id(n);
  c.organization_id = to_organization_id(fixed_id(500));
  c.name = std::move(name);
  c.expected_result = "résultat";
  c.quality_level = "correct";
  c.dependency = DependencyExpr(And{});
  c.selected_for_dashboard = selected;
  c.created_at = kT;
  c.updated_at = kT;
  return c;
}

// mission_n is not checked, so a test can point to a mission that does not exist, as contract 44
// does. The kind matters: a successful run counts as "abouti" for HumanTakeover but not for the
// two other kinds tested here.
ExerciseContract contract(std::uint64_t n, std::uint64_t mission_n, ExerciseKind kind) {
  ExerciseContract c;
  c.id = fixed_id(n);
  c.organization_id = to_organization_id(fixed_id(500));
  c.capability_id = fixed_id(mission_n);
  c.kind = kind;
  c.objective = "reprendre";
  return c;
}

// run_n must be the id of the run that will hold this outcome. The state is given separately from
// that of the run, which lets run 54 below hold an outcome that disagrees with it.
ExerciseOutcome outcome(std::uint64_t run_n, ExerciseRunState state, bool succeeded, std::uint32_t interruptions) {
  ExerciseOutcome o;
  o.exercise_id = fixed_id(run_n);
  o.run_state = state;
  o.succeeded_mission = succeeded;
  o.interruptions = interruptions;
  return o;
}

// The result is optional because a draft or authorized run has none. Both dates are set whatever
// the state, so they say nothing about how far the run got.
ExerciseRun run(std::uint64_t n, std::uint64_t contract_n, ExerciseRunState state,
                std::optional<ExerciseOutcome> result) {
  ExerciseRun r;
  r.id = fixed_id(n);
  r.contract_id = fixed_id(contract_n);
  r.organization_id = to_organization_id(fixed_id(500));
  r.state = state;
  r.outcome = std::move(result);
  r.started_at = kT - 600;
  r.ended_at = kT;
  return r;
}

// Missions 10 (taken over), 11 (selected, never taken over) and 12 (not on
// the dashboard). Only the organisation's name is set by the caller.
Bundle ordinary_dossier(std::string organization_name) {
  Bundle b;
  b.organization.id = to_organization_id(fixed_id(500));
  b.organization.name = std::move(organization_name);
  b.organization.created_at = kT;
  b.capabilities = {mission(10, "Relancer la paie", true), mission(11, "Clore le mois", true),
                    mission(12, "Archiver", false)};
  // Mission 10 counts as taken over through a chain: this proof names run 41, the run completed
  // contract 40 with success and no interruption, and that contract is a human takeover of mission
  // 10. Breaking a link, as the bench proof in ScoreRowsAndBadges does, leaves the takeover
  // undemonstrated.
  Proof tested;
  tested.id = fixed_id(30);
  tested.organization_id = b.organization.id;
  tested.status = ProofStatus::Tested;
  tested.subject_id = fixed_id(10);
  tested.exercise_id = fixed_id(41);
  tested.protocol = "human_takeover";
  tested.observed_at = kT;
  b.proofs = {tested};
  b.contracts = {contract(40, 10, ExerciseKind::HumanTakeover)};
  b.runs = {run(41, 40, ExerciseRunState::Completed, outcome(41, ExerciseRunState::Completed, true, 0))};
  // Comes after all the lists are filled. A test that appends records afterwards must call it
  // again.
  rebuild_bundle_indexes(b);
  return b;
}

// Each act belongs to mission 10 and run 41, while the mission name is free text that need not
// match the name in the bundle. Ids are 200 + number and dates grow by 100 seconds, so act 3 is
// fixed_id(203), dated kT + 300.
TakeoverAct act(std::uint32_t number, std::string mission_name, std::string markdown) {
  TakeoverAct a;
  a.id = fixed_id(200 + number);
  a.organization_id = to_organization_id(fixed_id(500));
  a.capability_id = fixed_id(10);
  a.run_id = fixed_id(41);
  a.number = number;
  a.mission_name = std::move(mission_name);
  a.verdict = "Reprise réussie";
  a.succeeded = true;
  a.markdown = std::move(markdown);
  a.created_at = kT + 100 * number;
  return a;
}

// Ids are 300 + version, so two sheets in the same test need different versions. A higher version
// gets an earlier date: version 2 is dated kT - 200 and version 1 kT - 100.
MissionSheet sheet(std::uint32_t version, std::string title, std::string markdown) {
  MissionSheet s;
  s.id = fixed_id(300 + version);
  s.organization_id = to_organization_id(fixed_id(500));
  s.capability_id = fixed_id(10);
  s.version = version;
  s.title = std::move(title);
  s.markdown = std::move(markdown);
  s.created_at = kT - 100 * version;  // older than every act: acts still come first
  return s;
}

// Expected in this order for each dossier; the preview test compares the whole list and the HTML
// test looks for its last line.
const std::vector<std::string> kExcluded{
    "Jetons, mots de passe, clés privées",
    "Compte GitHub personnel (secret hors bande)",
    "Données clients (absentes de ce dossier de démo)",
    "La base SQLite du dossier (reste sur la machine, non chiffrée dans cette version)",
    "Toute note ressemblant à un secret (l'export est refusé tant qu'elle n'est pas retirée)",
};

// ---------------------------------------------------------------------------
// Golden files, kept beside this source

std::filesystem::path data_dir() { return LUMETH_CORE_TEST_DATA_DIR; }

// Binary mode keeps the line feeds as they are in the file, so a change of line endings shows up
// as a difference. A file that cannot be opened gives an empty text, which is why expect_golden
// first checks that it exists.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the golden file; on a difference, leaves the text produced in
// the test temporary folder so that it can be compared line by line.
void expect_golden(const std::string& actual, const std::string& name) {
  const auto path = data_dir() / name;
  // A failed ASSERT leaves only this helper, not the test that called it, so the checks after the
  // call still run.
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const std::string expected = read_file(path);
  if (actual != expected) {
    const std::string out = ::testing::TempDir() + name;
    // The temporary stream is destroyed at the end of the statement, so the text is written out
    // before the message below gives its path.
    std::ofstream(out, std::ios::binary) << actual;
    ADD_FAILURE() << name << " differs from its golden file; the text produced is in " << out;
  }
}

// ---------------------------------------------------------------------------
// Preview

TEST(TransmissionPreview, EmptyDossierHasOnlyTheFixedTexts) {
  Bundle b;
  b.organization.id = to_organization_id(fixed_id(500));
  b.organization.name = "Vide";
  // The only mission is not selected for the dashboard, so the list of included lines stays empty.
  b.capabilities = {mission(12, "Archiver", false)};
  rebuild_bundle_indexes(b);
  const TransmissionPreview p = build_transmission_preview(b, {}, {});
  EXPECT_EQ(p.recipient_kind, "mainteneur");
  EXPECT_EQ(p.recipient_label, "Développeur de maintenance");
  EXPECT_TRUE(p.included.empty());
  EXPECT_EQ(p.excluded, kExcluded);
  EXPECT_EQ(p.secrets_out_of_band,
            std::vector<std::string>{"Transfert éventuel d'un secret : procédure séparée, hors pack documentaire."});
  EXPECT_EQ(p.recall_warning,
            "Impossible de rappeler à distance une copie déjà donnée. La confidentialité s'organise avant l'export.");
  // These flags, like the texts above, do not depend on the content: an empty dossier can be
  // exported too.
  EXPECT_TRUE(p.readable_without_lumeth);
  EXPECT_TRUE(p.export_available);

  // Compared as one text, which also fixes the order of the keys. Accented letters are written as
  // they are, not as escape sequences.
  EXPECT_EQ(write_transmission_preview_json(p),
            "{\"recipient_kind\":\"mainteneur\",\"recipient_label\":\"Développeur de maintenance\",\"included\":[],"
            "\"excluded\":[\"Jetons, mots de passe, clés privées\",\"Compte GitHub personnel (secret hors bande)\","
            "\"Données clients (absentes de ce dossier de démo)\",\"La base SQLite du dossier (reste sur la "
            "machine, non chiffrée dans cette version)\",\"Toute note ressemblant à un secret (l'export est refusé "
            "tant qu'elle n'est pas retirée)\"],\"secrets_out_of_band\":[\"Transfert éventuel d'un secret : "
            "procédure séparée, hors pack documentaire.\"],\"recall_warning\":\"Impossible de rappeler à distance "
            "une copie déjà donnée. La confidentialité s'organise avant l'export.\","
            "\"readable_without_lumeth\":true,\"export_available\":true}");
}

TEST(TransmissionPreview, IncludedLinesComeInFourGroups) {
  Bundle b = ordinary_dossier("Atelier");
  // Contracts 42 and 43 belong to mission 11 and are not human takeovers, so their runs cannot
  // count as "abouti" even with a successful outcome.
  b.contracts.push_back(contract(42, 11, ExerciseKind::TechnicalReconstruction));
  b.contracts.push_back(contract(43, 11, ExerciseKind::Substitution));
  b.contracts.push_back(contract(44, 99, ExerciseKind::HumanTakeover));  // its mission is gone
  // Carries a partial result, which the summary places between its two sentences about the
  // interruption.
  ExerciseOutcome stopped = outcome(55, ExerciseRunState::Interrupted, false, 1);
  stopped.partial_results.push_back({kT, "Le tag est posé."});
  ExerciseOutcome failed = outcome(57, ExerciseRunState::Completed, false, 0);
  failed.verifier_findings.push_back({kT, std::nullopt, "Le mot de passe manquait."});
  // No contract 99 exists, so the line says "mission" instead of a name. It still counts as
  // "abouti": only a known contract of another kind rules that out.
  b.runs.push_back(run(50, 99, ExerciseRunState::Completed, outcome(50, ExerciseRunState::Completed, true, 0)));
  // The same successful outcome as run 41 but with one interruption, which is enough to lose
  // "abouti".
  b.runs.push_back(run(51, 40, ExerciseRunState::Completed, outcome(51, ExerciseRunState::Completed, true, 1)));
  b.runs.push_back(run(52, 42, ExerciseRunState::Completed, outcome(52, ExerciseRunState::Completed, true, 0)));
  b.runs.push_back(run(53, 43, ExerciseRunState::Completed, outcome(53, ExerciseRunState::Completed, true, 0)));
  // The run says completed and its outcome says interrupted. The line follows the outcome: it
  // reports an interruption and is not "abouti".
  b.runs.push_back(run(54, 40, ExerciseRunState::Completed, outcome(54, ExerciseRunState::Interrupted, true, 0)));
  // Here the contract exists but its mission does not, which leads to the same general name as a
  // missing contract.
  b.runs.push_back(run(55, 44, ExerciseRunState::Interrupted, stopped));
  // Without an outcome there is no summary to show, so the line ends with the name of the state.
  b.runs.push_back(run(56, 40, ExerciseRunState::Draft, std::nullopt));
  b.runs.push_back(run(57, 40, ExerciseRunState::Completed, failed));
  b.runs.push_back(run(58, 42, ExerciseRunState::Authorized, std::nullopt));
  b.runs.push_back(run(59, 40, ExerciseRunState::InProgress, std::nullopt));
  b.runs.push_back(run(60, 40, ExerciseRunState::Aborted, std::nullopt));
  // A run still open cannot count as abouti, even with a succeeded outcome.
  b.runs.push_back(run(61, 40, ExerciseRunState::InProgress, outcome(61, ExerciseRunState::InProgress, true, 0)));
  rebuild_bundle_indexes(b);

  // Version 2 is passed before version 1, and the expected lines keep that order: the preview does
  // not sort the sheets.
  const std::vector<MissionSheet> sheets{sheet(2, "Relancer la paie", "# Fiche\n"), sheet(1, "Clore", "")};
  const std::vector<TakeoverAct> acts{act(3, "Relancer la paie", "# Acte\n")};
  const TransmissionPreview p = build_transmission_preview_at(b, sheets, acts, kNow);

  const std::string success = "La mission a abouti, sans intervention du créateur.";
  // The groups are dashboard missions, sheets, acts and exercises, the last in the order of the
  // runs in the bundle. Mission 12 is absent because it is not selected. The closing sentence
  // comes from the outcome alone while "abouti" asks for more, so several lines join "non abouti"
  // to a sentence that reports success.
  const std::vector<std::string> expected{
      "Relancer la paie — reprise humaine Tested",
      "Clore le mois — reprise non démontrée",
      "Fiche de mission « Relancer la paie » v2",
      "Fiche de mission « Clore » v1",
      "Acte de reprise n° 3 — Relancer la paie — Reprise réussie",
      "Exercice Relancer la paie (abouti) — " + success,
      "Exercice mission (abouti) — " + success,
      "Exercice Relancer la paie (non abouti / non un succès) — " + success,
      "Exercice Clore le mois (non abouti / non un succès) — " + success,
      "Exercice Clore le mois (non abouti / non un succès) — " + success,
      "Exercice Relancer la paie (non abouti / non un succès) — L'exercice a été interrompu. Un exercice "
      "interrompu n'est pas un succès.",
      "Exercice mission (non abouti / non un succès) — L'exercice a été interrompu. Le tag est posé. Un "
      "exercice interrompu n'est pas un succès.",
      "Exercice Relancer la paie (non abouti / non un succès) — brouillon",
      "Exercice Relancer la paie (non abouti / non un succès) — La mission n'a pas abouti. Le mot de passe "
      "manquait.",
      "Exercice Clore le mois (non abouti / non un succès) — autorisé",
      "Exercice Relancer la paie (non abouti / non un succès) — en cours",
      "Exercice Relancer la paie (non abouti / non un succès) — annulé",
      "Exercice Relancer la paie (non abouti / non un succès) — " + success,
  };
  EXPECT_EQ(p.included, expected);
}

TEST(TransmissionPreview, TakeoverLapsesWithItsProof) {
  const Bundle b = ordinary_dossier("Atelier");
  // The tested proof has no content hash: it ages by its date alone.
  const auto first_line = [&](std::int64_t now) { return build_transmission_preview_at(b, {}, {}, now).included[0]; };
  // 15,552,000 seconds are 180 days of 86,400. A proof of exactly that age still counts, and one
  // second more ends the takeover. The first included line is that of mission 10.
  EXPECT_EQ(first_line(kT + 15'552'000), "Relancer la paie — reprise humaine Tested");
  EXPECT_EQ(first_line(kT + 15'552'001), "Relancer la paie — reprise non démontrée");
}

// ---------------------------------------------------------------------------
// Markdown

TEST(TransmissionPackMarkdown, ActsThenSheetsEachFollowedByARule) {
  // The name contains Markdown and HTML characters, which the expected title shows unchanged:
  // nothing is escaped in this format.
  const Bundle b = ordinary_dossier("Atelier *Nord* <b>");
  // The stored documents are copied as they stand, with or without a final line feed.
  const std::vector<TakeoverAct> acts{act(1, "Relancer la paie", "# Acte 1\n\n_ok_\n"), act(2, "Relancer", "# Acte 2")};
  const std::vector<MissionSheet> sheets{sheet(1, "Relancer la paie", "# Fiche\n")};
  const TransmissionPreview p = build_transmission_preview_at(b, sheets, acts, kNow);
  const std::string md = render_transmission_pack_markdown(b, p, sheets, acts);
  // After each document comes a line feed, a rule and an empty line. Act 1 ends with its own line
  // feed and so gets an empty line before the rule, while act 2 has none. The heading of the
  // sheets starts with a further line feed, hence two empty lines before it; the quality heading
  // does not. The body puts acts before sheets, although the list of included lines has them the
  // other way round.
  EXPECT_EQ(md,
            "# Pack de transmission — Atelier *Nord* <b>\n"
            "\n"
            "Destinataire : Développeur de maintenance (mainteneur)\n"
            "\n"
            "Ce fichier est lisible sans Orvane Lumeth. Les secrets n'y figurent pas.\n"
            "\n"
            "**Rappel** : Impossible de rappeler à distance une copie déjà donnée. La confidentialité s'organise "
            "avant l'export.\n"
            "\n"
            "## Inclus\n"
            "\n"
            "- Relancer la paie — reprise humaine Tested\n"
            "- Clore le mois — reprise non démontrée\n"
            "- Fiche de mission « Relancer la paie » v1\n"
            "- Acte de reprise n° 1 — Relancer la paie — Reprise réussie\n"
            "- Acte de reprise n° 2 — Relancer — Reprise réussie\n"
            "- Exercice Relancer la paie (abouti) — La mission a abouti, sans intervention du créateur.\n"
            "\n"
            "## Exclus\n"
            "\n"
            "- Jetons, mots de passe, clés privées\n"
            "- Compte GitHub personnel (secret hors bande)\n"
            "- Données clients (absentes de ce dossier de démo)\n"
            "- La base SQLite du dossier (reste sur la machine, non chiffrée dans cette version)\n"
            "- Toute note ressemblant à un secret (l'export est refusé tant qu'elle n'est pas retirée)\n"
            "\n"
            "## Secrets hors bande\n"
            "\n"
            "- Transfert éventuel d'un secret : procédure séparée, hors pack documentaire.\n"
            "\n"
            "## Actes de reprise\n"
            "\n"
            "# Acte 1\n"
            "\n"
            "_ok_\n"
            "\n"
            "---\n"
            "\n"
            "# Acte 2\n"
            "---\n"
            "\n"
            "\n"
            "## Fiches de mission\n"
            "\n"
            "# Fiche\n"
            "\n"
            "---\n"
            "\n"
            "## Qualité\n"
            "\n"
            "Une fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume. Déclaré n'est pas "
            "vérifié. Une personne n'est pas un score.\n");
}

TEST(TransmissionPackMarkdown, WithoutDocumentsTheSecretsRunIntoTheQualityHeading) {
  const Bundle b = ordinary_dossier("Atelier");
  const std::string md = render_transmission_pack_markdown(b, build_transmission_preview_at(b, {}, {}, kNow), {}, {});
  // The headings of acts and sheets bring their own empty line and the quality heading has none,
  // so without documents it directly follows the last item of the list.
  EXPECT_NE(md.find("hors pack documentaire.\n## Qualité\n\n"), std::string::npos);
  EXPECT_EQ(md.find("## Actes de reprise"), std::string::npos);
  EXPECT_EQ(md.find("## Fiches de mission"), std::string::npos);
  EXPECT_EQ(md.find('\r'), std::string::npos);

  // Only sheets: their heading follows the secrets list after one empty line.
  const std::vector<MissionSheet> sheets{sheet(1, "Relancer la paie", "# Fiche")};
  const std::string only_sheets =
      render_transmission_pack_markdown(b, build_transmission_preview_at(b, sheets, {}, kNow), sheets, {});
  EXPECT_NE(only_sheets.find("documentaire.\n\n## Fiches de mission\n\n# Fiche\n---\n\n## Qualité\n\n"),
            std::string::npos);
}

TEST(TransmissionPackMarkdown, DemoDossierMatchesItsGoldenFile) {
  const Bundle demo = build_demo_dossier();
  // Uses the demo's own date, so that the file does not change when its proofs grow old.
  const TransmissionPreview p = build_transmission_preview_at(demo, {}, {}, kDemoT0);
  const std::string md = render_transmission_pack_markdown(demo, p, {}, {});
  expect_golden(md, "demo_transmission_pack.md");
  // The pack the demo hands over must pass its own secret scan.
  EXPECT_EQ(scan_secret_lines(md), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// HTML

TEST(EscapeHtml, ReplacesTheFiveMarkupCharactersOnly) {
  // Each character of the input is replaced once: the ampersand in the result for "<" is not
  // escaped a second time.
  EXPECT_EQ(escape_html("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
  // An entity already in the text is treated as plain text, so its ampersand is escaped again.
  // Typographic quotes, accents and white space pass through.
  EXPECT_EQ(escape_html("&amp; déjà’ « » — \n\t"), "&amp;amp; déjà’ « » — \n\t");
  EXPECT_EQ(escape_html(""), "");
}

TEST(TransmissionPackHtml, DossierTextsCannotInjectMarkup) {
  // Contains all five characters that escape_html replaces, and is used below as organization
  // name, mission name, verifier's note, act and sheet.
  const std::string hostile = "<script>alert(\"x\")</script> & l'<b>";
  const std::string escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; l&#39;&lt;b&gt;";
  Bundle b = ordinary_dossier(hostile);
  b.capabilities[0].name = hostile;
  // A verifier's note reaches the page through the outcome summary.
  ExerciseOutcome failed = outcome(45, ExerciseRunState::Completed, false, 0);
  failed.verifier_findings.push_back({kT, std::nullopt, hostile});
  b.runs.push_back(run(45, 40, ExerciseRunState::Completed, failed));
  // Needed again because a mission was renamed and a run added after ordinary_dossier built the
  // indexes.
  rebuild_bundle_indexes(b);
  const std::vector<TakeoverAct> acts{act(7, hostile, "# Acte\n\n" + hostile + "\n")};
  const std::vector<MissionSheet> sheets{sheet(4, hostile, "# Fiche\n" + hostile)};
  const TransmissionPreview p = build_transmission_preview_at(b, sheets, acts, kNow);
  const std::string html = render_transmission_pack_html_at(b, p, sheets, acts, kNow);

  // Searches the whole page, so a single place that forgets to escape is enough to fail. The
  // page's own markup must therefore contain none of these three strings either.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("l'"), std::string::npos);
  EXPECT_NE(html.find("  <title>Dossier de continuité et de transmission — " + escaped + "</title>\n"),
            std::string::npos);
  EXPECT_NE(html.find("      <h1>" + escaped + "</h1>\n"), std::string::npos);
  EXPECT_NE(html.find("          <tr><td><strong>" + escaped + "</strong></td><td><span class=\"score\">"),
            std::string::npos);
  EXPECT_NE(html.find("        <ul><li>" + escaped + " — reprise humaine Tested</li>\n"), std::string::npos);
  EXPECT_NE(html.find("<li>Fiche de mission « " + escaped + " » v4</li>\n"), std::string::npos);
  EXPECT_NE(html.find("(non abouti / non un succès) — La mission n&#39;a pas abouti. " + escaped + "</li>\n"),
            std::string::npos);
  // The fixed texts of the preview are escaped like those of the dossier, as the apostrophes here
  // show.
  EXPECT_NE(html.find("<li>Toute note ressemblant à un secret (l&#39;export est refusé tant qu&#39;elle n&#39;est "
                      "pas retirée)</li>\n"),
            std::string::npos);
  // Acts come before sheets, as in the Markdown. Each document is shown as its escaped source
  // inside a pre element, not as rendered Markdown; the act keeps its final line feed and the
  // sheet gets none.
  EXPECT_NE(html.find("\n    <section class=\"card page-break\"><h2>Actes de reprise</h2><article class=\"doc-block\">"
                      "<h3>Acte n° 7 — " +
                      escaped + "</h3><pre># Acte\n\n" + escaped +
                      "\n</pre></article></section>\n"
                      "    <section class=\"card page-break\"><h2>Fiches de mission</h2><article class=\"doc-block\">"
                      "<h3>" +
                      escaped + " (v4)</h3><pre># Fiche\n" + escaped + "</pre></article></section>\n\n    <footer>\n"),
            std::string::npos);
}

TEST(TransmissionPackHtml, ScoreRowsAndBadges) {
  Bundle b = ordinary_dossier("Atelier");
  // A fresh Tested proof that no exercise produced: the mission's best proof
  // is Tested, yet its takeover is not demonstrated, and only that shows.
  Proof bench = b.proofs[0];
  bench.id = fixed_id(31);
  bench.subject_id = fixed_id(11);
  bench.exercise_id.reset();
  b.proofs.push_back(bench);
  rebuild_bundle_indexes(b);
  const std::string html =
      render_transmission_pack_html_at(b, build_transmission_preview_at(b, {}, {}, kNow), {}, {}, kNow);
  // Two rows, only the first indented, then an empty line before </tbody>.
  const std::string rows_start =
      "        <tbody>\n          <tr><td><strong>Relancer la paie</strong></td><td><span class=\"score\">";
  const auto at = html.find(rows_start);
  // Stops the test here, because the position is used below to cut out the rows and would be
  // meaningless if the text was not found.
  ASSERT_NE(at, std::string::npos);
  const auto end = html.find("        </tbody>\n", at);
  ASSERT_NE(end, std::string::npos);
  // Starts after the indentation of the first row and stops before the line of the closing tag, so
  // the text holds both rows and the empty line after them.
  const std::string rows = html.substr(at + std::string("        <tbody>\n          ").size(),
                                       end - at - std::string("        <tbody>\n          ").size());
  const auto first_feed = rows.find('\n');
  ASSERT_NE(first_feed, std::string::npos);
  EXPECT_TRUE(
      rows.substr(0, first_feed)
          .ends_with(" / 1000</span></td><td><span class=\"badge ok\">Reprise démontrée (Tested)</span></td></tr>"));
  // The second row begins right after the line feed, without indentation, and the text must end
  // with two line feeds.
  const std::string second = rows.substr(first_feed + 1);
  EXPECT_TRUE(second.starts_with("<tr><td><strong>Clore le mois</strong></td><td><span class=\"score\">")) << second;
  EXPECT_TRUE(second.ends_with(" / 1000</span></td><td><span class=\"badge warn\">Non démontrée</span></td></tr>\n\n"))
      << second;
  // The list of included lines agrees with the badge, since a takeover decides both.
  EXPECT_NE(html.find("<li>Clore le mois — reprise non démontrée</li>\n"), std::string::npos);
}

TEST(TransmissionPackHtml, EmptyDossierShowsTheNoMissionRowAndNoDocumentSection) {
  Bundle b;
  b.organization.id = to_organization_id(fixed_id(500));
  b.organization.name = "Vide";
  rebuild_bundle_indexes(b);
  const std::string html =
      render_transmission_pack_html_at(b, build_transmission_preview_at(b, {}, {}, kNow), {}, {}, kNow);
  // The row spans the three columns of the table, so its layout holds without any mission.
  EXPECT_NE(html.find("        <tbody>\n"
                      "          <tr><td colspan=\"3\" class=\"muted\">Aucune mission sélectionnée dans ce "
                      "dossier.</td></tr>\n"
                      "\n"
                      "        </tbody>\n"),
            std::string::npos);
  EXPECT_NE(html.find("        <h2>Inclus dans ce dossier</h2>\n        <ul></ul>\n"), std::string::npos);
  // The two lines of four spaces are where the sections for acts and sheets would stand, and the
  // footer is empty as well.
  EXPECT_NE(html.find("    </div>\n\n    \n    \n\n    <footer>\n      \n    </footer>\n  </div>\n</body>\n</html>\n"),
            std::string::npos);
  // The closing quote makes the search match the class attribute of a section, and not a style
  // rule that merely names page-break.
  EXPECT_EQ(html.find("page-break\""), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find('\r'), std::string::npos);
}

TEST(TransmissionPackHtml, DemoDossierMatchesItsGoldenFile) {
  const Bundle demo = build_demo_dossier();
  const TransmissionPreview p = build_transmission_preview_at(demo, {}, {}, kDemoT0);
  // The preview and the page receive the same instant. With two different ones, a proof could
  // lapse in between, and the list and the badges would disagree.
  expect_golden(render_transmission_pack_html_at(demo, p, {}, {}, kDemoT0), "demo_transmission_pack.html");
}

}  // namespace
}  // namespace lumeth::core
