#pragma once

// Mission sheets (numbered versions per mission) and takeover acts (numbered
// across the dossier, one per run) in a dossier. Each operation is one
// statement outside any explicit transaction, with no audit event.

#include <cstdint>
#include <optional>
#include <vector>

#include "lumeth/core/exercise.hpp"
#include "lumeth/core/ids.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// The mission's highest stored version plus one; 1 for its first sheet.
StorageResult<std::uint32_t> next_sheet_version(const DossierHandle& handle, const core::Id& capability_id);
// A plain insert: a stored (mission, version) pair is refused by the database.
StorageResult<void> insert_mission_sheet(const DossierHandle& handle, const core::MissionSheet& sheet);
// Sheets read back carry no document names, no state label and succeeded false.
StorageResult<std::optional<core::MissionSheet>> latest_mission_sheet(const DossierHandle& handle,
                                                                      const core::Id& capability_id);
// By mission id, then version.
StorageResult<std::vector<core::MissionSheet>> all_mission_sheets(const DossierHandle& handle);

// The dossier's highest act number plus one; 1 for the first act.
StorageResult<std::uint32_t> next_act_number(const DossierHandle& handle);
// Replaces a stored act of the same run (or id).
StorageResult<void> insert_takeover_act(const DossierHandle& handle, const core::TakeoverAct& act);
StorageResult<std::optional<core::TakeoverAct>> latest_takeover_act(const DossierHandle& handle,
                                                                    const core::Id& capability_id);
// By number.
StorageResult<std::vector<core::TakeoverAct>> all_takeover_acts(const DossierHandle& handle);

}  // namespace lumeth::storage
