// The main loop's mailbox: requests from other threads (create a window, paint a frame,
// apply options) left for the main loop, and the bell that wakes it.
#include <utility>

#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {

Mailbox& Mailbox::Get() {
  // Never destroyed: threads may still be parked in it while the process exits.
  static Mailbox* const mailbox = new Mailbox;
  return *mailbox;
}

void Mailbox::RequestCreate(std::shared_ptr<Window::Impl> window) {
  std::lock_guard lock(mu_);
  if (abandoned_) {
    window->Destroy(abandonErr_);
    return;
  }
  pendingCreate_ = std::move(window);
  mainCv_.notify_all();
}

void Mailbox::RequestSubmit(FrameHandle* frame) {
  void (*ring)() = nullptr;
  {
    std::lock_guard lock(mu_);
    if (abandoned_) {
      frame->Release();
      return;
    }
    submits_.push_back(frame);
    // A main loop waiting for this frame takes it from here; one waiting for the display is
    // rung. Either is woken once the lock is released, not to wait for it.
    if (!mainWaitsForSubmit_) {
      ++bellsRung_;
      ring = ring_;
    }
  }
  if (ring != nullptr) ring();
  mainCv_.notify_all();
}

void Mailbox::RingForOptions() {
  std::lock_guard lock(mu_);
  ringLocked();
}

void Mailbox::ringLocked() {
  ++bellsRung_;
  if (ring_ != nullptr) ring_();
  mainCv_.notify_all();
}

std::shared_ptr<Window::Impl> Mailbox::WaitForCreate() {
  std::unique_lock lock(mu_);
  for (;;) {
    mainCv_.wait(lock, [this] { return pendingCreate_ || !submits_.empty(); });
    // Frames of a window that is already gone: nothing to paint them into.
    for (FrameHandle* frame : std::exchange(submits_, {})) {
      frame->Release();
    }
    if (pendingCreate_) {
      return std::exchange(pendingCreate_, nullptr);
    }
  }
}

bool Mailbox::WaitForSubmit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  mainWaitsForSubmit_ = true;
  mainCv_.wait_for(lock, timeout, [this] { return !submits_.empty() || abandoned_; });
  mainWaitsForSubmit_ = false;
  return !submits_.empty() && !abandoned_;
}

bool Mailbox::WaitingForSubmit() {
  std::lock_guard lock(mu_);
  return mainWaitsForSubmit_;
}

std::uint64_t Mailbox::BellsRung() {
  std::lock_guard lock(mu_);
  return bellsRung_;
}

FrameHandle* Mailbox::StartPainting() {
  std::lock_guard lock(mu_);
  if (submits_.empty() || abandoned_) {
    return nullptr;
  }
  painting_ = submits_.front();
  submits_.erase(submits_.begin());
  return painting_;
}

bool Mailbox::FinishPainting(FrameHandle* frame) {
  std::lock_guard lock(mu_);
  if (painting_ != frame) {
    return false;
  }
  painting_ = nullptr;
  return true;
}

void Mailbox::ReleaseAllSubmits() {
  std::lock_guard lock(mu_);
  for (FrameHandle* frame : std::exchange(submits_, {})) {
    frame->Release();
  }
}

void Mailbox::SetCurrent(std::shared_ptr<Window::Impl> window) {
  std::lock_guard lock(mu_);
  current_ = std::move(window);
}

std::shared_ptr<Window::Impl> Mailbox::Current() {
  std::lock_guard lock(mu_);
  return current_;
}

void Mailbox::StartBell(void (*ring)()) {
  std::lock_guard lock(mu_);
  ring_ = ring;
}

Mailbox::Mailbox() { abandonErr_.reserve(Window::Impl::kErrorReserve); }

// Allocates nothing (no vector given up, the text copied into room made in advance): a thread
// parked for good may hold the allocator's lock.
void Mailbox::Abandon(const std::string& err) {
  std::shared_ptr<Window::Impl> window;
  {
    std::lock_guard lock(mu_);
    abandoned_ = true;
    abandonErr_ = err;
    if (painting_ != nullptr) {
      std::exchange(painting_, nullptr)->Release();
    }
    for (FrameHandle* frame : submits_) {
      frame->Release();
    }
    submits_.clear();
    // A window not yet taken for creation is never made.
    window = current_ ? current_ : std::exchange(pendingCreate_, nullptr);
    mainCv_.notify_all();
  }
  if (window) {
    window->Destroy(err);
  }
}

}  // namespace vell::toolkit::window
