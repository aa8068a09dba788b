// Counting replacements of the global operator new and delete. Each block
// carries its size in a header of its own, so that counting costs no call
// into the allocator.

#include "bench_heap.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Keeps the blocks aligned as operator new must.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Sum of the sizes asked for, headers left out. Relaxed order is enough here and below, as no
// other data is published through the counters.
std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};

// Returns an address `kHeader` bytes into the malloc block, so only `counted_free` can release it.
// With a 16-byte header, a request for 100 bytes takes 116 from malloc and counts 100.
void* counted_alloc(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = in_use.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so a higher peak from another thread is kept: with `now` 300
  // and `seen` 200, a concurrent 350 ends the loop.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void counted_free(void* p) noexcept {
  // Deleting null is legal, and null has no header to step back to.
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  // The size must be read before `free` releases the header holding it.
  in_use.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

namespace lumeth::bench {

std::size_t heap_in_use() { return in_use.load(std::memory_order_relaxed); }
void heap_reset_peak() { peak.store(in_use.load(std::memory_order_relaxed), std::memory_order_relaxed); }
std::size_t heap_peak() { return peak.load(std::memory_order_relaxed); }

}  // namespace lumeth::bench

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would terminate the program.
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
// The size passed in is ignored, since the header already holds it.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
