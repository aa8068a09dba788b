#pragma once

// Proofs in a dossier: a proof is kept as an element (kind "proof", named
// "preuve:{Status}") with its mirror row, and recorded in the audit chain as
// "proof_{status}", all in one transaction. The user declares the statuses
// declared, observed and reviewed; a tested proof comes only from a
// successful takeover exercise and is stored by the exercise completion.

#include <string_view>

#include "lumeth/core/ids.hpp"
#include "lumeth/core/types.hpp"
#include "lumeth/storage/database.hpp"
#include "lumeth/storage/error.hpp"

namespace lumeth::storage {

// Stores the proof whole (insert or replace) and appends its audit event;
// rolled back on any failure.
StorageResult<void> save_proof(const DossierHandle& handle, const core::Proof& proof);

// A new proof of the subject, declared now by the user. The status is
// trimmed and must be exactly "declared", "observed" or "reviewed"; the note,
// trimmed, becomes the protocol (none when blank). Refusals: "une preuve
// « testé » ne se déclare pas : elle ne vient que d'un exercice réussi",
// "statut de preuve inconnu : {status} (attendu declared, observed ou
// reviewed)", "une preuve ne porte pas sur une preuve", "sujet de la preuve
// introuvable : {id}".
StorageResult<core::Proof> declare_proof(const DossierHandle& handle, const core::Id& subject_id,
                                         std::string_view status, std::string_view note);

}  // namespace lumeth::storage
