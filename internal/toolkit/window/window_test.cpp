// The window's frame bookkeeping without a display: coalescing of frame requests, frames
// held back after a resize, frames dropped unsubmitted, the destroy event, and frame
// contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/window/window.hpp"
#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {
namespace {

std::shared_ptr<Window::Impl> createdWindow() {
  auto window = std::make_shared<Window::Impl>();
  window->created = true;
  window->sizePx = {390, 844};
  window->metric = {2, 2};
  return window;
}

using Clock = std::chrono::steady_clock;

// Takes every event deliverable at `at`, in order.
std::vector<Event> takeEvents(Window::Impl& window, Clock::time_point at = Clock::now()) {
  std::lock_guard lock(window.mu);
  std::vector<Event> events;
  while (std::optional<Event> event = window.TakeReadyLocked(at)) {
    events.push_back(std::move(*event));
  }
  return events;
}

// Takes the deliverable events, keeping the frame events alive.
std::vector<FrameEvent> takeFrames(Window::Impl& window, Clock::time_point at = Clock::now()) {
  std::vector<FrameEvent> frames;
  for (Event& event : takeEvents(window, at)) {
    if (auto* frame = std::get_if<FrameEvent>(&event)) {
      frames.push_back(std::move(*frame));
    }
  }
  return frames;
}

TEST(FrameCoalescing, RequestsWhileOneIsOutstandingGiveExactlyOneMore) {
  auto window = createdWindow();
  window->RequestFrame();
  std::vector<FrameEvent> first = takeFrames(*window);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].Size, (frame::Point{390, 844}));
  EXPECT_EQ(first[0].Metric.PxPerDp, 2);

  for (int i = 0; i < 5; ++i) {
    window->RequestFrame();
  }
  EXPECT_TRUE(takeFrames(*window).empty());

  window->FrameDone();
  EXPECT_EQ(takeFrames(*window).size(), 1u);
  window->FrameDone();
  EXPECT_TRUE(takeFrames(*window).empty());
  first.clear();
}

TEST(FrameCoalescing, NoFramesBeforeCreationOrAfterDestruction) {
  auto window = std::make_shared<Window::Impl>();
  window->RequestFrame();
  EXPECT_TRUE(takeFrames(*window).empty());

  window->created = true;
  window->Destroy("gone");
  window->Destroy("again");
  window->RequestFrame();
  EXPECT_TRUE(takeFrames(*window).empty());
  std::lock_guard lock(window->mu);
  for (int delivery = 0; delivery < 2; ++delivery) {
    std::optional<DestroyEvent> destroy = window->TakeDestroyLocked();
    ASSERT_TRUE(destroy);
    EXPECT_EQ(destroy->Err, "gone");
  }
}

TEST(FrameCoalescing, AFrameDroppedUnsubmittedDoesNotBlockLaterFrames) {
  auto window = createdWindow();
  window->RequestFrame();
  takeFrames(*window);  // dropped without Submit
  window->RequestFrame();
  EXPECT_EQ(takeFrames(*window).size(), 1u);
}

TEST(FrameCoalescing, ConcurrentRequestsNeverQueueTwoFrames) {
  auto window = createdWindow();
  std::atomic<bool> stop{false};
  std::vector<std::thread> requesters;
  for (int i = 0; i < 4; ++i) {
    requesters.emplace_back([&] {
      while (!stop) {
        window->RequestFrame();
      }
    });
  }
  int frames = 0;
  std::size_t mostQueued = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frames < 100 && std::chrono::steady_clock::now() < deadline) {
    const std::vector<FrameEvent> taken = takeFrames(*window);  // dropped: the frame is done
    mostQueued = std::max(mostQueued, taken.size());
    frames += static_cast<int>(taken.size());
  }
  stop = true;
  for (std::thread& t : requesters) {
    t.join();
  }
  EXPECT_EQ(mostQueued, 1u);
  EXPECT_EQ(frames, 100);
}

TEST(FrameCoalescing, ARequestWhileAFrameIsQueuedIsAnsweredByIt) {
  auto window = createdWindow();
  window->RequestFrame();
  window->RequestFrame(Window::Impl::Reason::Content);
  std::vector<FrameEvent> frames = takeFrames(*window);
  EXPECT_EQ(frames.size(), 1u);
  frames.clear();  // done unsubmitted
  EXPECT_TRUE(takeFrames(*window).empty());
}

TEST(FrameHold, AResizeHoldsItsFrameUntilTheContentAnswers) {
  auto window = createdWindow();
  window->sizePx = {391, 844};
  window->Resized(ConfigEvent{391, 844, {1, 1}});
  std::vector<Event> events = takeEvents(*window);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ConfigEvent>(events[0]).Width, 391);

  window->RequestFrame();  // exposed: not an answer
  EXPECT_TRUE(takeFrames(*window).empty());

  window->RequestFrame(Window::Impl::Reason::Content);
  std::vector<FrameEvent> frames = takeFrames(*window);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Size, (frame::Point{391, 844}));
}

TEST(FrameHold, ContentFromBeforeTheProgramSawTheSizeDoesNotEndTheHold) {
  auto window = createdWindow();
  window->Resized(ConfigEvent{391, 844, {1, 1}});
  window->RequestFrame(Window::Impl::Reason::Content);  // the configuration is still queued
  std::vector<Event> events = takeEvents(*window);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ConfigEvent>(events[0]));
}

// The moment a resize holds its frame until, as the window set it: the tests' time base, so
// that no wall-clock time passing between two calls can change what they see.
Clock::time_point heldUntil(Window::Impl& window) {
  std::lock_guard lock(window.mu);
  EXPECT_TRUE(window.frameHeldUntil.has_value());
  return window.frameHeldUntil.value_or(Clock::time_point{});
}

