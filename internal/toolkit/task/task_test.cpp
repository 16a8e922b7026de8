// A task runs on its own thread with the stack asked for; one that cannot start says why.
#include "internal/toolkit/task/task.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <future>
#include <memory>

namespace vell::toolkit::task {
namespace {

struct Seen {
  std::size_t stackBytes = 0;
  char name[16] = {};
  bool detached = false;
};

Seen runAndLook(std::string_view name, std::size_t stackBytes) {
  // Owned by the task too: the promise outlives the thread's last touch of it.
  auto seen = std::make_shared<std::promise<Seen>>();
  std::future<Seen> result = seen->get_future();
  const std::string err = StartDetached(name, stackBytes, [seen] {
    Seen s;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &s.stackBytes);
    int state = 0;
    pthread_attr_getdetachstate(&attr, &state);
    s.detached = state == PTHREAD_CREATE_DETACHED;
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), s.name, sizeof s.name);
    seen->set_value(s);
  });
  EXPECT_EQ(err, "");
  return result.get();
}

TEST(Task, RunsDetachedWithTheStackAndNameAskedFor) {
  const Seen seen = runAndLook("frame receiver", 256 * 1024);
  EXPECT_GE(seen.stackBytes, 256u * 1024);
  // Not the 8 MiB default (ThreadSanitizer adds its own share to the size asked for).
  EXPECT_LT(seen.stackBytes, 2u * 1024 * 1024);
  EXPECT_STREQ(seen.name, "frame receiver");
  EXPECT_TRUE(seen.detached);
}

TEST(Task, AStackBelowTheMinimumGetsTheMinimumAndALongNameIsCut) {
  const Seen seen = runAndLook("a task with a long name", 1);
  EXPECT_GE(seen.stackBytes, static_cast<std::size_t>(PTHREAD_STACK_MIN));
  EXPECT_STREQ(seen.name, "a task with a l");
}

TEST(Task, AThreadThatCannotStartIsAnErrorNotAnException) {
  bool ran = false;
  const std::size_t absurdBytes = SIZE_MAX / 2;
  std::string err;
  EXPECT_NO_THROW(err = StartDetached("logic task", absurdBytes, [&ran] { ran = true; }));
  EXPECT_EQ(err.rfind("cannot start the logic task (", 0), 0u) << err;
  EXPECT_NE(err.find("stack): "), std::string::npos) << err;
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vell::toolkit::task
