// GL textures of painted images, uploaded premultiplied once and cached per image.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "internal/toolkit/gpu/gl_objects.hpp"
#include "internal/toolkit/image/image.hpp"

namespace vell::toolkit::gpu {

// Keyed by the image's address. Each entry holds a reference to its image, so the address
// cannot be taken by another image while the texture is cached and a stale texture is never
// shown. Textures (and their images) unused for kKeepFrames frames are dropped.
class ImageTextures {
 public:
  static constexpr std::uint64_t kKeepFrames = 120;

  // The texture for `img`, uploading it on first use; `uploaded` is set when it did.
  GLuint Get(const std::shared_ptr<const image::Image>& img, std::uint64_t frame, bool& uploaded);
  // Deletes textures not used in the last kKeepFrames frames.
  void Prune(std::uint64_t frame);

 private:
  struct Entry {
    std::shared_ptr<const image::Image> Image;  // kept alive while the texture is cached
    GlTexture Texture;
    std::uint64_t LastUsedFrame = 0;
  };
  std::unordered_map<const image::Image*, Entry> entries_;
  std::vector<std::uint8_t> premultiplied_;
};

}  // namespace vell::toolkit::gpu
