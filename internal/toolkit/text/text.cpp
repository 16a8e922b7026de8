// The shaper: its caches in front of the layouter and the glyph art, the glyph walk, and
// the conversion of glyph runs to clip paths and bitmap calls.
#include "internal/toolkit/text/text.hpp"

#include <bit>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/text/faces.hpp"
#include "internal/toolkit/text/glyph_art.hpp"
#include "internal/toolkit/text/handles.hpp"
#include "internal/toolkit/text/layout.hpp"
#include "internal/toolkit/text/lru.hpp"

namespace vell::toolkit::text {
namespace {

std::uint64_t HashText(std::string_view s) { return std::hash<std::string_view>{}(s); }

std::uint64_t HashParams(const LayoutParams& p) {
  std::uint64_t h = HashMix(0, static_cast<std::uint32_t>(p.PxPerEm.Raw()));
  for (std::int64_t v :
       {std::int64_t{p.MaxWidth}, std::int64_t{p.MinWidth}, std::int64_t{p.MaxLines},
        std::int64_t(p.Alignment), std::int64_t(p.Locale.Direction), std::int64_t(p.Font.Style),
        std::int64_t(p.Font.Weight), std::int64_t{p.LineHeight.Raw()},
        std::int64_t{std::bit_cast<std::uint32_t>(p.LineHeightScale)}}) {
    h = HashMix(h, static_cast<std::uint64_t>(v));
  }
  h = HashMix(h, HashText(p.Truncator));
  h = HashMix(h, HashText(p.Locale.Language));
  return HashMix(h, HashText(p.Font.Typeface));
}

bool SameParams(const LayoutParams& a, const LayoutParams& b) {
  return a.PxPerEm == b.PxPerEm && a.MaxWidth == b.MaxWidth && a.MinWidth == b.MinWidth &&
         a.MaxLines == b.MaxLines && a.Truncator == b.Truncator && a.Alignment == b.Alignment &&
         a.Locale.Language == b.Locale.Language && a.Locale.Direction == b.Locale.Direction &&
         a.Font.Typeface == b.Font.Typeface && a.Font.Style == b.Font.Style &&
         a.Font.Weight == b.Font.Weight && a.LineHeight == b.LineHeight &&
         std::bit_cast<std::uint32_t>(a.LineHeightScale) ==
             std::bit_cast<std::uint32_t>(b.LineHeightScale);
}

// What of a glyph decides how a run looks: placement relative to the run's first glyph.
struct RunGlyph {
  std::uint32_t ID;
  std::uint16_t Face, Flags;
  std::int32_t X, OffsetX, OffsetY, PxPerEm;
  friend bool operator==(const RunGlyph&, const RunGlyph&) = default;
};

RunGlyph ToRunGlyph(const Glyph& g, Fixed firstX) {
  return RunGlyph{g.ID,
                  g.Face,
                  static_cast<std::uint16_t>(g.Flags & (FlagColor | FlagNewline)),
                  static_cast<std::int32_t>(std::int64_t{g.X.Raw()} - firstX.Raw()),
                  g.OffsetX.Raw(),
                  g.OffsetY.Raw(),
                  g.PxPerEm.Raw()};
}

std::uint64_t HashRun(std::span<const Glyph> run) {
  std::uint64_t h = run.size();
  for (const Glyph& g : run) {
    const RunGlyph r = ToRunGlyph(g, run.front().X);
    h = HashMix(h, (std::uint64_t{r.ID} << 32) | (std::uint64_t{r.Face} << 16) | r.Flags);
    h = HashMix(h, (std::uint64_t(std::uint32_t(r.X)) << 32) | std::uint32_t(r.PxPerEm));
    h = HashMix(h, (std::uint64_t(std::uint32_t(r.OffsetX)) << 32) | std::uint32_t(r.OffsetY));
  }
  return h;
}

std::vector<RunGlyph> RunKey(std::span<const Glyph> run) {
  std::vector<RunGlyph> key;
  key.reserve(run.size());
  for (const Glyph& g : run) key.push_back(ToRunGlyph(g, run.front().X));
  return key;
}

bool SameRun(const std::vector<RunGlyph>& key, std::span<const Glyph> run) {
  if (key.size() != run.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (!(key[i] == ToRunGlyph(run[i], run.front().X))) return false;
  }
  return true;
}

// Where `g` is drawn from the run's origin, in pixels; in 64 bits, as the X of glyphs far
// apart may differ by more than 32 bits hold.
float OffsetFrom(const Glyph& first, const Glyph& g) {
  const std::int64_t raw = std::int64_t{g.X.Raw()} - first.X.Raw() + g.OffsetX.Raw();
  return static_cast<float>(raw) / 64.0f;
}

FtLibrary NewLibrary() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  return FtLibrary(library);
}

struct LayoutEntry {
  std::string Text;
  LayoutParams Params;
  std::shared_ptr<const std::vector<Glyph>> Glyphs;
};

struct PathEntry {
  std::vector<RunGlyph> Key;
  ops::Path Path;
};

struct CallEntry {
  std::vector<RunGlyph> Key;
  ops::Call Call;  // retains the list it was recorded in
};

}  // namespace

