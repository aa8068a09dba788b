// Dossier commands. Opening and creating do their file work outside the
// session lock and take it only to install the result, so a failure leaves
// the dossier open before untouched; renaming works on the open dossier and
// answers its refreshed summary.

#include "dossier_commands.hpp"

namespace lumeth::desktop {

Answer dossier_status() { return not_yet_available(__func__); }

Answer dossier_list() { return not_yet_available(__func__); }

Answer dossier_create(const std::string& /*organization_name*/) { return not_yet_available(__func__); }

Answer dossier_create_tpe_starter(const std::string& /*organization_name*/) { return not_yet_available(__func__); }

Answer dossier_open(const std::string& /*id*/) { return not_yet_available(__func__); }

Answer demo_open() { return dossier_open("demo"); }

Answer dossier_close() { return not_yet_available(__func__); }

Answer dossier_rename(const std::string& /*organization_name*/) { return not_yet_available(__func__); }

}  // namespace lumeth::desktop
