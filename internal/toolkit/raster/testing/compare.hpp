// How the CPU painter's pixels stand to the GL painter's, for the tests that compare them.
//
// The two agree exactly but for one rounding. Both premultiply colours and scale a source by
// its coverage with every product rounded to nearest. To blend, llvmpipe scales the pixel
// under a source by (255 - source alpha) in 8 bits as (t + (t >> 8) + 128) >> 8, t the
// product of the two bytes: that is t / 255 rounded, except for 12 products (212 × 169 is
// one, 140.502 giving 140) where it is one less. pixman rounds them all. So where a
// translucent source lands on a pixel whose channel and inverse alpha form one of those
// pairs, the CPU channel is the GL channel plus 1; never minus, and never more: one step
// behind, the next blend's product moves by less than 1 and the gap does not grow. White
// (255) and the bars' grey (230) are in no such pair, so text and images over them agree
// exactly; translucent layers over translucent layers may not.
#pragma once

#include <string>

#include "internal/toolkit/image/image.hpp"

namespace vell::toolkit::raster::testing {

struct Difference {
  int Pixels = 0;                // pixels with any channel apart
  int MostAbove = 0;             // how far a CPU channel lies above the GL one, at most
  int MostBelow = 0;             // how far below, at most
  int FirstX = -1, FirstY = -1;  // the first pixel apart, in reading order

  // The one rounding above explains it: each channel equal, or the CPU's one above.
  bool WithinRounding() const { return MostBelow == 0 && MostAbove <= 1; }
  std::string Describe() const;
};

// Compares two paintings of one size, premultiplied as the painters store them (an image
// read back is not: it is premultiplied again, which gives the stored bytes back exactly).
Difference Compare(const image::Image& gl, const image::Image& cpu);

}  // namespace vell::toolkit::raster::testing
