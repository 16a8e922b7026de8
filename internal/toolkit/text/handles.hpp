// Owning handles for the FreeType, HarfBuzz and ICU objects the shaper holds, so each is
// released exactly once, in reverse order of creation.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <memory>
#include <type_traits>

namespace vell::toolkit::text {

template <class T, auto Release>
struct Releaser {
  void operator()(T* p) const { Release(p); }
};

template <class T, auto Release>
using Handle = std::unique_ptr<T, Releaser<T, Release>>;

using FtLibrary = Handle<std::remove_pointer_t<FT_Library>, FT_Done_FreeType>;
using FtFace = Handle<std::remove_pointer_t<FT_Face>, FT_Done_Face>;
using HbBlob = Handle<hb_blob_t, hb_blob_destroy>;
using HbFace = Handle<hb_face_t, hb_face_destroy>;
using HbFont = Handle<hb_font_t, hb_font_destroy>;
using HbBuffer = Handle<hb_buffer_t, hb_buffer_destroy>;
using BreakIterator = Handle<UBreakIterator, ubrk_close>;
using Bidi = Handle<UBiDi, ubidi_close>;

}  // namespace vell::toolkit::text
