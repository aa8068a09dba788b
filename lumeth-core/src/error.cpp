/*
 * Builds the French message for a core error from its kind, adding the error's own text where the
 * case uses it.
 */
#include "lumeth/core/error.hpp"

namespace lumeth::core {

std::string format_core_error(const CoreError& error) {
  switch (error.kind) {
    case CoreError::Kind::InvalidId:
      return "identifiant ULID invalide (26 caractères attendus) : " + error.text;
    case CoreError::Kind::AiMayNotJudgeSuccess:
      return "l'IA ne peut pas juger le succès d'un exercice";
    case CoreError::Kind::InvalidAuthorization:
      return "autorisation invalide : " + error.text;
    // Only this case reads `to`: text "A" and to "B" give "(A → B)".
    case CoreError::Kind::IllegalTransition:
      return "transition d'état interdite (" + error.text + " \u2192 " + error.to + ")";
    case CoreError::Kind::Msg:
      return error.text;
  }
  // Reached when kind matches no case above.
  return error.text;
}

}  // namespace lumeth::core
