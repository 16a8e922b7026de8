#include "internal/toolkit/platform/hang_up_watch.hpp"

#include <poll.h>

#include <cerrno>

#include "internal/toolkit/task/task.hpp"

namespace vell::toolkit::platform {

bool WatchForHangUp(int fd, LostHandler onLost, std::string lostText) {
  constexpr std::size_t kStackBytes = 64 * 1024;  // poll, then the handler's few frames
  // The text is made here: the report allocates nothing.
  return task::StartDetached("display watch", kStackBytes,
                             [fd, onLost, lostText = std::move(lostText)] {
                               pollfd hangUp{fd, POLLRDHUP, 0};
                               while (poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
                               }
                               onLost(lostText);
                             })
      .empty();
}

}  // namespace vell::toolkit::platform
