/*
 * Each call samples afresh: CPU time from the target process's own clock, memory from its /proc
 * status text.
 */
#include "bench/suite/process_figures.hpp"

#include <time.h>

#include <chrono>
#include <sstream>

namespace vell::bench {

double MsSince(e2e::Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(e2e::Clock::now() - start).count();
}

long long ProcessCpuNs(pid_t pid) {
  clockid_t clock{};
  timespec now{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0) return -1;
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long StatusKb(pid_t pid, const std::string& field) {
  std::istringstream status(e2e::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // The colon stops a longer field name from matching; stoll skips the padding and stops before
    // the unit, so "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace vell::bench
