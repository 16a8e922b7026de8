// Figures of a running process read from outside, shared by the benchmark programs.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/e2e/x_session.hpp"

namespace vell::bench {

// Milliseconds from `start` to now.
double MsSince(e2e::Clock::time_point start);
// CPU time of a whole process (all its threads), in nanoseconds; -1 when it cannot be read.
long long ProcessCpuNs(pid_t pid);
// A "kB" field of /proc/PID/status (VmRSS, VmHWM); -1 when it is not there.
long long StatusKb(pid_t pid, const std::string& field);

}  // namespace vell::bench
