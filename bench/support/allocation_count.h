#pragma once
// Counts every operator new of the benchmark's process, so a benchmark can show that its hot path
// allocates nothing. Include it in exactly one file of a benchmark executable: it replaces the
// global operator new and delete.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zorvat::bench {
inline std::atomic<std::int64_t> allocationCount{0};
}  // namespace zorvat::bench

void* operator new(std::size_t size) {
  zorvat::bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
// The replacement pair is matched; GCC cannot see that through the inlined callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
