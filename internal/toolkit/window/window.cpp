// The window task's side: options, the event queue, frame coalescing, frame submission and
// frame contexts. Nothing here calls the display; the main loop (main_loop.cpp) does.
#include "internal/toolkit/window/window.hpp"

#include <algorithm>
#include <utility>

#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {

// ---- Window::Impl

Window::Impl::Impl() {
  goneErr.reserve(kErrorReserve);
  firstDestroy.Err.reserve(kErrorReserve);
}

// Every wake-up below is sent once the lock is released: a waiter woken while it is held
// would only wake to wait for the lock.

void Window::Impl::Push(Event event) {
  {
    std::lock_guard lock(mu);
    events.push_back(std::move(event));
  }
  eventReady.notify_one();
}

void Window::Impl::Resized(const ConfigEvent& config) {
  {
    std::lock_guard lock(mu);
    // Made in place: GCC 12 at -O3 takes the moved temporary's other alternatives for
    // uninitialised (-Wmaybe-uninitialized).
    events.emplace_back(std::in_place_type<ConfigEvent>, config);
    // Not extended by later resizes: a stream of them still gets a frame every kFrameHold.
    if (!frameHeldUntil) {
      frameHeldUntil = std::chrono::steady_clock::now() + kFrameHold;
    }
    requestFrameLocked(Reason::Window);
  }
  eventReady.notify_one();
}

void Window::Impl::Destroy(const std::string& err) {
  {
    std::lock_guard lock(mu);
    if (gone) {
      return;
    }
    gone = true;
    goneErr = err;  // both copies fit the room made for them: no allocation
    firstDestroy.Err = err;
  }
  eventReady.notify_one();
}

std::optional<DestroyEvent> Window::Impl::TakeDestroyLocked() {
  if (!gone) {
    return std::nullopt;
  }
  if (!std::exchange(destroyDelivered, true)) {
    return std::move(firstDestroy);
  }
  return DestroyEvent{goneErr};
}

void Window::Impl::RequestFrame(Reason reason) {
  bool wake;
  {
    std::lock_guard lock(mu);
    wake = requestFrameLocked(reason);
  }
  if (wake) eventReady.notify_one();
}

bool Window::Impl::requestFrameLocked(Reason reason) {
  if (!created || gone) {
    return false;  // creation queues the first frame itself
  }
  // New content answers a resize only once the program has been told of every size.
  if (reason == Reason::Content && frameHeldUntil && !configQueuedLocked()) {
    frameHeldUntil.reset();
  }
  if (frameHandedOut) {
    anotherFrameWanted = true;  // the window task is drawing: nothing to wake it for
    return false;
  }
  frameQueued = true;  // a frame already queued will show the latest content
  return true;
}

void Window::Impl::FrameDone() {
  {
    std::lock_guard lock(mu);
    frameHandedOut = false;
    if (!anotherFrameWanted || gone) return;
    anotherFrameWanted = false;
    frameQueued = true;
  }
  eventReady.notify_one();
}

void Window::Impl::AwaitCompositor(bool waiting) {
  {
    std::lock_guard lock(mu);
    awaitingCompositor = waiting;
  }
  if (!waiting) eventReady.notify_one();
}

bool Window::Impl::configQueuedLocked() const {
  return std::any_of(events.begin(), events.end(), [](const Event& event) {
    return std::holds_alternative<ConfigEvent>(event);
  });
}

std::optional<Event> Window::Impl::TakeReadyLocked(std::chrono::steady_clock::time_point now) {
  if (!events.empty()) {
    Event event = std::move(events.front());
    events.pop_front();
    return event;
  }
  if (!frameQueued || gone || awaitingCompositor || (frameHeldUntil && now < *frameHeldUntil)) {
    return std::nullopt;
  }
  frameQueued = false;
  frameHandedOut = true;
  frameHeldUntil.reset();
  FrameEvent event;
  event.Now = now;
  event.Metric = metric;
  event.Size = sizePx;
  event.Frame = std::make_shared<FrameHandle>(weak_from_this());
  return event;
}

// ---- FrameHandle

FrameHandle::~FrameHandle() {
  // A frame event dropped without Submit() must not block every later frame.
  if (!submitted_) {
    if (std::shared_ptr<Window::Impl> window = window_.lock()) {
      window->FrameDone();
    }
  }
}

