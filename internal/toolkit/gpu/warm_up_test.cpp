// The driver warm-up: it ends without leaving a thread behind, and painters built while it
// holds the compiler state paint what painters built without it paint.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "internal/toolkit/gpu/gpu.hpp"

namespace vell::toolkit::gpu {
namespace {

int ThreadCount() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

void Triangle(ops::OpList& list) {
  ops::ClipToken clip = list.PushClip(ops::PathBuilder()
                                          .MoveTo({3.3f, 2.6f})
                                          .LineTo({40.2f, 9.7f})
                                          .LineTo({12.1f, 50.4f})
                                          .Close()
                                          .Build());
  list.SetColor({0, 0, 0, 255});
  list.Paint();
  clip.Pop();
}

class DriverWarmUpTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");  // the warm-up must not need one
    unsetenv("WAYLAND_DISPLAY");
    // Holds the driver loaded, as the window's context does where the warm-up runs: Mesa
    // leaves allocations behind each time its driver is unloaded.
    auto created = Offscreen::Create(1, 1);
    ASSERT_TRUE(created.Ok()) << created.ErrorText();
    driver_ = std::move(created).Value();
  }

  std::unique_ptr<Offscreen> driver_;
};

TEST_F(DriverWarmUpTest, EndsItsThreadAndTheDriversThreads) {
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  { DriverWarmUp warmUp; }
  EXPECT_EQ(ThreadCount(), before);
  {
    DriverWarmUp warmUp;
    warmUp.Finish();
    warmUp.Finish();  // once is enough; again does nothing
  }
  EXPECT_EQ(ThreadCount(), before);
}

TEST_F(DriverWarmUpTest, PainterBuiltMeanwhilePaintsTheSame) {
  ops::OpList list;
  Triangle(list);
  image::Image withWarmUp;
  {
    DriverWarmUp warmUp;
    auto offscreen = Offscreen::Create(64, 64);
    ASSERT_TRUE(offscreen.Ok()) << offscreen.ErrorText();
    offscreen.Value()->GetPainter().BuildShaders();
    warmUp.Finish();
    withWarmUp = offscreen.Value()->Render(list);
  }
  auto offscreen = Offscreen::Create(64, 64);
  ASSERT_TRUE(offscreen.Ok()) << offscreen.ErrorText();
  const image::Image without = offscreen.Value()->Render(list);
  EXPECT_EQ(withWarmUp.Pixels, without.Pixels);
  EXPECT_NE(without.Pixels, image::Image::Blank(64, 64).Pixels);
}

}  // namespace
}  // namespace vell::toolkit::gpu
