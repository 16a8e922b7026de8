// The shell's one scale: what the logic lays out and what the renderer draws at, for the
// window's configurations and frames at any pixels per Dp.
#include "cmd/vell/shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <ostream>
#include <system_error>
#include <thread>

namespace vell::shell {
namespace {

namespace window = toolkit::window;
using element::Region;

// A shell whose logic runs on its own task, with the lists it publishes collected in order.
// Both tasks never return: they hold what they use themselves.
class ShellTest : public ::testing::Test {
 protected:
  struct Published {
    std::mutex mu;
    std::condition_variable arrived;
    std::vector<element::List> lists;
  };

  ShellTest() {
    std::thread([logic = shell_.logic] { logic->Run(); }).detach();
    std::thread([published = published_, logic = shell_.logic] {
      for (;;) {
        element::List list = logic->FrameChan().Recv();
        std::lock_guard lock(published->mu);
        published->lists.push_back(std::move(list));
        published->arrived.notify_all();
      }
    }).detach();
  }

  // The list published after `count` publications in all (a shell that sends too little
  // leaves the logic silent: the wait is bounded so that the test fails instead of hanging).
  element::List PublishedList(std::size_t count) {
    std::unique_lock lock(published_->mu);
    published_->arrived.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return published_->lists.size() >= count; });
    EXPECT_EQ(published_->lists.size(), count) << "publications";
    return published_->lists.empty() ? std::make_shared<const std::vector<element::Element>>()
                                     : published_->lists.back();
  }

  Shell shell_;
  std::shared_ptr<Published> published_ = std::make_shared<Published>();
};

window::FrameEvent frameAt(float pxPerDp, std::int64_t widthPx, std::int64_t heightPx) {
  window::FrameEvent ev;
  ev.Metric = {pxPerDp, pxPerDp};
  ev.Size = {widthPx, heightPx};
  return ev;
}

struct ScaleCase {
  float PxPerDp;
  std::int64_t WidthPx, HeightPx;
  std::size_t Publications;  // one for the size, one more when the scale changes
  float SentScale;
  Region StatusBar, BottomBar;
  unit::Px MarginPx;  // the renderer's 10 Dp
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
  *out << c.WidthPx << "x" << c.HeightPx << " px at " << c.PxPerDp << " px/Dp";
}

class ShellScale : public ShellTest, public ::testing::WithParamInterface<ScaleCase> {};

// The logic lays the window's pixels out as Dp at the window's scale, and the renderer
// draws those Dp at the same scale.
TEST_P(ShellScale, ConfigurationIsLaidOutInDpAtTheWindowsScale) {
  const ScaleCase& c = GetParam();
  configure(shell_, window::ConfigEvent{c.WidthPx, c.HeightPx, {c.PxPerDp, c.PxPerDp}});
  const element::List list = PublishedList(c.Publications);
  EXPECT_EQ(shell_.logic->Scale(), c.SentScale);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->at(0).Region(), c.StatusBar);
  EXPECT_EQ(list->at(1).Region(), c.BottomBar);

  drawFrame(shell_, frameAt(c.PxPerDp, c.WidthPx, c.HeightPx));
  EXPECT_EQ(shell_.renderer->toPx(10), c.MarginPx);
  // The frame at the configured scale changes nothing: no further publication.
  configure(shell_, window::ConfigEvent{c.WidthPx, c.HeightPx, {c.PxPerDp, c.PxPerDp}});
  EXPECT_EQ(*PublishedList(c.Publications + 1), *list);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ShellScale,
    ::testing::Values(
        // 390 × 844 Dp on every display.
        ScaleCase{1, 390, 844, 1, 1, {10, 10, 370, 80}, {10, 810, 370, 24}, 10},
        ScaleCase{2, 780, 1688, 2, 2, {10, 10, 370, 80}, {10, 810, 370, 24}, 20},
        ScaleCase{1.5f, 585, 1266, 2, 1.5f, {10, 10, 370, 80}, {10, 810, 370, 24}, 15},
        ScaleCase{1.25f, 500, 1055, 2, 1.25f, {10, 10, 380, 80}, {10, 810, 380, 24}, 12},
        ScaleCase{1.75f, 700, 1477, 2, 1.75f, {10, 10, 380, 80}, {10, 810, 380, 24}, 17},
        // No usable metric: one pixel a Dp.
        ScaleCase{0, 390, 844, 1, 1, {10, 10, 370, 80}, {10, 810, 370, 24}, 10}));

// A window moved to a display of another scale keeps its pixels: the same pixels are fewer
// Dp, laid out again before the frame is drawn at the new scale.
TEST_F(ShellTest, AScaleChangeAtAFrameLaysTheSameSizeOutAgain) {
  configure(shell_, window::ConfigEvent{780, 1688, {1, 1}});
  EXPECT_EQ(PublishedList(1)->at(0).Region(), (Region{10, 10, 760, 80}));
  drawFrame(shell_, frameAt(2, 780, 1688));
  EXPECT_EQ(shell_.renderer->toPx(10), 20);
  EXPECT_EQ(shell_.logic->Scale(), 2);
  const element::List relaid = PublishedList(3);
  EXPECT_EQ(relaid->at(0).Region(), (Region{10, 10, 370, 80}));
  EXPECT_EQ(relaid->at(1).Region(), (Region{10, 810, 370, 24}));
}

// A task that throws ends the process with one log line and status 1, not std::terminate.
TEST(EndOnException, AThrowingTaskIsOneLineAndStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests here leave tasks running
  const LocalClock clock;
  EXPECT_EXIT(EndOnException(clock, "logic task", [] { throw std::bad_alloc(); }),
              ::testing::ExitedWithCode(1), "^[0-9/]+ [0-9:]+ out of memory in the logic task\n$");
  EXPECT_EXIT(
      EndOnException(
          clock, "window task",
          [] { throw std::system_error(EAGAIN, std::generic_category(), "starting a\nthread"); }),
      ::testing::ExitedWithCode(1),
      "^[0-9/]+ [0-9:]+ the window task failed: starting a\\\\nthread: .+\n$");
  bool ran = false;
  EndOnException(clock, "frame receiver", [&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vell::shell
