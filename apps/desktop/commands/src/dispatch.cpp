// The command table. No command is known yet.

#include "lumeth/desktop/dispatch.hpp"

namespace lumeth::desktop {

std::expected<std::string, std::string> route(std::string_view name, std::string_view /*args_json*/) {
  return std::unexpected("Command " + std::string(name) + " not found");
}

}  // namespace lumeth::desktop
