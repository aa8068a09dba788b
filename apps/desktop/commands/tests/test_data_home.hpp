#pragma once

// Every test of this program works in a data folder of its own: a temporary
// folder set as XDG_DATA_HOME before the first test and removed after the
// last, so no test ever touches the user's dossiers.

#include <filesystem>

namespace lumeth::desktop::testing_support {

// The data folder of the run (XDG_DATA_HOME).
const std::filesystem::path& data_home();

}  // namespace lumeth::desktop::testing_support
