// The transmission pack's preview: who it is for, one line per mission on
// the dashboard, mission sheet, takeover act and exercise run, and the fixed
// texts on what it leaves out. Missions and runs are looked up through one
// index of the dossier for the whole preview, so that a dossier twice as big
// costs about twice as long.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/core/pack.hpp"
#include "lumeth/core/reprise_score.hpp"

namespace lumeth::core {

namespace {

// A run counts as a takeover that came through when it completed with a
// succeeded mission and no interruption; only a human takeover counts, though
// a run whose contract is gone gets the benefit of the doubt.
bool run_came_through(const ExerciseRun& run, const ExerciseContract* contract) {
  if (run.state != ExerciseRunState::Completed || !run.outcome) return false;
  const ExerciseOutcome& outcome = *run.outcome;
  if (!outcome.succeeded_mission || outcome.interruptions != 0 ||
      outcome.run_state == ExerciseRunState::Interrupted) {
    return false;
  }
  return contract == nullptr || contract->kind == ExerciseKind::HumanTakeover;
}

std::string run_line(const ScoreLookup& lookup, const ExerciseRun& run) {
  const ExerciseContract* contract = lookup.contract(run.contract_id);
  const Capability* mission = contract ? lookup.capability(contract->capability_id) : nullptr;
  std::string line = "Exercice ";
  line += mission ? mission->name : std::string("mission");
  line += run_came_through(run, contract) ? " (abouti) — " : " (non abouti / non un succès) — ";
  if (run.outcome) line += summarize_outcome(*run.outcome);
  else line += run_state_label(run.state);
  return line;
}

}  // namespace

namespace {

TransmissionPreview build_preview(const Bundle& bundle, const std::vector<MissionSheet>& sheets,
                                  const std::vector<TakeoverAct>& acts,
                                  const std::optional<std::int64_t>& fixed_now) {
  TransmissionPreview preview;
  preview.recipient_kind = "mainteneur";
  preview.recipient_label = "Développeur de maintenance";
  preview.excluded = {
      "Jetons, mots de passe, clés privées",
      "Compte GitHub personnel (secret hors bande)",
      "Données clients (absentes de ce dossier de démo)",
      "La base SQLite du dossier (reste sur la machine, non chiffrée dans cette version)",
      "Toute note ressemblant à un secret (l'export est refusé tant qu'elle n'est pas retirée)",
  };
  preview.secrets_out_of_band = {"Transfert éventuel d'un secret : procédure séparée, hors pack documentaire."};
  preview.recall_warning =
      "Impossible de rappeler à distance une copie déjà donnée. La confidentialité s'organise avant l'export.";
  preview.readable_without_lumeth = true;
  preview.export_available = true;

  // One index of the dossier serves every mission and every run.
  const ScoreLookup lookup(bundle);
  for (const auto& mission : bundle.capabilities) {
    if (!mission.selected_for_dashboard) continue;
    // The clock is read anew for each mission.
    const std::int64_t now = fixed_now ? *fixed_now : now_secs();
    const bool taken = assess_mission_proofs(lookup, mission.id, now).taken;
    preview.included.push_back(mission.name + (taken ? " — reprise humaine Tested" : " — reprise non démontrée"));
  }
  for (const auto& sheet : sheets) {
    preview.included.push_back("Fiche de mission « " + sheet.title + " » v" + std::to_string(sheet.version));
  }
  for (const auto& act : acts) {
    preview.included.push_back("Acte de reprise n° " + std::to_string(act.number) + " — " + act.mission_name +
                               " — " + act.verdict);
  }
  for (const auto& run : bundle.runs) preview.included.push_back(run_line(lookup, run));
  return preview;
}

}  // namespace

TransmissionPreview build_transmission_preview(const Bundle& bundle, const std::vector<MissionSheet>& sheets,
                                               const std::vector<TakeoverAct>& acts) {
  return build_preview(bundle, sheets, acts, std::nullopt);
}

TransmissionPreview build_transmission_preview_at(const Bundle& bundle, const std::vector<MissionSheet>& sheets,
                                                  const std::vector<TakeoverAct>& acts, std::int64_t now) {
  return build_preview(bundle, sheets, acts, now);
}

namespace {
const std::array<Field<TransmissionPreview>, 8> kPreviewFields{{
    field<&TransmissionPreview::recipient_kind>("recipient_kind"),
    field<&TransmissionPreview::recipient_label>("recipient_label"),
    field<&TransmissionPreview::included>("included"),
    field<&TransmissionPreview::excluded>("excluded"),
    field<&TransmissionPreview::secrets_out_of_band>("secrets_out_of_band"),
    field<&TransmissionPreview::recall_warning>("recall_warning"),
    field<&TransmissionPreview::readable_without_lumeth>("readable_without_lumeth"),
    field<&TransmissionPreview::export_available>("export_available"),
}};
}  // namespace

void JsonCodec<TransmissionPreview>::write(JsonWriter& w, const TransmissionPreview& v) {
  write_record(w, v, kPreviewFields);
}

std::string write_transmission_preview_json(const TransmissionPreview& preview) { return write_json(preview); }

}  // namespace lumeth::core
