// The marks of shipped programs: nothing. Weak, so that a recorder linked into a benchmark
// build takes its place.
#include "internal/toolkit/marks/marks.hpp"

namespace vell::toolkit::marks {

__attribute__((weak)) void Mark(const char* /*phase*/) {}

}  // namespace vell::toolkit::marks
