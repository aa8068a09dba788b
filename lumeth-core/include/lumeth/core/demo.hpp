#pragma once

// The demo dossier of the fictional workshop "Atelier Corlis", built in
// memory with fixed ids and times.

#include <cstdint>

#include "lumeth/core/bundle.hpp"
#include "lumeth/core/ids.hpp"

namespace lumeth::core {

// The fixed times of the demo: the dossier's creation, and the start and end
// of its takeover exercise.
inline constexpr std::int64_t kDemoT0 = 1789257600;
inline constexpr std::int64_t kDemoT1 = 1789167600;
inline constexpr std::int64_t kDemoT2 = 1789171200;

// The demo dossier, its indexes built. Reads neither the clock nor the random
// source: every call gives the same dossier.
Bundle build_demo_dossier();

}  // namespace lumeth::core
