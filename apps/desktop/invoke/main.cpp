// lumeth-invoke: the command layer without a window, for tests and scripts.
//
// Reads JSON Lines on standard input, one call a line (see invoke_line.hpp),
// and prints one line for each. Blank lines are skipped. The whole run is one
// process, so one session: a dossier opened on one line stays open for the
// next, and is closed when the input ends (its journal folded into the file,
// its hold released). The data folder is found as the application finds it.

#include <iostream>
#include <string>

#include "invoke_line.hpp"
#include "lumeth/desktop/dispatch.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (const auto answer = lumeth::desktop::answer_invoke_line(line)) std::cout << *answer << std::endl;
  }
  lumeth::desktop::close_program_session();
  return 0;
}
