#pragma once

// Everything the storage library offers, for callers that want it all.

#include "lumeth/storage/audit.hpp"
#include "lumeth/storage/connection.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/dossiers.hpp"
#include "lumeth/storage/edit.hpp"
#include "lumeth/storage/edit_checks.hpp"
#include "lumeth/storage/edit_groups.hpp"
#include "lumeth/storage/edit_input.hpp"
#include "lumeth/storage/error.hpp"
#include "lumeth/storage/exercises.hpp"
#include "lumeth/storage/exports.hpp"
#include "lumeth/storage/load.hpp"
#include "lumeth/storage/paths.hpp"
#include "lumeth/storage/proofs.hpp"
#include "lumeth/storage/rows.hpp"
#include "lumeth/storage/sheets_and_acts.hpp"
#include "lumeth/storage/summary.hpp"
#include "lumeth/storage/whole_dossier.hpp"
