#pragma once

// The bodies of the dossier commands: status, list, creation (empty or from
// the small-business starter), opening (the demo by its id "demo"),
// closing and renaming. They are the only bodies that put a dossier into the
// session or take it out.

#include <string>

#include "answer.hpp"

namespace lumeth::desktop {

Answer dossier_status();
Answer dossier_list();
Answer dossier_create(const std::string& organization_name);
Answer dossier_create_tpe_starter(const std::string& organization_name);
// `id`: a dossier's folder name or "demo", trimmed here.
Answer dossier_open(const std::string& id);
Answer demo_open();
Answer dossier_close();
Answer dossier_rename(const std::string& organization_name);

}  // namespace lumeth::desktop
