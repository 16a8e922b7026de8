// What one window shares between its task (NextEvent, Invalidate, Submit) and the main loop,
// and the main loop's mailbox for requests from other threads. Internal to the window module.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/toolkit/window/identity.hpp"
#include "internal/toolkit/window/window.hpp"

namespace vell::toolkit::window {

// The window's side of the hand-over. Every field is guarded by `mu`.
//
// Frames are coalesced here: at most one frame is outstanding (queued, or handed out and
// not yet submitted). A request while one is queued is answered by that frame, which has
// not been drawn yet; a request while one is handed out only marks that another is wanted,
// and when that frame is done exactly one more is queued. A queued frame is handed out
// after every other queued event, with the configuration current at that moment.
//
// After a resize the queued frame is held back until the content is invalidated (the
// program has answered the new size) or kFrameHold has passed, whichever comes first: the
// first frame at a new size usually shows content laid out for it, so a resize costs one
// frame instead of two, and a program that never answers still gets its frame on time.
//
// Where the compositor paces frames (Wayland), the queued frame also waits while the frame
// shown last has not been answered by the compositor's frame callback: a hidden window or a
// slow compositor costs no drawing, and the frame handed out once it answers shows the
// latest content. The window task waits in NextEvent meanwhile, never in Submit, so a
// destroy still reaches it at once.
struct Window::Impl : std::enable_shared_from_this<Window::Impl> {
  static constexpr std::chrono::milliseconds kFrameHold{5};
  // Room for an error text made in advance: a lost display is reported and delivered without
  // allocating, since a thread parked for good may hold the allocator's lock.
  static constexpr std::size_t kErrorReserve = 1024;

  Impl();

  std::mutex mu;
  std::condition_variable eventReady;
  std::deque<Event> events;  // everything but frames, in order

  window::Title title;
  window::Size size{800, 600};
  window::Painting painting = window::Painting::Automatic;
  std::shared_ptr<const identity::IconImages> icon;  // null: none
  window::MinSize minSize;
  window::KeyFilter keyFilter;
  // Options set after creation, for the main loop to apply.
  bool titleChanged = false;
  bool sizeChanged = false;
  bool iconChanged = false;
  bool minSizeChanged = false;

  bool createRequested = false;
  bool created = false;
  bool gone = false;
  std::string goneErr;
  DestroyEvent firstDestroy;  // handed over (moved) by the first delivery
  bool destroyDelivered = false;

  // The latest configuration, copied into each frame event.
  frame::Metric metric;
  frame::Point sizePx;
  frame::Point screenPosPx;  // the window's top-left corner on the screen

  bool frameQueued = false;
  bool frameHandedOut = false;
  bool anotherFrameWanted = false;
  std::optional<std::chrono::steady_clock::time_point> frameHeldUntil;
  bool awaitingCompositor = false;

  void Push(Event event);
  // The window has a new size: queues its configuration and a frame, held back for the
  // program's answer.
  void Resized(const ConfigEvent& config);
  // Records that the window is gone; only the first call's error counts.
  void Destroy(const std::string& err);
  // The DestroyEvent once the window is gone, ahead of everything queued; nothing before.
  std::optional<DestroyEvent> TakeDestroyLocked();
  // Why a frame is wanted: the program's content changed (which ends a hold), or the
  // window needs repainting (exposed, created, resized).
  enum class Reason { Content, Window };
  // Queues a frame, or marks one more as wanted when one is handed out.
  void RequestFrame(Reason reason = Reason::Window);
  // The handed-out frame has been submitted (or dropped unsubmitted).
  void FrameDone();
  // From the surface: a frame presented waits for the compositor's answer (true, before it
  // is committed), or the compositor asks for the next one (false, from any thread).
  void AwaitCompositor(bool waiting);
  // The next event deliverable at `now`, if any: queued events first, then the queued
  // frame once it is neither held nor waiting for the compositor; a frame handed out is stamped
  // with `now` and the current configuration.
  std::optional<Event> TakeReadyLocked(std::chrono::steady_clock::time_point now);

 private:
  bool configQueuedLocked() const;
  // RequestFrame's work under the lock: true when the window task is to be woken.
  bool requestFrameLocked(Reason reason);
};

// The main thread's side of one frame event: Submit() parks the list here until the main
// loop has painted it.
class FrameHandle {
 public:
  // Weak: the window's queue holds its frame events, so a strong reference would be a cycle.
  explicit FrameHandle(std::weak_ptr<Window::Impl> window)
      : window_(std::move(window)), owner_(window_.lock().get()) {}
  ~FrameHandle();
  FrameHandle(const FrameHandle&) = delete;
  FrameHandle& operator=(const FrameHandle&) = delete;

  void Submit(const ops::OpList& list);
  // Main loop: the list to paint. Release() lets Submit return.
  const ops::OpList* List() const { return list_; }
  void Release();
  // For comparison only: the window may be gone.
  const Window::Impl* Owner() const { return owner_; }

 private:
  std::weak_ptr<Window::Impl> window_;
  const Window::Impl* owner_;
  std::mutex mu_;
  std::condition_variable released_;
  const ops::OpList* list_ = nullptr;
  bool submitted_ = false;
  bool released_flag_ = false;
};

// The main loop's mailbox. Other threads never call the display's libraries themselves: they
// leave requests here and ring the bell, which wakes the main loop's wait for display events.
class Mailbox {
 public:
  static Mailbox& Get();
  Mailbox();

  // Window task, first NextEvent(): asks the main loop to create the window.
  void RequestCreate(std::shared_ptr<Window::Impl> window);
  void RequestSubmit(FrameHandle* frame);
  void RingForOptions();

  // Main loop.
  std::shared_ptr<Window::Impl> WaitForCreate();  // before any window exists
  // The next submitted frame, now marked as being painted; null when none is waiting.
  FrameHandle* StartPainting();
  // False when the frame was already released because the display went away.
  bool FinishPainting(FrameHandle* frame);
  void ReleaseAllSubmits();
  void SetCurrent(std::shared_ptr<Window::Impl> window);
  std::shared_ptr<Window::Impl> Current();
  // Waits until a frame is submitted, the display is lost or `timeout` passes; true when a
  // frame waits to be painted. A frame submitted meanwhile rings no bell: the main loop
  // takes it straight from here instead of through the display's event wait.
  bool WaitForSubmit(std::chrono::milliseconds timeout);
  // For tests: whether the main loop waits in WaitForSubmit now, and how often the bell has
  // been rung.
  bool WaitingForSubmit();
  std::uint64_t BellsRung();
  // From now on a ring calls `ring`, which wakes the main loop's wait for display events.
  // It is called with the mailbox's lock held, so it must not block; once the backend is up.
  void StartBell(void (*ring)());
  // Display connection lost: wakes every waiter and reports to the current window.
  void Abandon(const std::string& err);

 private:
  void ringLocked();

  std::mutex mu_;
  std::condition_variable mainCv_;
  void (*ring_)() = nullptr;
  std::shared_ptr<Window::Impl> pendingCreate_;
  std::shared_ptr<Window::Impl> current_;
  std::vector<FrameHandle*> submits_;
  FrameHandle* painting_ = nullptr;
  std::uint64_t bellsRung_ = 0;
  bool mainWaitsForSubmit_ = false;
  bool abandoned_ = false;
  std::string abandonErr_;
};

}  // namespace vell::toolkit::window
