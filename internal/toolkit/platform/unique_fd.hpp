// A file descriptor closed with its owner. Shared by the backends.
#pragma once

#include <unistd.h>

#include <utility>

namespace vell::toolkit::platform {

// Move-only: declaring the moves deletes the copies, and a copy would close the descriptor a
// second time.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this check a self-move would close the descriptor and end up empty.
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    // 0 is a valid descriptor; only negative values mean none.
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = -1;
  }

  int fd_ = -1;
};

}  // namespace vell::toolkit::platform
