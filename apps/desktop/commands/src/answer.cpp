// The refusal of a command whose body waits for the open-dossier session and
// the dossier storage. Every body that needs them answers it, so the whole
// command table is reachable and each body's argument reading and checks
// made before the session can already be exercised.

#include "answer.hpp"

namespace lumeth::desktop {

Answer not_yet_available(std::string_view command) {
  return std::unexpected("commande pas encore disponible : " + std::string(command));
}

}  // namespace lumeth::desktop
