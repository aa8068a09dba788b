// The Markdown transmission pack: the preview, every takeover act and
// mission sheet as stored, and a closing reminder. Nothing is escaped or
// trimmed, but the texts come from stored records that no JSON reader has
// checked, so each inserted text is made well-formed UTF-8 (a stray byte
// becomes U+FFFD) and the file is always valid UTF-8.

#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/pack.hpp"
#include "lumeth/core/text.hpp"

namespace lumeth::core {

namespace {

void append_list(std::string& out, const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    out += "- ";
    append_valid_utf8(out, text);
    out += '\n';
  }
}

// Each stored document as it stands, then a rule of three hyphens on a line
// of its own and an empty line.
template <class Doc>
void append_documents(std::string& out, std::string_view heading, const std::vector<Doc>& docs) {
  if (docs.empty()) return;
  out += "\n## ";
  out += heading;
  out += "\n\n";
  for (const auto& doc : docs) {
    append_valid_utf8(out, doc.markdown);
    out += "\n---\n\n";
  }
}

}  // namespace

std::string render_transmission_pack_markdown(const Bundle& bundle, const TransmissionPreview& preview,
                                              const std::vector<MissionSheet>& sheets,
                                              const std::vector<TakeoverAct>& acts) {
  std::string out;
  out += "# Pack de transmission — ";
  append_valid_utf8(out, bundle.organization.name);
  out += "\n\n";
  out += "Destinataire : ";
  append_valid_utf8(out, preview.recipient_label);
  out += " (";
  append_valid_utf8(out, preview.recipient_kind);
  out += ")\n\n";
  out += "Ce fichier est lisible sans Orvane Lumeth. Les secrets n'y figurent pas.\n\n";
  out += "**Rappel** : ";
  append_valid_utf8(out, preview.recall_warning);
  out += "\n\n";
  out += "## Inclus\n\n";
  append_list(out, preview.included);
  out += "\n## Exclus\n\n";
  append_list(out, preview.excluded);
  out += "\n## Secrets hors bande\n\n";
  append_list(out, preview.secrets_out_of_band);
  append_documents(out, "Actes de reprise", acts);
  append_documents(out, "Fiches de mission", sheets);
  out += "## Qualité\n\n";
  out += "Une fiche se juge à l'utilité dans une nouvelle tentative, pas à son volume. Déclaré n'est pas vérifié. "
         "Une personne n'est pas un score.\n";
  return out;
}

}  // namespace lumeth::core
