// Counts every operator new in the test binary, so a test can show that a code path
// allocates nothing. The replacement lives in its own file, out of the compiler's sight.
#pragma once

namespace vell::toolkit::text::test {

long Allocations();

}  // namespace vell::toolkit::text::test
