// Checks that painting an unchanged frame again allocates nothing on the C++ heap: the
// painter reuses its vectors, caches and textures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "internal/toolkit/gpu/gpu.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define VELL_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELL_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VELL_COUNTS_ALLOCATIONS
#define VELL_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> allocations{0};
}  // namespace

// AddressSanitizer owns operator new, and Mesa's LLVM pairs its allocations with it, so the
// counting replacement exists only in builds without it.
#if VELL_COUNTS_ALLOCATIONS

// Every plain form is replaced, so memory from any of them is released by the matching
// one (the library's array forms would otherwise forward to ours). Out of line, so the
// compiler does not pair an inlined free() with operator new.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace vell::toolkit::gpu {
namespace {

TEST(PainterSteadyState, RepaintingTheSameListAllocatesNothing) {
  if (!VELL_COUNTS_ALLOCATIONS)
    GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
  auto created = Offscreen::Create(96, 96);
  ASSERT_TRUE(created.Ok()) << created.ErrorText();
  std::unique_ptr<Offscreen> offscreen = std::move(created).Value();

  auto picture = std::make_shared<image::Image>(image::Image::Blank(5, 5));
  std::vector<ops::PathPart> glyphs;
  for (int i = 0; i < 8; ++i) {
    glyphs.push_back({ops::PathBuilder()
                          .MoveTo({0, 0})
                          .QuadTo({6, 0}, {6, 6})
                          .CubicTo({4, 9}, {1, 9}, {0, 6})
                          .Close()
                          .BuildOutline(),
                      {7.3f * static_cast<float>(i), 0}});
  }
  const ops::Path line(glyphs);
  ops::OpList list;
  for (int i = 0; i < 30; ++i) {
    ops::ClipToken clip = list.PushClip(ops::Rect{i, i, i + 20, i + 3});
    list.SetColor({static_cast<std::uint8_t>(i * 8), 0, 0, 200});
    list.Paint();
    clip.Pop();
  }
  ops::TransformToken at = list.PushOffset({3.25f, 40.5f});
  ops::ClipToken text = list.PushClip(line);
  list.SetColor({0, 0, 0, 255});
  list.Paint();
  text.Pop();
  list.SetImage(picture);
  list.Paint();
  at.Pop();

  Painter& painter = offscreen->GetPainter();
  offscreen->Render(list);  // first frame: fills the caches and sizes the buffers
  const long before = allocations.load();
  painter.Paint(list, 96, 96);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(painter.LastStats().MasksRasterised, 0);
  EXPECT_EQ(painter.LastStats().MaskCacheHits, 8);
}

}  // namespace
}  // namespace vell::toolkit::gpu
