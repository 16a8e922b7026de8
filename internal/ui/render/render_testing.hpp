// Shared pieces of the renderer's tests: a frame over an op list, icon stores, op listings.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/toolkit/embed/embed.hpp"
#include "internal/toolkit/frame/frame.hpp"
#include "internal/toolkit/image/image.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/ui/element/element.hpp"

namespace vell::render::testing {

// A frame of widthPx × heightPx (exact constraints) at `scale` pixels per Dp and per Sp.
inline toolkit::frame::FrameContext Frame(toolkit::ops::OpList& list, std::int64_t widthPx = 390,
                                          std::int64_t heightPx = 844, float scale = 1) {
  toolkit::frame::FrameContext gtx;
  gtx.Constraints.Min = {widthPx, heightPx};
  gtx.Constraints.Max = {widthPx, heightPx};
  gtx.Metric = {scale, scale};
  gtx.Ops = &list;
  return gtx;
}

inline element::WindowConstraints Constraints(const toolkit::frame::FrameContext& gtx) {
  return {{gtx.Constraints.Min.X, gtx.Constraints.Min.Y},
          {gtx.Constraints.Max.X, gtx.Constraints.Max.Y}};
}

// An image of one colour everywhere.
inline std::shared_ptr<const toolkit::image::Image> SolidImage(int widthPx, int heightPx,
                                                               toolkit::ops::Color c) {
  auto img = toolkit::image::Image::Blank(widthPx, heightPx);
  for (int y = 0; y < heightPx; ++y) {
    for (int x = 0; x < widthPx; ++x) {
      std::uint8_t* px = img.At(x, y);
      px[0] = c.R, px[1] = c.G, px[2] = c.B, px[3] = c.A;
    }
  }
  return std::make_shared<const toolkit::image::Image>(std::move(img));
}

// An icon store with the given files, for injecting into New.
struct IconStore {
  std::vector<std::vector<std::byte>> data;
  std::vector<toolkit::embed::File> files;

  void Add(std::string_view path, std::vector<std::byte> bytes) {
    data.push_back(std::move(bytes));
    paths.emplace_back(path);
  }
  toolkit::embed::Files Files() {
    files.clear();
    for (std::size_t i = 0; i < data.size(); ++i) files.push_back({paths[i], data[i]});
    return toolkit::embed::Files(files);
  }

 private:
  std::vector<std::string> paths;
};

inline std::vector<std::byte> PngOf(const toolkit::image::Image& img) {
  auto png = toolkit::image::EncodePng(img);
  EXPECT_TRUE(png.Ok());
  return png.Ok() ? png.Value() : std::vector<std::byte>{};
}

// The op listing with macro indentation and call ranges dropped, for comparing shapes of
// output without pinning list indices.
inline std::vector<std::string> Listing(const toolkit::ops::OpList& list) {
  std::vector<std::string> lines;
  for (std::string line : toolkit::ops::Inspect(list)) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.rfind("call [", 0) == 0) line = "call";
    lines.push_back(line);
  }
  return lines;
}

// The listing lines that start with `prefix`.
inline std::vector<std::string> LinesStarting(const toolkit::ops::OpList& list,
                                              std::string_view prefix) {
  std::vector<std::string> found;
  for (const std::string& line : Listing(list)) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

}  // namespace vell::render::testing
