#include "internal/toolkit/platform/hang_up_watch.hpp"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <memory>

namespace vell::toolkit::platform {
namespace {

struct Watch {
  int Fd;
  LostHandler OnLost;
  std::string LostText;  // made in advance: the report allocates nothing
};

void* watch(void* arg) {
  std::unique_ptr<Watch> w(static_cast<Watch*>(arg));
  pollfd hangUp{w->Fd, POLLRDHUP, 0};
  while (poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
  }
  w->OnLost(w->LostText);
  return nullptr;
}

}  // namespace

bool WatchForHangUp(int fd, LostHandler onLost, std::string lostText) {
  constexpr std::size_t kStackBytes = 64 * 1024;  // poll, then the handler's few frames
  auto w = std::make_unique<Watch>(Watch{fd, onLost, std::move(lostText)});
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, watch, w.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (started) w.release();  // the thread's now
  return started;
}

}  // namespace vell::toolkit::platform