void FrameHandle::Submit(const ops::OpList& list) {
  {
    std::lock_guard lock(mu_);
    if (submitted_) {
      return;  // one submission a frame
    }
    submitted_ = true;
    list_ = &list;
  }
  Mailbox::Get().RequestSubmit(this);
  std::unique_lock lock(mu_);
  // The list stays named: a main loop still painting when a lost display released the frame
  // reads it, and the window task only ends the process after this.
  released_.wait(lock, [this] { return released_flag_; });
}

void FrameHandle::Release() {
  std::lock_guard lock(mu_);
  released_flag_ = true;
  released_.notify_all();
}

void FrameEvent::Submit(const ops::OpList& list) const {
  if (Frame) {
    Frame->Submit(list);
  }
}

// ---- Window

Window::Window() : impl_(std::make_shared<Impl>()) {}

Window::~Window() = default;

void Window::Option(const Title& title) {
  bool created;
  {
    std::lock_guard lock(impl_->mu);
    impl_->title = title;
    impl_->titleChanged = true;
    created = impl_->created;
  }
  if (created) {
    Mailbox::Get().RingForOptions();
  }
}

void Window::Option(const Size& size) {
  bool created;
  {
    std::lock_guard lock(impl_->mu);
    impl_->size = size;
    impl_->sizeChanged = true;
    created = impl_->created;
  }
  if (created) {
    Mailbox::Get().RingForOptions();
  }
}

void Window::Option(const MinSize& minSize) {
  bool created;
  {
    std::lock_guard lock(impl_->mu);
    impl_->minSize = minSize;
    impl_->minSizeChanged = true;
    created = impl_->created;
  }
  if (created) {
    Mailbox::Get().RingForOptions();
  }
}

void Window::Option(KeyFilter filter) {
  std::lock_guard lock(impl_->mu);
  impl_->keyFilter = std::move(filter);
}

void Window::Option(Painting painting) {
  std::lock_guard lock(impl_->mu);
  impl_->painting = painting;
}

void Window::Open() {
  {
    std::lock_guard lock(impl_->mu);
    if (std::exchange(impl_->createRequested, true)) {
      return;
    }
  }
  Mailbox::Get().RequestCreate(impl_);
}

Event Window::NextEvent() {
  Open();
  std::unique_lock lock(impl_->mu);
  for (;;) {
    // Straight away, ahead of what is still queued: nothing is drawn for a window that is
    // gone (and a lost display must not wait behind a resize).
    if (std::optional<DestroyEvent> destroy = impl_->TakeDestroyLocked()) {
      return std::move(*destroy);
    }
    if (std::optional<Event> event = impl_->TakeReadyLocked(std::chrono::steady_clock::now())) {
      return std::move(*event);
    }
    // Timed only while a frame is held, so an idle window waits without waking; a frame
    // waiting for the compositor is woken by its answer.
    if (impl_->frameQueued && impl_->frameHeldUntil && !impl_->awaitingCompositor) {
      impl_->eventReady.wait_until(lock, *impl_->frameHeldUntil);
    } else {
      impl_->eventReady.wait(lock);
    }
  }
}

void Window::Invalidate() {
  // Straight into the window's own queue: no display call, no waiting for the main thread.
  impl_->RequestFrame(Impl::Reason::Content);
}

frame::Point Window::ScreenPosition() const {
  std::lock_guard lock(impl_->mu);
  return impl_->screenPosPx;
}

// ---- frame contexts

frame::FrameContext NewContext(ops::OpList& list, const FrameEvent& event) {
  list.Reset();
  const Insets& insets = event.Insets;
  if (insets.Left != 0 || insets.Top != 0) {
    // Stays pushed for the whole frame: everything the drawers add sits inside the insets.
    (void)list.PushOffset({static_cast<float>(insets.Left), static_cast<float>(insets.Top)});
  }
  const frame::Point sizePx{std::max<std::int64_t>(0, event.Size.X - insets.Left - insets.Right),
                            std::max<std::int64_t>(0, event.Size.Y - insets.Top - insets.Bottom)};
  frame::FrameContext gtx;
  gtx.Constraints = {sizePx, sizePx};
  gtx.Metric = event.Metric;
  gtx.Now = event.Now;
  gtx.Ops = &list;
  return gtx;
}

}  // namespace vell::toolkit::window
