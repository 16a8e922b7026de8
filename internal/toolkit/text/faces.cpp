// Loading the collection's faces and choosing among them.
#include "internal/toolkit/text/faces.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace vell::toolkit::text {
namespace {

// Prepares a font collection for shaping and picks faces from it. The constructor copies the
// descriptions and sorts out roles and scripts without opening a font; Load later builds the
// FreeType and HarfBuzz objects for one face from the same bytes. Primary, Serves and the fallback
// list work on descriptions alone, while Covers and Metrics need the HarfBuzz font and so a loaded
// face. Each face remembers the scale last set on its font, which successive calls share.
std::vector<hb_feature_t> ParseFeatures(std::string_view list) {
  std::vector<hb_feature_t> features;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view one = list.substr(0, comma);
    hb_feature_t feature;
    if (!one.empty() &&
        hb_feature_from_string(one.data(), static_cast<int>(one.size()), &feature)) {
      features.push_back(feature);
    }
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return features;
}

std::vector<UScriptCode> ParseScripts(std::string_view list) {
  std::vector<UScriptCode> scripts;
  while (!list.empty()) {
    const std::size_t space = list.find(' ');
    // ICU wants a null-terminated name, which a piece of a view is not.
    const std::string one(list.substr(0, space));
    const int code = u_getPropertyValueEnum(UCHAR_SCRIPT, one.c_str());
    if (code != UCHAR_INVALID_CODE) scripts.push_back(static_cast<UScriptCode>(code));
    list = space == std::string_view::npos ? std::string_view{} : list.substr(space + 1);
  }
  return scripts;
}

}  // namespace

void FaceSet::Load(LoadedFace& face) {
  // Set before anything can fail, so a face that does not open is not tried again.
  face.Loaded = true;
  const fonts::Face& desc = face.Desc;
  FT_Face ft = nullptr;
  // FreeType reads the bytes in place, so desc.Data must outlive face.Ft; on failure Ft stays
  // null.
  if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(desc.Data.data()),
                         static_cast<FT_Long>(desc.Data.size()), 0, &ft) == 0) {
    face.Ft.reset(ft);
  }
  HbBlob blob(hb_blob_create(reinterpret_cast<const char*>(desc.Data.data()),
                             static_cast<unsigned>(desc.Data.size()), HB_MEMORY_MODE_READONLY,
                             nullptr, nullptr));
  HbFace hbFace(hb_face_create(blob.get(), 0));
  // The font holds its own reference to the face, and the face to the blob, so both local handles
  // may go.
  face.Hb.reset(hb_font_create(hbFace.get()));
  face.Features = ParseFeatures(desc.Features);
  if (ft != nullptr && FT_HAS_COLOR(ft) && !FT_IS_SCALABLE(ft) && ft->num_fixed_sizes > 0) {
    face.Color = true;
    int best = 0;  // the largest strike: downscaling keeps the most detail
    for (int i = 1; i < ft->num_fixed_sizes; ++i) {
      if (ft->available_sizes[i].y_ppem > ft->available_sizes[best].y_ppem) best = i;
    }
    face.StrikeIndex = best;
    // y_ppem is in 26.6, so 6976 means 109 pixels per em.
    face.StrikePxPerEm = static_cast<float>(ft->available_sizes[best].y_ppem) / 64.0f;
  }
}

bool LoadedFace::Covers(char32_t cp) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(Hb.get(), cp, &glyph) != 0;
}

void LoadedFace::SetShapingSize(Fixed pxPerEm) {
  if (HbScale != pxPerEm.Raw()) {
    HbScale = pxPerEm.Raw();
    hb_font_set_scale(Hb.get(), HbScale, HbScale);
  }
}

FaceMetrics LoadedFace::Metrics(Fixed pxPerEm) {
  SetShapingSize(pxPerEm);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(Hb.get(), &extents);
  // HarfBuzz gives the descender as negative below the baseline: -256 becomes a Descent of 4
  // pixels.
  return FaceMetrics{Fixed::FromRaw(extents.ascender), Fixed::FromRaw(-extents.descender),
                     Fixed::FromRaw(extents.line_gap)};
}

FaceSet::FaceSet(FT_Library library, const fonts::Collection& collection) : library_(library) {
  faces_.resize(collection.size());
  scripts_.resize(collection.size());
  for (std::size_t i = 0; i < collection.size(); ++i) {
    const fonts::Face& desc = collection[i];
    const auto index = static_cast<std::uint16_t>(i);
    faces_[index].Desc = desc;
    scripts_[index] = ParseScripts(desc.Scripts);
    if (desc.Role == fonts::Role::Script || desc.Role == fonts::Role::Fallback) {
      fallbacks_.push_back(index);
    }
    // The first emoji face wins.
    if (desc.Role == fonts::Role::Emoji && emoji_ < 0) emoji_ = index;
  }
}

bool FaceSet::Serves(std::size_t i, char32_t cp) const {
  const std::vector<UScriptCode>& served = scripts_[i];
  if (served.empty()) return true;
  return std::any_of(served.begin(), served.end(), [cp](UScriptCode script) {
    return uscript_hasScript(static_cast<UChar32>(cp), script) != 0;
  });
}

std::uint16_t FaceSet::Primary(const fonts::Font& font) const {
  bool typefaceKnown = false;
  for (const LoadedFace& f : faces_) {
    typefaceKnown |= f.Desc.Role == fonts::Role::Primary && f.Desc.Typeface == font.Typeface;
  }
  const std::string_view typeface = typefaceKnown ? std::string_view(font.Typeface) : "";
  std::uint16_t best = 0;
  int bestScore = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const fonts::Face& d = faces_[i].Desc;
    if (d.Role != fonts::Role::Primary || d.Typeface != typeface) continue;
    // A wrong style costs more than a weight gap: asked for 400, the same style at 700 scores 300
    // and beats another style at 400 with 10000.
    const int score = (d.Style != font.Style ? 10000 : 0) +
                      std::abs(static_cast<int>(d.Weight) - static_cast<int>(font.Weight));
    // On a tie the earlier face stays; with no candidate at all the result is face 0.
    if (score < bestScore) {
      bestScore = score;
      best = static_cast<std::uint16_t>(i);
    }
  }
  return best;
}

}  // namespace vell::toolkit::text
