// Global operator new/delete that count allocations (see allocation_counter_test.hpp).
#include "internal/toolkit/text/allocation_counter_test.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Replaces the global allocation operators with malloc and free and counts each request, failed
// ones included, in an atomic shared by all threads.
std::atomic<long> allocations{0};
}

namespace vell::toolkit::text::test {
long Allocations() { return allocations.load(); }
}  // namespace vell::toolkit::text::test

void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would look like failure.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