TEST(FrameHold, AProgramThatNeverAnswersGetsItsFrameWhenTheHoldRunsOut) {
  auto window = createdWindow();
  const Clock::time_point before = Clock::now();
  window->Resized(ConfigEvent{391, 844, {1, 1}});
  const Clock::time_point until = heldUntil(*window);
  EXPECT_GE(until - before, Window::Impl::kFrameHold);
  EXPECT_LE(until - Clock::now(), Window::Impl::kFrameHold);
  const Clock::time_point start = until - Window::Impl::kFrameHold;
  ASSERT_EQ(takeEvents(*window, start).size(), 1u);  // the configuration alone
  EXPECT_TRUE(takeFrames(*window, until - Clock::duration(1)).empty());
  EXPECT_EQ(takeFrames(*window, until).size(), 1u);
}

TEST(FrameHold, LaterResizesDoNotExtendTheHold) {
  auto window = createdWindow();
  window->Resized(ConfigEvent{391, 844, {1, 1}});
  const Clock::time_point until = heldUntil(*window);
  takeEvents(*window, until - Window::Impl::kFrameHold);
  window->Resized(ConfigEvent{392, 844, {1, 1}});
  EXPECT_EQ(heldUntil(*window), until);
  std::vector<Event> events = takeEvents(*window, until);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<ConfigEvent>(events[0]).Width, 392);
  EXPECT_TRUE(std::holds_alternative<FrameEvent>(events[1]));
}

TEST(FrameHold, AResizeDuringAFrameGivesExactlyOneFrameAfterIt) {
  auto window = createdWindow();
  window->RequestFrame();
  std::vector<FrameEvent> drawing = takeFrames(*window);
  ASSERT_EQ(drawing.size(), 1u);

  window->Resized(ConfigEvent{391, 844, {1, 1}});
  window->RequestFrame(Window::Impl::Reason::Content);  // configuration not yet taken
  takeEvents(*window);
  window->RequestFrame(Window::Impl::Reason::Content);  // the answer, while still drawing
  EXPECT_TRUE(takeFrames(*window).empty());

  drawing.clear();  // done unsubmitted
  EXPECT_EQ(takeFrames(*window).size(), 1u);
  EXPECT_TRUE(takeFrames(*window, Clock::now() + std::chrono::seconds(1)).empty());
}

// The main loop's wait for the frame of a new size ends when one is submitted or the
// display is lost; the generous bound only tells a missed wake-up from a prompt one. A frame
// submitted while the main loop waits for it rings no bell (a round trip through the display's
// queue); one submitted while it does not wait must ring.
TEST(SubmitWait, EndsOnASubmissionOrALostDisplay) {
  using namespace std::chrono_literals;
  Mailbox mailbox;
  EXPECT_FALSE(mailbox.WaitForSubmit(1ms));  // nothing submitted

  auto window = createdWindow();
  FrameHandle frame(window);
  std::thread submitter([&] {
    while (!mailbox.WaitingForSubmit()) std::this_thread::yield();
    mailbox.RequestSubmit(&frame);
  });
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(mailbox.WaitForSubmit(60s));
  EXPECT_LT(Clock::now() - start, 30s);
  submitter.join();
  EXPECT_EQ(mailbox.BellsRung(), 0u);
  EXPECT_EQ(mailbox.StartPainting(), &frame);
  EXPECT_TRUE(mailbox.FinishPainting(&frame));
  frame.Release();

  FrameHandle unexpected(window);
  mailbox.RequestSubmit(&unexpected);
  EXPECT_EQ(mailbox.BellsRung(), 1u);
  EXPECT_EQ(mailbox.StartPainting(), &unexpected);
  EXPECT_TRUE(mailbox.FinishPainting(&unexpected));
  unexpected.Release();

  std::thread loser([&] {
    std::this_thread::sleep_for(20ms);
    mailbox.Abandon("the display went away");
  });
  start = Clock::now();
  EXPECT_FALSE(mailbox.WaitForSubmit(60s));
  EXPECT_LT(Clock::now() - start, 30s);
  loser.join();
}

TEST(NewContext, ClearsTheListAndSizesTheConstraints) {
  ops::OpList list;
  list.SetColor({1, 2, 3, 4});
  FrameEvent event;
  event.Size = {390, 844};
  event.Metric = {1.5f, 1.5f};
  const frame::FrameContext gtx = NewContext(list, event);
  EXPECT_TRUE(ops::Inspect(list).empty());
  EXPECT_EQ(gtx.Constraints.Min, (frame::Point{390, 844}));
  EXPECT_EQ(gtx.Constraints.Max, (frame::Point{390, 844}));
  EXPECT_EQ(gtx.Metric.PxPerDp, 1.5f);
  EXPECT_EQ(gtx.Ops, &list);
}

TEST(NewContext, InsetsOffsetTheFrameAndShrinkIt) {
  ops::OpList list;
  FrameEvent event;
  event.Size = {390, 844};
  event.Insets = {.Top = 20, .Bottom = 30, .Left = 4, .Right = 6};
  const frame::FrameContext gtx = NewContext(list, event);
  EXPECT_EQ(ops::Inspect(list), (std::vector<std::string>{"transform (4,20)"}));
  EXPECT_EQ(gtx.Constraints.Max, (frame::Point{380, 794}));
  EXPECT_EQ(gtx.Constraints.Min, gtx.Constraints.Max);
}

}  // namespace
}  // namespace vell::toolkit::window
