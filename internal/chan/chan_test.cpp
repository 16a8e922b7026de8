// Unbuffered hand-over, select fairness, and no lost or doubled values under contention.
#include "internal/chan/chan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace vell::chan {
namespace {

// Real threads act as senders and receivers while the test thread checks the outcome. A sender
// counted by WaitingSenders is still blocked in Send, so awaitParkedSender polls for one to give
// later checks a known starting point instead of a guessed delay. Plain results written by a
// thread are read only after it is joined. The poll has no time limit: if no sender arrives, the
// test hangs.
template <class T>
void awaitParkedSender(const Chan<T>& chan) {
  while (chan.WaitingSenders() == 0) {
    std::this_thread::yield();
  }
}

TEST(Chan, SendReturnsOnlyAfterTheReceiverTookTheValue) {
  Chan<int> numbers;
  std::atomic<bool> sendReturned = false;
  std::thread sender([&] {
    numbers.Send(7);
    sendReturned = true;
  });
  awaitParkedSender(numbers);
  EXPECT_FALSE(sendReturned);
  EXPECT_EQ(numbers.Recv(), 7);
  // Recv can return before the sender thread stores the flag, so the join has to come before the
  // flag is read as true.
  sender.join();
  EXPECT_TRUE(sendReturned);
  EXPECT_EQ(numbers.WaitingSenders(), 0u);
}

TEST(Chan, ReceiverWaitingFirstGetsTheValue) {
  Chan<std::unique_ptr<int>> boxes;  // values are moved, never copied
  std::unique_ptr<int> received;
  std::thread receiver([&] { received = boxes.Recv(); });
  boxes.Send(std::make_unique<int>(42));
  receiver.join();
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(*received, 42);
}

TEST(Select, TakesTheChannelThatGetsASender) {
  Chan<int> idle;
  Chan<std::string> busy;
  std::thread sender([&] { busy.Send("hello"); });
  std::string got;
  Select(OnRecv(idle, [](int) { ADD_FAILURE() << "nothing was sent on idle"; }),
         OnRecv(busy, [&](std::string s) { got = std::move(s); }));
  sender.join();
  EXPECT_EQ(got, "hello");
}

TEST(Select, SameChannelTwiceReceivesOnce) {
  Chan<int> numbers;
  std::thread sender([&] { numbers.Send(1); });
  int calls = 0;
  Select(OnRecv(numbers, [&](int) { ++calls; }), OnRecv(numbers, [&](int) { ++calls; }));
  sender.join();
  // One value was sent, so 2 would mean both cases fired for it and 0 that neither handler ran.
  EXPECT_EQ(calls, 1);
}

TEST(Select, PicksEachReadyCaseAboutEquallyOften) {
  constexpr int rounds = 3000;
  std::array<Chan<int>, 3> chans;
  std::vector<std::thread> senders;
  for (Chan<int>& chan : chans) {
    // Enough to be picked in every round; what is left is drained below.
    senders.emplace_back([&chan] {
      // Before the last round at most 2999 values are gone from one channel, so 3000 sends still
      // leave it a sender to park.
      for (int i = 0; i < rounds; ++i) {
        chan.Send(i);
      }
    });
  }
  std::array<int, 3> picked{};
  for (int round = 0; round < rounds; ++round) {
    for (const Chan<int>& chan : chans) {
      awaitParkedSender(chan);  // all three ready before every select
    }
    Select(OnRecv(chans[0], [&](int) { ++picked[0]; }), OnRecv(chans[1], [&](int) { ++picked[1]; }),
           OnRecv(chans[2], [&](int) { ++picked[2]; }));
  }
  for (std::size_t c = 0; c < chans.size(); ++c) {
    // A channel picked 1000 times still has 2000 values to hand over; without this drain its
    // sender would block and the join below would hang.
    for (int left = rounds - picked[c]; left > 0; --left) {
      chans[c].Recv();
    }
  }
  for (std::thread& sender : senders) {
    sender.join();
  }
  EXPECT_EQ(picked[0] + picked[1] + picked[2], rounds);
  for (int count : picked) {
    // An even split is 1000 each; the bounds are 3000 * 25 / 100 = 750 and 3000 * 42 / 100 = 1260.
    // Multiplying first matters, since 25 / 100 alone is 0 in integers.
    EXPECT_GE(count, rounds * 25 / 100) << picked[0] << " " << picked[1] << " " << picked[2];
    EXPECT_LE(count, rounds * 42 / 100) << picked[0] << " " << picked[1] << " " << picked[2];
  }
}

// Senders on two channels; plain receivers on each and selects over both. Every value must
// arrive exactly once.
TEST(Select, UnderContentionNoValueIsLostOrDoubled) {
  constexpr int sendersPerChan = 2;
  constexpr int valuesPerSender = 2000;
  constexpr int receiversPerChan = 2;
  constexpr int selectors = 3;
  constexpr int stopValue = -1;
  Chan<int> a;
  Chan<int> b;

  // Lists 0 to 3 belong to the plain receivers and 4 to 6 to the selects. Sized up front, the
  // vector never moves the lists the threads refer to, and each thread appends only to its own, so
  // no lock is needed.
  std::vector<std::vector<int>> received(2 * receiversPerChan + selectors);
  std::vector<std::thread> receivers;
  for (int r = 0; r < 2 * receiversPerChan; ++r) {
    Chan<int>& chan = r % 2 ? b : a;
    receivers.emplace_back([&chan, &mine = received[r]] {
      for (int v = chan.Recv(); v != stopValue; v = chan.Recv()) {
        mine.push_back(v);
      }
    });
  }
  std::vector<std::unique_ptr<Chan<bool>>> stops;
  for (int s = 0; s < selectors; ++s) {
    // Held by pointer so a channel keeps its address when the vector grows while earlier selects
    // still use it.
    stops.push_back(std::make_unique<Chan<bool>>());
    receivers.emplace_back([&, &stop = *stops.back(), &mine = received[2 * receiversPerChan + s]] {
      for (bool done = false; !done;) {
        auto keep = [&mine](int v) { mine.push_back(v); };
        Select(OnRecv(a, keep), OnRecv(b, keep), OnRecv(stop, [&done](bool) { done = true; }));
      }
    });
  }

  std::vector<std::thread> senders;
  for (int s = 0; s < 2 * sendersPerChan; ++s) {
    Chan<int>& chan = s % 2 ? b : a;
    senders.emplace_back([&chan, s] {
      for (int i = 0; i < valuesPerSender; ++i) {
        // Sender s covers its own block of 2000, so sender 3 ends at 3 * 2000 + 1999 = 7999; the
        // values are distinct and none equals stopValue.
        chan.Send(s * valuesPerSender + i);
      }
    });
  }
  for (std::thread& sender : senders) {
    sender.join();
  }
  // Every value has been taken; stop the selects first so the stop values below can only
  // reach the plain receivers they are meant for.
  for (const auto& stop : stops) {
    stop->Send(true);
  }
  for (int r = 0; r < receiversPerChan; ++r) {
    // A receiver leaves its loop at its first stop value, so two per channel end both receivers
    // there.
    a.Send(stopValue);
    b.Send(stopValue);
  }
  for (std::thread& receiver : receivers) {
    receiver.join();
  }

  std::vector<int> all;
  for (const std::vector<int>& mine : received) {
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  std::vector<int> want(2 * sendersPerChan * valuesPerSender);
  std::iota(want.begin(), want.end(), 0);
  EXPECT_EQ(all, want);
  // Indices 4 to 6 follow from receiversPerChan and selectors and must change with them.
  const std::size_t bySelects = received[4].size() + received[5].size() + received[6].size();
  EXPECT_GT(bySelects, 0u);
}

}  // namespace
}  // namespace vell::chan
