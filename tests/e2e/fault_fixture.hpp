// The fault program of the window tests (vell-fault-program): where it is, and what it says.
#pragma once

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/x_session.hpp"

namespace vell::e2e {

// The vell-fault-program of this build, or $VELL_FAULT_BIN (e.g. a sanitizer build's).
inline std::string faultProgramPath() {
  const char* path = std::getenv("VELL_FAULT_BIN");
  return path != nullptr ? path : VELL_FAULT_PROGRAM;
}

// The first line written to the file at `path`, once there is one; "" when none comes within
// `timeout`.
inline std::string WaitForLine(const std::string& path, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::string text = ReadFile(path);
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) return text.substr(0, end);
    if (Clock::now() >= deadline) return "";
    std::this_thread::sleep_for(milliseconds(10));
  }
}

}  // namespace vell::e2e
