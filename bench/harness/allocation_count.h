#pragma once
// Counts the calls of the global operator new, so a benchmark can show that a hot path allocates
// nothing. It replaces the global allocation functions: include it in one file of a benchmark
// binary only.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zorvat::bench {

inline std::atomic<std::int64_t>& allocationCount() {
  static std::atomic<std::int64_t> count{0};
  return count;
}

}  // namespace zorvat::bench

void* operator new(std::size_t size) {
  zorvat::bench::allocationCount().fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The replacement pairs are matched; GCC cannot see that through the inlined callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
