// The logic loop on its own task: what each kind of value publishes, and when senders wait.
#include "internal/editor/logic/logic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vell::logic {
namespace {

using element::Region;

// The loop never returns; its task keeps the logic alive until the process ends.
std::shared_ptr<Logic> startLogic(unit::Dp screenWidth, unit::Dp screenHeight) {
  std::shared_ptr<Logic> logic = NewLogic(screenWidth, screenHeight);
  // Run never returns, so a join would block forever; the thread is detached instead.
  std::thread([logic] { logic->Run(); }).detach();
  return logic;
}

template <class T>
void awaitParkedSender(const chan::Chan<T>& chan) {
  while (chan.WaitingSenders() == 0) {
    std::this_thread::yield();
  }
}

Region statusRegionOf(const element::List& elems) { return elems->at(0).Region(); }

TEST(Logic, ScaleIsOneUntilAScaleEventThenTheListIsLaidOutAgain) {
  std::shared_ptr<Logic> logic = startLogic(390, 844);
  EXPECT_EQ(logic->Scale(), 1);
  logic->ConfigChan().Send(ConfigEvent{400, 900});
  // The loop stays in its frame send until this receive, so a published list must be taken before
  // the next update can be.
  const element::List sized = logic->FrameChan().Recv();
  EXPECT_EQ(logic->Scale(), 1);

  logic->ConfigChan().Send(ScaleEvent{2});
  const element::List scaled = logic->FrameChan().Recv();
  EXPECT_EQ(logic->Scale(), 2);
  // The old list is still held, so its address cannot be reused and a different pointer proves a
  // new list. The contents match because the layout ignores the scale.
  EXPECT_NE(scaled.get(), sized.get());
  EXPECT_EQ(*scaled, *sized);
  EXPECT_EQ(*scaled, *state::EditorLayout(400, 900));
}

TEST(Logic, SameSizeStillPublishesANewList) {
  std::shared_ptr<Logic> logic = startLogic(390, 844);
  logic->ConfigChan().Send(ConfigEvent{390, 844});
  const element::List first = logic->FrameChan().Recv();
  logic->ConfigChan().Send(ConfigEvent{390, 844});
  const element::List second = logic->FrameChan().Recv();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(*first, *second);
  // The width is 390 - 2 * 10 = 370.
  EXPECT_EQ(statusRegionOf(second), (Region{10, 10, 370, 80}));
}

TEST(Logic, InputAndResultRepublishTheCurrentListObject) {
  std::shared_ptr<Logic> logic = startLogic(300, 600);
  // The loop reads neither the element name nor the payload; even the empty vector sent further
  // down makes it publish the list it has.
  logic->InputChan().Send({InputEvent{"button", element::InputType::Tap, 7}});
  const element::List initial = logic->FrameChan().Recv();
  EXPECT_EQ(*initial, *state::EditorLayout(300, 600));
  logic->ResultChan().Send(ResultEvent{});
  // Comparing the shared pointers compares addresses, so this asks for the same list object, not
  // merely an equal one.
  EXPECT_EQ(logic->FrameChan().Recv(), initial);

  logic->ConfigChan().Send(ConfigEvent{500, 700});
  const element::List resized = logic->FrameChan().Recv();
  EXPECT_NE(resized, initial);
  logic->InputChan().Send({});
  EXPECT_EQ(logic->FrameChan().Recv(), resized);
  logic->ResultChan().Send(ResultEvent{});
  EXPECT_EQ(logic->FrameChan().Recv(), resized);
}

TEST(Logic, AnEmptyUpdatePublishesNothingAndChangesNothing) {
  std::shared_ptr<Logic> logic = startLogic(300, 600);
  logic->ConfigChan().Send(ConfigUpdate{});
  // The loop goes straight back to its select after an update of no kind, so this send is accepted
  // with no receive in between.
  logic->InputChan().Send({});
  EXPECT_EQ(*logic->FrameChan().Recv(), *state::EditorLayout(300, 600));

  // Had the empty update published, this receive would get that list instead.
  logic->ConfigChan().Send(ConfigUpdate{});
  logic->ConfigChan().Send(ConfigEvent{100, 200});
  EXPECT_EQ(*logic->FrameChan().Recv(), *state::EditorLayout(100, 200));
  EXPECT_EQ(logic->Scale(), 1);
}

TEST(Logic, WithoutAReceiverTheFirstUpdateIsAppliedAndTheSecondSenderWaits) {
  std::shared_ptr<Logic> logic = startLogic(390, 844);
  logic->ConfigChan().Send(ScaleEvent{3});  // taken although no one receives lists

  std::atomic<bool> secondSent = false;
  std::thread secondSender([&] {
    logic->ConfigChan().Send(ConfigEvent{100, 200});
    secondSent = true;
  });
  awaitParkedSender(logic->FrameChan());  // the loop waits in its send...
  EXPECT_EQ(logic->Scale(), 3);           // ...with the update applied and mu released
  awaitParkedSender(logic->ConfigChan());
  EXPECT_FALSE(secondSent);

  // This list was laid out before the second update was taken, so it has the old size. Receiving
  // it frees the loop to take that update.
  EXPECT_EQ(*logic->FrameChan().Recv(), *state::EditorLayout(390, 844));
  // The second Send returns once the loop takes the update, before the resulting list is received,
  // so this join does not depend on the next Recv.
  secondSender.join();
  EXPECT_TRUE(secondSent);
  EXPECT_EQ(*logic->FrameChan().Recv(), *state::EditorLayout(100, 200));
}

}  // namespace
}  // namespace vell::logic
