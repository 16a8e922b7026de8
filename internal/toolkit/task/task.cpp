// Detached threads started with pthread attributes, so the stack size is ours and a failure
// comes back as the error number pthread_create gives.
#include "internal/toolkit/task/task.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace vell::toolkit::task {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* runStart(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  // The kernel keeps 15 bytes of a thread's name; longer names are cut, not refused.
  const std::string shortName = start->name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortName.c_str());
  std::function<void()> body = std::move(start->body);
  start.reset();
  body();
  return nullptr;
}

std::string sizeText(std::size_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                           : std::to_string(bytes) + " bytes";
}

std::string failure(std::string_view name, std::size_t stackBytes, int error) {
  return "cannot start the " + std::string(name) + " (" + sizeText(stackBytes) +
         " stack): " + std::strerror(error);
}

// The attributes of one start, destroyed however it ends.
class Attributes {
 public:
  Attributes() { ok_ = pthread_attr_init(&attr_) == 0; }
  ~Attributes() {
    if (ok_) pthread_attr_destroy(&attr_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  bool Ok() const { return ok_; }
  pthread_attr_t* Get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_ = false;
};

}  // namespace

std::string StartDetached(std::string_view name, std::size_t stackBytes,
                          std::function<void()> body) {
  Attributes attributes;
  if (!attributes.Ok()) return failure(name, stackBytes, ENOMEM);
  const std::size_t minimumBytes = PTHREAD_STACK_MIN;
  const std::size_t bytes = stackBytes < minimumBytes ? minimumBytes : stackBytes;
  if (const int error = pthread_attr_setstacksize(attributes.Get(), bytes); error != 0) {
    return failure(name, bytes, error);
  }
  pthread_attr_setdetachstate(attributes.Get(), PTHREAD_CREATE_DETACHED);
  // Not `new Start`: with no memory left the start fails with an error, not an exception.
  std::unique_ptr<Start> start(new (std::nothrow) Start);
  if (!start) return failure(name, bytes, ENOMEM);
  try {
    start->name.assign(name);
  } catch (const std::bad_alloc&) {
    return failure(name, bytes, ENOMEM);
  }
  start->body = std::move(body);
  pthread_t thread;
  if (const int error = pthread_create(&thread, attributes.Get(), runStart, start.get());
      error != 0) {
    return failure(name, bytes, error);
  }
  start.release();  // the thread owns it now
  return {};
}

}  // namespace vell::toolkit::task
