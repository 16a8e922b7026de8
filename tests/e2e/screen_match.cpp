// The vell screen found by its bars, and compared pixel by pixel.
#include "tests/e2e/screen_match.hpp"

#include "tests/e2e/vell_fixture.hpp"

namespace vell::e2e {
namespace {

bool isBarCorner(const Image& img, int x, int y, int marginPx) {
  // Pixels outside the image read as (-1, -1, -1), matching neither colour, so these probes need
  // no bounds checks.
  if (pixel(img, x, y) != barGrey || pixel(img, x - 1, y) != white ||
      pixel(img, x, y - 1) != white || pixel(img, x - marginPx, y - marginPx) != white) {
    return false;
  }
  // With the corner itself, 100 grey pixels in a row are required, so a short grey run is not
  // taken for a bar.
  for (int run = 1; run < 100; ++run) {
    if (pixel(img, x + run, y) != barGrey) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Screen> findScreen(const Image& img, int marginPx) {
  for (int y = marginPx; y < img.Height; ++y) {
    for (int x = marginPx; x < img.Width; ++x) {
      if (!isBarCorner(img, x, y, marginPx)) {
        continue;
      }
      int right = x;
      while (pixel(img, right + 1, y) == barGrey) {
        ++right;
      }
      // The last match wins: the status bar's own lower edge can match first, and the bottom bar
      // further down column x then replaces it.
      int bottom = -1;
      for (int row = y; row < img.Height; ++row) {
        bool marginBelow = pixel(img, x, row) == barGrey;
        for (int gap = 1; gap <= marginPx && marginBelow; ++gap) {
          marginBelow = pixel(img, x, row + gap) == white;
        }
        if (marginBelow) {
          bottom = row;
        }
      }
      if (bottom > y) {
        // With a margin of 10 and the corner at (10,10), right 379 and bottom 833 give a 390 x 844
        // screen at (0,0).
        return Screen{x - marginPx, y - marginPx, right + 1 + marginPx - (x - marginPx),
                      bottom + 1 + marginPx - (y - marginPx)};
      }
    }
  }
  return std::nullopt;
}

std::string difference(const Image& shown, const Screen& at, const Image& want) {
  int differing = 0;
  std::string first;
  for (int y = 0; y < want.Height; ++y) {
    for (int x = 0; x < want.Width; ++x) {
      const std::uint8_t* w = want.At(x, y);
      // Counts only on a mismatch; alpha is ignored, and places outside `shown` count as
      // differing.
      if (pixel(shown, at.X + x, at.Y + y) != Rgb{w[0], w[1], w[2]} && ++differing == 1) {
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " pixels differ, first at " + first;
}

}  // namespace vell::e2e
