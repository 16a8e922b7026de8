// The shaper's loaded faces: a FreeType face and a HarfBuzz font over each face's bytes,
// the choice of primary face for a requested font, and the fallback order.
#pragma once

#include <unicode/uscript.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/toolkit/fonts/fonts.hpp"
#include "internal/toolkit/text/fixed.hpp"
#include "internal/toolkit/text/handles.hpp"

namespace vell::toolkit::text {

// Vertical metrics at one size, 26.6; Descent is the distance below the baseline (>= 0).
struct FaceMetrics {
  Fixed Ascent, Descent, LineGap;
};

struct LoadedFace {
  fonts::Face Desc;
  bool Loaded = false;  // Ft, Hb and the fields below are set on first use
  FtFace Ft;
  HbFont Hb;
  std::vector<hb_feature_t> Features;
  bool Color = false;            // colour bitmaps (CBDT) instead of outlines
  int StrikeIndex = -1;          // bitmap strike used for colour glyphs
  float StrikePxPerEm = 0;       // its size
  std::int32_t HbScale = -1;     // scale currently set on Hb (26.6 pixels per em)
  std::int32_t FtCharSize = -1;  // char size currently set on Ft (26.6), -1: none/strike

  bool Covers(char32_t cp) const;
  // Sets the HarfBuzz scale so positions come out in 26.6 pixels at `pxPerEm`.
  void SetShapingSize(Fixed pxPerEm);
  FaceMetrics Metrics(Fixed pxPerEm);
};

class FaceSet {
 public:
  FaceSet(FT_Library library, const fonts::Collection& collection);

  std::size_t Size() const { return faces_.size(); }
  // Faces are opened on first use: most of the collection (other styles, the fallbacks)
  // is often never needed, and opening a face reads its tables.
  LoadedFace& operator[](std::size_t i) {
    if (!faces_[i].Loaded) Load(faces_[i]);
    return faces_[i];
  }

  bool Loaded(std::size_t i) const { return faces_[i].Loaded; }

  // The primary face nearest to `font`: its typeface (else the default one), then the same
  // style, then the closest weight.
  std::uint16_t Primary(const fonts::Font& font) const;
  // The script faces, then the symbol faces, in the collection's order.
  std::span<const std::uint16_t> Fallbacks() const { return fallbacks_; }
  fonts::Role Role(std::size_t i) const { return faces_[i].Desc.Role; }
  // Whether face i is meant for `cp`, answered without opening it: a script face serves
  // only the characters of its scripts (by Script_Extensions), the other faces serve all.
  bool Serves(std::size_t i, char32_t cp) const;
  int Emoji() const { return emoji_; }  // -1 when the collection has none

 private:
  void Load(LoadedFace& face);

  FT_Library library_;
  std::vector<LoadedFace> faces_;
  std::vector<std::vector<UScriptCode>> scripts_;  // per face; empty: any character
  std::vector<std::uint16_t> fallbacks_;
  int emoji_ = -1;
};

}  // namespace vell::toolkit::text
