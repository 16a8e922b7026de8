// Tasks that never return: detached threads with a stack of a given size. A thread that cannot
// be started (too many processes under `ulimit -u`, no address space left under `ulimit -v`)
// is an error value for the caller to end the process with, never an exception or
// std::terminate as std::thread gives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vell::toolkit::task {

// Runs `body` on a new detached thread whose stack is `stackBytes` long (at least the
// system's minimum). `name` names the thread for debuggers (at most 15 bytes are kept) and
// the error. Returns an empty string once the thread is running, else why it could not start,
// e.g. "cannot start the logic task (256 KiB stack): Resource temporarily unavailable".
std::string StartDetached(std::string_view name, std::size_t stackBytes,
                          std::function<void()> body);

}  // namespace vell::toolkit::task
