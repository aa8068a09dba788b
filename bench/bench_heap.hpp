#pragma once

// Heap use of the benchmarks: the program's operator new and delete count
// the bytes in use, so that a benchmark can report the peak it reached.

#include <cstddef>

namespace lumeth::bench {

// Bytes allocated through operator new and not yet freed.
std::size_t heap_in_use();
// Starts a new peak from the bytes in use now.
void heap_reset_peak();
// The most bytes in use since the last reset.
std::size_t heap_peak();

}  // namespace lumeth::bench