struct Shaper::Impl {
  explicit Impl(const fonts::Collection& collection)
      : library(NewLibrary()), faces(library.get(), collection), layouter(faces), art(faces) {}
  ~Impl() { Settle(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Waits for Warm()'s helper: after this the calling thread owns everything again.
  void Settle() {
    if (warmer.joinable()) warmer.join();
  }

  FtLibrary library;
  FaceSet faces;
  Layouter layouter;
  GlyphArt art;
  // Layouts by (text, every layout parameter); LRU, 256 entries: more than the distinct
  // strings of a screen, so a redrawn frame lays out nothing.
  LruCache<LayoutEntry> layouts{256};
  // Clip paths by glyph run (glyph ids, faces, sizes and positions relative to the first
  // glyph); LRU, 256 runs, for the same reason.
  LruCache<PathEntry> paths{256};
  // Bitmap calls by glyph run, keyed like paths; LRU, 64 runs: only runs with colour glyphs
  // are stored.
  LruCache<CallEntry> calls{64};

  std::shared_ptr<const std::vector<Glyph>> current;
  std::size_t next = 0;
  std::thread warmer;  // Warm()'s helper, while it runs the only user of the fields above
};

Shaper::Shaper() = default;
Shaper::Shaper(const fonts::Collection& collection) : impl_(std::make_unique<Impl>(collection)) {}
Shaper::~Shaper() = default;

void Shaper::Warm(const fonts::Font& font, std::function<void()> beforeWarming) {
  if (!impl_ || !impl_->library) return;
  Impl& s = *impl_;
  s.Settle();
  // Warming is a head start only: with no thread to be had (no processes left to the user),
  // the first layout opens the face itself.
  try {
    s.warmer = std::thread([&s, font, beforeWarming = std::move(beforeWarming)] {
      if (beforeWarming) beforeWarming();
      // A short text through the layouter (not its cache) and one outline: opening the face,
      // HarfBuzz's shaping tables and FreeType's sizing are all first-use costs.
      LayoutParams params;
      params.PxPerEm = Fixed::FromInt(16);
      params.Font = font;
      const std::vector<Glyph> glyphs = s.layouter.Lay(params, "Ag");
      if (!glyphs.empty()) (void)s.art.Outline(glyphs[0].Face, glyphs[0].ID, params.PxPerEm);
      marks::Mark("shaper warmed");
    });
  } catch (const std::system_error&) {
  }
}

void Shaper::Layout(const LayoutParams& params, std::string_view text) {
  if (!impl_) return;
  Impl& s = *impl_;
  s.Settle();
  s.next = 0;
  if (!s.library) {  // FreeType failed to start: nothing can be shaped
    s.current.reset();
    return;
  }
  const std::uint64_t hash = HashMix(HashText(text), HashParams(params));
  const LayoutEntry* hit = s.layouts.Find(
      hash, [&](const LayoutEntry& e) { return e.Text == text && SameParams(e.Params, params); });
  if (hit == nullptr) {
    auto glyphs = std::make_shared<const std::vector<Glyph>>(s.layouter.Lay(params, text));
    hit = &s.layouts.Insert(hash, LayoutEntry{std::string(text), params, std::move(glyphs)});
    marks::Mark("text shaped");
  }
  s.current = hit->Glyphs;
  s.next = 0;
}

bool Shaper::NextGlyph(Glyph& out) {
  if (!impl_ || !impl_->current || impl_->next >= impl_->current->size()) return false;
  out = (*impl_->current)[impl_->next++];
  return true;
}

ops::Path Shaper::Shape(std::span<const Glyph> run) {
  if (!impl_ || run.empty()) return ops::Path{};
  Impl& s = *impl_;
  s.Settle();
  const std::uint64_t hash = HashRun(run);
  if (const PathEntry* hit =
          s.paths.Find(hash, [&](const PathEntry& e) { return SameRun(e.Key, run); })) {
    return hit->Path;
  }
  std::vector<ops::PathPart> parts;
  parts.reserve(run.size());
  for (const Glyph& g : run) {
    if (g.Flags & (FlagColor | FlagNewline)) continue;
    std::shared_ptr<const ops::Outline> outline = s.art.Outline(g.Face, g.ID, g.PxPerEm);
    if (!outline) continue;  // nothing to fill: a space
    parts.push_back(
        ops::PathPart{std::move(outline), {OffsetFrom(run.front(), g), g.OffsetY.ToFloat()}});
  }
  ops::Path path(std::move(parts));
  s.paths.Insert(hash, PathEntry{RunKey(run), path});
  return path;
}

ops::Call Shaper::Bitmaps(std::span<const Glyph> run) {
  if (!impl_) return ops::Call{};
  bool anyColor = false;
  for (const Glyph& g : run) anyColor |= (g.Flags & FlagColor) != 0;
  if (!anyColor) return ops::Call{};
  Impl& s = *impl_;
  s.Settle();
  const std::uint64_t hash = HashRun(run);
  if (const CallEntry* hit =
          s.calls.Find(hash, [&](const CallEntry& e) { return SameRun(e.Key, run); })) {
    return hit->Call;
  }
  auto list = std::make_shared<ops::OpList>();
  ops::Recording recording = list->Record();
  for (const Glyph& g : run) {
    if (!(g.Flags & FlagColor)) continue;
    ColorBitmap bitmap = s.art.Bitmap(g.Face, g.ID, g.PxPerEm);
    if (!bitmap.Image) continue;
    ops::TransformToken at = list->PushOffset(
        {OffsetFrom(run.front(), g) + bitmap.Left, g.OffsetY.ToFloat() + bitmap.Top});
    list->SetImage(std::move(bitmap.Image));
    list->Paint();
    at.Pop();
  }
  ops::Call call = recording.Stop().Retaining(list);
  s.calls.Insert(hash, CallEntry{RunKey(run), call});
  return call;
}

Shaper::CacheStats Shaper::Stats() const {
  if (!impl_) return {};
  const Impl& s = *impl_;
  return CacheStats{s.layouts.Hits(), s.layouts.Misses(), s.paths.Hits(),
                    s.paths.Misses(), s.calls.Hits(),     s.calls.Misses()};
}

void Shaper::ClearCaches() {
  if (!impl_) return;
  impl_->Settle();
  impl_->layouts.Clear();
  impl_->paths.Clear();
  impl_->calls.Clear();
  impl_->art.Clear();
}

}  // namespace vell::toolkit::text
