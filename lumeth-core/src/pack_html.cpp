/*
 * Renders a transmission dossier as one HTML page with its styles inline, so it can be read
 * without any other file. render_page appends the page from top to bottom to a single string, and
 * the helpers above it add the repeated parts at the position they are called from. Texts taken
 * from records pass through escape_html on the way in, while numbers and the fixed French wording
 * are written directly. The two public functions differ only in the time at which the overview is
 * built.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/overview.hpp"
#include "lumeth/core/pack.hpp"

namespace lumeth::core {

namespace {

// One rule per line; the print rules sit in their own block.
constexpr std::string_view kStyleRules =
    "    :root{--ink:#16243f;--muted:#526179;--gold:#b8860b;--bg:#f8fafc;--line:#e2e8f0;--ok:#0e9f6e;"
    "--warn:#b45309;}\n"
    "    *{box-sizing:border-box;margin:0;padding:0;}\n"
    "    body{font-family:Inter,system-ui,-apple-system,Segoe UI,Roboto,sans-serif;background:var(--bg);"
    "color:var(--ink);line-height:1.6;padding:32px 20px;}\n"
    "    .wrap{max-width:920px;margin:0 auto;}\n"
    "    header.head{background:#16243f;color:#fff;border-radius:14px;padding:28px 30px;margin-bottom:22px;"
    "border-bottom:4px solid var(--gold);}\n"
    "    header.head .kicker{font-size:11px;letter-spacing:.1em;text-transform:uppercase;color:#f3d26b;"
    "font-weight:700;margin-bottom:6px;}\n"
    "    header.head h1{font-size:1.75rem;line-height:1.2;margin-bottom:8px;}\n"
    "    header.head p{color:#cbd5e1;font-size:.92rem;}\n"
    "    .warn-box{background:#fffbeb;border:1px solid #fcd34d;border-left:4px solid var(--gold);"
    "border-radius:10px;padding:13px 16px;font-size:.88rem;color:#78350f;margin-bottom:20px;}\n"
    "    .card{background:#fff;border:1px solid var(--line);border-radius:12px;padding:22px 24px;"
    "margin-bottom:18px;}\n"
    "    h2{font-size:1.15rem;color:var(--ink);margin-bottom:12px;padding-bottom:6px;"
    "border-bottom:1px solid var(--line);}\n"
    "    h3{font-size:1rem;color:var(--ink);margin:14px 0 8px;}\n"
    "    table{width:100%;border-collapse:collapse;font-size:.9rem;}\n"
    "    th,td{text-align:left;padding:10px 12px;border-bottom:1px solid var(--line);}\n"
    "    th{font-size:.78rem;text-transform:uppercase;letter-spacing:.06em;color:var(--muted);"
    "background:#f8fafc;}\n"
    "    .score{font-weight:800;color:var(--ink);}\n"
    "    .badge{display:inline-block;padding:3px 9px;border-radius:999px;font-size:.78rem;font-weight:700;}\n"
    "    .badge.ok{background:#ecfdf5;color:var(--ok);}\n"
    "    .badge.warn{background:#fffbeb;color:var(--warn);}\n"
    "    ul{margin-left:20px;font-size:.9rem;color:#334155;}\n"
    "    li{margin-bottom:5px;}\n"
    "    .cols{display:grid;grid-template-columns:1fr 1fr;gap:18px;}\n"
    "    .doc-block{margin-top:14px;padding-top:12px;border-top:1px solid var(--line);}\n"
    "    .doc-block:first-of-type{border-top:none;margin-top:0;padding-top:0;}\n"
    "    pre{white-space:pre-wrap;font-family:ui-monospace,SFMono-Regular,Consolas,monospace;font-size:.82rem;"
    "background:#f8fafc;border:1px solid var(--line);border-radius:8px;padding:14px;color:#1e293b;}\n"
    "    .muted{color:var(--muted);}\n"
    "    footer{text-align:center;color:var(--muted);font-size:.8rem;margin-top:24px;}\n"
    "    @media print{\n"
    "      body{background:#fff;padding:0;}\n"
    "      .card,.warn-box{break-inside:avoid;}\n"
    "      .page-break{page-break-before:always;}\n"
    "    }\n"
    "    @media (max-width:700px){.cols{grid-template-columns:1fr;}}\n";

// Writes only the items, and the caller supplies the surrounding list. An empty vector leaves that
// list empty. Each text is escaped here, so callers must pass it raw, or an ampersand would be
// escaped twice.
void append_items(std::string& out, const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    out += "<li>";
    out += escape_html(text);
    out += "</li>\n";
  }
}

void append_score_rows(std::string& out, const Overview& overview) {
  // The table keeps one explanatory row when no mission is selected. Its colspan of 3 matches the
  // three headings in render_page and has to follow them if a column is added.
  if (overview.capabilities.empty()) {
    out += "<tr><td colspan=\"3\" class=\"muted\">Aucune mission sélectionnée dans ce dossier.</td></tr>\n";
    return;
  }
  for (const auto& row : overview.capabilities) {
    out += "<tr><td><strong>";
    out += escape_html(row.name);
    out += "</strong></td><td><span class=\"score\">";
    // The maximum is literal text here and in the section heading of render_page, so a change of
    // scale has to reach both places as well as the overview.
    out += std::to_string(row.reprise_score);
    out += " / 1000</span></td><td><span class=\"badge ";
    // Each literal finishes the class attribute opened just before, then closes the tag and gives
    // the text. This keeps colour and wording together: a mission taken over gets "badge ok", any
    // other "badge warn".
    out += row.taken_over ? "ok\">Reprise démontrée (Tested)" : "warn\">Non démontrée";
    out += "</span></td></tr>\n";
  }
}

void append_acts_section(std::string& out, const std::vector<TakeoverAct>& acts) {
  // Nothing is written for an empty list, so the printed page gets neither a bare heading nor a
  // page break for it.
  if (acts.empty()) return;
  // The page-break class takes effect only in the print rules, where it starts the section on a
  // new page. On screen the section looks like any other card.
  out += "<section class=\"card page-break\"><h2>Actes de reprise</h2>";
  for (const auto& act : acts) {
    out += "<article class=\"doc-block\"><h3>Acte n° ";
    out += std::to_string(act.number);
    out += " — ";
    out += escape_html(act.mission_name);
    out += "</h3><pre>";
    // The Markdown is not converted: it is shown as escaped source. The pre-wrap style keeps its
    // line breaks and still wraps long lines to the width of the card.
    out += escape_html(act.markdown);
    out += "</pre></article>";
  }
  out += "</section>";
}

// Follows the same pattern as the acts, including the silence on an empty list. The version goes
// into the heading beside the title, so version 3 reads "(v3)".
void append_sheets_section(std::string& out, const std::vector<MissionSheet>& sheets) {
  if (sheets.empty()) return;
  out += "<section class=\"card page-break\"><h2>Fiches de mission</h2>";
  for (const auto& sheet : sheets) {
    out += "<article class=\"doc-block\"><h3>";
    out += escape_html(sheet.title);
    out += " (v";
    out += std::to_string(sheet.version);
    out += ")</h3><pre>";
    out += escape_html(sheet.markdown);
    out += "</pre></article>";
  }
  out += "</section>";
}

}  // namespace

namespace {

// The overview is passed in ready made, so nothing here reads the clock. Each tag opened in one
// line is closed further down by another, so moving a block means moving its closing line too.
std::string render_page(const Bundle& bundle, const Overview& overview, const TransmissionPreview& preview,
                        const std::vector<MissionSheet>& sheets, const std::vector<TakeoverAct>& acts) {
  // Escaped once for its two uses, in the title and the main heading. Browsers decode character
  // references in both, so a name containing an ampersand shows correctly in each.
  const std::string organization = escape_html(bundle.organization.name);

  std::string out;
  out += "<!doctype html>\n";
  out += "<html lang=\"fr\">\n";
  out += "<head>\n";
  out += "  <meta charset=\"utf-8\">\n";
  out += "  <meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  out += "  <title>Dossier de continuité et de transmission — " + organization + "</title>\n";
  out += "  <style>\n";
  // Inserted without escaping, because a style element is read as raw text and an escaped quote or
  // angle bracket would reach the CSS unchanged. The rules load no font, so the listed families
  // depend on what the reader's system has.
  out += kStyleRules;
  out += "  </style>\n";
  out += "</head>\n";
  out += "<body>\n";
  out += "  <div class=\"wrap\">\n";
  out += "    <header class=\"head\">\n";
  out += "      <div class=\"kicker\">Orvane Lumeth · Dossier de continuité &amp; de transmission</div>\n";
  out += "      <h1>" + organization + "</h1>\n";
  out += "      <p>Destinataire : <strong>" + escape_html(preview.recipient_label) + "</strong> (" +
         escape_html(preview.recipient_kind) +
         ") · Fichier autonome lisible sans logiciel, imprimable en PDF · Aucun secret inclus.</p>\n";
  out += "    </header>\n";
  out += "\n";
  out += "    <div class=\"warn-box\">\n";
  out += "      <strong>Rappel de confidentialité :</strong> " + escape_html(preview.recall_warning) + "\n";
  out += "    </div>\n";
  out += "\n";
  out += "    <section class=\"card\">\n";
  out += "      <h2>Synthèse des missions critiques (score de reprise sur 1000)</h2>\n";
  out += "      <p class=\"muted\" style=\"font-size:.86rem;margin-bottom:12px;\">La mission est notée, jamais la "
         "personne. Déclaré n’est pas vérifié.</p>\n";
  out += "      <table>\n";
  out += "        <thead><tr><th>Mission</th><th>Score de reprise</th><th>Statut de preuve</th></tr></thead>\n";
  out += "        <tbody>\n";
  out += "          ";
  // The call stands inside the table body because the helper writes complete rows and nothing
  // around them.
  append_score_rows(out, overview);
  out += "\n";
  out += "        </tbody>\n";
  out += "      </table>\n";
  out += "    </section>\n";
  out += "\n";
  // The two cards inside this grid sit side by side, and fall into one column on screens up to 700
  // pixels wide.
  out += "    <div class=\"cols\">\n";
  out += "      <section class=\"card\">\n";
  out += "        <h2>Inclus dans ce dossier</h2>\n";
  out += "        <ul>";
  append_items(out, preview.included);
  out += "</ul>\n";
  out += "      </section>\n";
  out += "      <section class=\"card\">\n";
  out += "        <h2>Exclus &amp; secrets hors bande</h2>\n";
  out += "        <ul>";
  append_items(out, preview.excluded);
  out += "</ul>\n";
  out += "        <h3>Secrets hors bande</h3>\n";
  out += "        <ul>";
  // Shows the descriptions the preview provides, in their given order, like the two lists before
  // it.
  append_items(out, preview.secrets_out_of_band);
  out += "</ul>\n";
  out += "      </section>\n";
  out += "    </div>\n";
  out += "\n";
  out += "    ";
  // Acts come before mission sheets. When either list is empty, only the indentation and line
  // break around its call remain.
  append_acts_section(out, acts);
  out += "\n";
  out += "    ";
  append_sheets_section(out, sheets);
  out += "\n";
  out += "\n";
  out += "    <footer>\n";
  out += "      \n";
  out += "    </footer>\n";
  out += "  </div>\n";
  out += "</body>\n";
  out += "</html>\n";
  return out;
}

}  // namespace

// Uses the current time, so the same bundle can give a different page later, once a proof has
// become too old.
std::string render_transmission_pack_html(const Bundle& bundle, const TransmissionPreview& preview,
                                          const std::vector<MissionSheet>& sheets,
                                          const std::vector<TakeoverAct>& acts) {
  return render_page(bundle, build_overview(bundle), preview, sheets, acts);
}

// Judges the age of proofs against the caller's time instead of the clock. This lets a page be
// rendered for a chosen moment, or match an overview built with the same value.
std::string render_transmission_pack_html_at(const Bundle& bundle, const TransmissionPreview& preview,
                                             const std::vector<MissionSheet>& sheets,
                                             const std::vector<TakeoverAct>& acts, std::int64_t now) {
  return render_page(bundle, build_overview_at(bundle, now), preview, sheets, acts);
}

}  // namespace lumeth::core
