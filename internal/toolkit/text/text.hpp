// The text shaper: lays out UTF-8 text over a font collection (HarfBuzz shaping, ICU line
// breaking and bidi, FreeType outlines, per-character fallback, colour emoji), yields the
// glyphs of the last layout one by one, and turns runs of them into clip outlines and
// bitmap calls.
//
// Glyphs come line by line, each line in visual order (left to right on the screen); their
// clusters point into the logical text, so a right-to-left run shows falling clusters.
//
// A Shaper holds one current layout and a position in its glyphs: Layout() replaces both,
// NextGlyph() advances. Shape() and Bitmaps() may be called between glyph steps without
// disturbing the walk. Not thread-safe: one shaper belongs to one thread (Warm()'s helper
// thread is its own: every other call waits for it first).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/text/fixed.hpp"

namespace vell::toolkit::text {

enum class Alignment { Start, Middle, End };

struct LayoutParams {
  Fixed PxPerEm;              // text size in pixels per em
  std::int32_t MaxWidth = INT32_MAX;  // pixels; lines break to fit it; 0 or less: nothing fits
  std::int32_t MinWidth = 0;  // pixels; aligned text is placed within max(width, this)
  std::int32_t MaxLines = 0;  // 0: no limit
  std::string Truncator;      // appended where MaxLines cuts the text; empty means "…"
  text::Alignment Alignment = text::Alignment::Start;
  frame::Locale Locale;
  fonts::Font Font;           // typeface, style, weight; empty typeface: the default
  Fixed LineHeight;           // 0: the font's own line height
  float LineHeightScale = 0;  // 0: 1.0
};

enum GlyphFlags : std::uint16_t {
  FlagLineBreak = 1 << 0,  // the last glyph of a laid-out line
  FlagTruncator = 1 << 1,  // part of the truncator
  FlagColor = 1 << 2,      // a bitmap (colour) glyph, drawn by Bitmaps()
  FlagNewline = 1 << 3,    // a hard line break in the text
  // Its cluster starts inside a grapheme that an earlier cluster began (a prepended sign
  // before its letter, jamo that do not compose): text cut before it would end in half of
  // what the reader sees as one character.
  FlagInsideGrapheme = 1 << 4,
};

struct Glyph {
  std::uint32_t ID = 0;    // glyph index in its face
  std::uint16_t Face = 0;  // index of the face in the shaper's collection
  Fixed X;                 // origin, from the left edge of the laid-out text
  std::int32_t Y = 0;      // baseline, whole pixels below the top edge
  Fixed Advance;
  Fixed Ascent, Descent;   // of its face at its size; Descent is below the baseline, >= 0
  Fixed OffsetX, OffsetY;  // drawing offset from the origin (HarfBuzz offsets), y down
  Fixed PxPerEm;           // the size it was shaped at
  std::uint16_t Flags = 0;
  std::uint32_t Cluster = 0;  // byte offset of its cluster in the text
  std::uint16_t Runes = 0;    // code points of its cluster (0 for later glyphs of a cluster)
};

class Shaper {
 public:
  explicit Shaper(const fonts::Collection& collection);
  virtual ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // Readies, on a helper thread, what the first text in `font` needs: its face opened (the
  // other faces still open on first use), HarfBuzz's tables for it and FreeType's glyph
  // loader. For a thread about to wait for something else (a window being created); the
  // shaper's next call waits until it is done. Lays out nothing: caches stay empty.
  // `beforeWarming`, when given, runs on the helper first: tests hold the helper there to
  // make a call overlap the warm-up.
  void Warm(const fonts::Font& font = {}, std::function<void()> beforeWarming = {});
  // Lays out `text`; invalid UTF-8 shapes as U+FFFD.
  virtual void Layout(const LayoutParams& params, std::string_view text);
  // The next glyph of the last layout; false when none are left.
  virtual bool NextGlyph(Glyph& out);
  // The outline of a run of one line, origin at the first glyph's origin on the baseline;
  // every glyph at its X relative to the first, Y ignored. Colour glyphs contribute no outline.
  virtual ops::Path Shape(std::span<const Glyph> run);
  // A call drawing the run's colour glyphs as images in their own colours, relative to the
  // same origin as Shape(); the empty call when the run has none.
  virtual ops::Call Bitmaps(std::span<const Glyph> run);

  // Lookups answered from the caches and work done afresh, for tests and benchmarks.
  struct CacheStats {
    std::uint64_t LayoutHits = 0, LayoutMisses = 0;
    std::uint64_t PathHits = 0, PathMisses = 0;
    std::uint64_t BitmapHits = 0, BitmapMisses = 0;
  };
  CacheStats Stats() const;
  // Forgets every cached layout, outline, bitmap, path and call; the current layout stays.
  void ClearCaches();

 protected:
  Shaper();  // for fixtures that script their own glyphs

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vell::toolkit::text
