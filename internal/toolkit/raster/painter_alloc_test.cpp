// Checks that painting an unchanged frame again allocates nothing at all: not on the C++ heap
// and not in pixman or FreeType. Every allocation of the process goes through the counting
// malloc below while a frame is painted.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "internal/toolkit/raster/raster.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELL_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELL_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VELL_COUNTS_ALLOCATIONS
#define VELL_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The sanitizers own malloc, so the counting one exists only in builds without them. It
// forwards to glibc's allocator, which the libraries' own free() then releases.
#if VELL_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
  *p = memalign(alignment, size);
  return *p != nullptr ? 0 : ENOMEM;
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace vell::toolkit::raster {
namespace {

TEST(CpuPainterSteadyState, RepaintingTheSameListAllocatesNothing) {
  if (!VELL_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under sanitizers";
  constexpr int kWidthPx = 120, kHeightPx = 96;

  auto opaque = std::make_shared<image::Image>(image::Image::Blank(5, 5));
  for (std::size_t i = 3; i < opaque->Pixels.size(); i += 4) opaque->Pixels[i] = 255;
  auto translucent = std::make_shared<image::Image>(image::Image::Blank(7, 4));
  for (std::size_t i = 0; i < translucent->Pixels.size(); ++i) {
    translucent->Pixels[i] = static_cast<std::uint8_t>(i * 37);
  }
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
    const std::uint8_t alpha = i % 2 == 0 ? 200 : 255;
    list.SetColor({static_cast<std::uint8_t>(i * 8), 0, 0, alpha});
    list.Paint();
    clip.Pop();
  }
  ops::TransformToken at = list.PushOffset({3.25f, 40.5f});
  ops::ClipToken text = list.PushClip(line);
  list.SetColor({0, 0, 0, 255});
  list.Paint();
  list.SetImage(translucent);  // an image under an outline
  list.Paint();
  text.Pop();
  list.SetImage(opaque);
  list.Paint();
  at.Pop();
  list.SetImage(translucent);
  list.Paint();

  std::vector<std::uint32_t> pixels(kWidthPx * kHeightPx);
  const Target target{pixels.data(), kWidthPx, kHeightPx, kWidthPx * 4, Format::Xrgb8888};
  Painter painter;
  painter.Paint(list, target);  // first frame: fills the caches
  const long before = allocations.load();
  painter.Paint(list, target);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(painter.LastStats().MasksRasterised, 0);
  EXPECT_EQ(painter.LastStats().MaskCacheHits, 8 + 1) << "the image's rectangle meets one glyph";
  EXPECT_EQ(painter.LastStats().ImagesPremultiplied, 0);
}

}  // namespace
}  // namespace vell::toolkit::raster
