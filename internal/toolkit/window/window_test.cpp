// The window's frame bookkeeping without a display: coalescing of frame requests, frames
// dropped unsubmitted, the destroy event, and frame contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Takes the queued events, counting the frame events and keeping them alive.
std::vector<FrameEvent> takeFrames(Window::Impl& window) {
  std::lock_guard lock(window.mu);
  std::vector<FrameEvent> frames;
  for (Event& event : window.events) {
    if (auto* frame = std::get_if<FrameEvent>(&event)) {
      frames.push_back(*frame);
    }
  }
  window.events.clear();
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
  std::lock_guard lock(window->mu);
  ASSERT_EQ(window->events.size(), 1u);
  EXPECT_EQ(std::get<DestroyEvent>(window->events.front()).Err, "gone");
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
