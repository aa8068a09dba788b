#pragma once

// The bodies of the exercise commands: start (or find running) an exercise
// of a mission, list them, signal, complete, interrupt, resume and retry.
// Texts given for the journal (situation, note, verifier's note, reason) go
// to the exercise as received, neither trimmed nor given a default.

#include <string>

#include "answer.hpp"

namespace lumeth::desktop {

Answer exercise_draft_start(const std::string& capability_id);
Answer exercise_list();
Answer exercise_resume(const std::string& run_id);
Answer exercise_retry(const std::string& run_id, const std::string& situation);
Answer exercise_signal(const std::string& run_id, const std::string& kind, const std::string& note);
Answer exercise_complete(const std::string& run_id, bool succeeded, const std::string& verifier_note);
Answer exercise_interrupt(const std::string& run_id, const std::string& reason);

}  // namespace lumeth::desktop
