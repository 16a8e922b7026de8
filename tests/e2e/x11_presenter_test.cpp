// The X11 backend's CPU frames against a real X server: the shared-memory segment is never
// painted while the server may still be reading the frame sent from it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/platform/x11/connection.hpp"
#include "internal/toolkit/platform/x11/presenter.hpp"
#include "tests/e2e/x_session.hpp"

namespace vell::toolkit::platform::x11 {
namespace {

using e2e::XServer;

class CpuFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", server_.Display().c_str(), 1);
    Result<std::unique_ptr<Connection>> connection = Connection::Open();
    ASSERT_TRUE(connection) << connection.ErrorText();
    connection_ = std::move(connection).Value();
    ASSERT_TRUE(connection_->Extension().Shm);
    Result<Visual> visual = ChooseVisual(*connection_);
    ASSERT_TRUE(visual) << visual.ErrorText();
    visual_ = visual.Value();
    window_ = connection_->NewId();
    xcb_create_window(connection_->Get(), visual_.Depth, window_, connection_->Root(), 0, 0, 64, 48,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_.Id, 0, nullptr);
    xcb_map_window(connection_->Get(), window_);
  }

  // Waits for the event as the backend does, counting the waits.
  AwaitEvent countingAwait() {
    return [this](std::function<bool(const xcb_generic_event_t*)> isIt) {
      ++waits_;
      xcb_flush(connection_->Get());
      for (;;) {
        Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection_->Get()));
        if (!event) return false;
        if (isIt(event.get())) return true;
      }
    };
  }

  // Reads events until the presenter has seen its completion.
  void handleCompletion(Presenter& presenter) {
    xcb_flush(connection_->Get());
    for (;;) {
      Reply<xcb_generic_event_t> event(xcb_wait_for_event(connection_->Get()));
      ASSERT_TRUE(event);
      if (presenter.Completed(event.get())) return;
    }
  }

  XServer server_;
  std::unique_ptr<Connection> connection_;
  Visual visual_;
  xcb_window_t window_ = 0;
  int waits_ = 0;
};

TEST_F(CpuFrames, PaintingWaitsForTheServerToHaveReadTheLastFrame) {
  std::unique_ptr<Presenter> presenter =
      NewCpuPresenter(*connection_, window_, visual_, countingAwait());
  ops::OpList list;
  ASSERT_EQ(presenter->Paint(list, {64, 48}), "");
  presenter->Present();
  EXPECT_EQ(waits_, 0) << "nothing was being read before the first frame";
  // The next frame goes into the same memory: not before the server is done with it.
  ASSERT_EQ(presenter->Paint(list, {64, 48}), "");
  EXPECT_EQ(waits_, 1);
  presenter->Present();
  // Its completion seen, a frame is painted without waiting; a larger one grows the segment.
  handleCompletion(*presenter);
  ASSERT_EQ(presenter->Paint(list, {640, 480}), "");
  EXPECT_EQ(waits_, 1);
  EXPECT_EQ(connection_->Failure(), "");
}

}  // namespace
}  // namespace vell::toolkit::platform::x11
