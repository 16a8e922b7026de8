// Premultiplied upload and frame-based pruning of image textures.
#include "internal/toolkit/gpu/image_textures.hpp"

namespace vell::toolkit::gpu {

// Reuses the cached texture while the entry still holds this image. Otherwise it premultiplies the
// pixels into the shared scratch buffer and uploads them, leaving the texture bound to the active
// unit.
GLuint ImageTextures::Get(const std::shared_ptr<const image::Image>& img, std::uint64_t frame,
                          bool& uploaded) {
  uploaded = false;
  // On a miss this inserts an empty entry, whose texture id of 0 fails the test below and leads to
  // an upload.
  Entry& entry = entries_[img.get()];
  entry.LastUsedFrame = frame;
  if (entry.Image == img && entry.Texture.Id() != 0) return entry.Texture.Id();

  entry.Image = img;
  if (entry.Texture.Id() == 0) entry.Texture = MakeTexture();
  const std::size_t rowBytes = static_cast<std::size_t>(img->Width) * 4;
  premultiplied_.resize(rowBytes * static_cast<std::size_t>(img->Height));
  for (int y = 0; y < img->Height; ++y) {
    const std::uint8_t* in = img->At(0, y);
    std::uint8_t* out = premultiplied_.data() + rowBytes * y;
    for (int x = 0; x < img->Width; ++x, in += 4, out += 4) {
      const unsigned alpha = in[3];
      // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101, where plain
      // division gives 100.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>((in[c] * alpha + 127) / 255);
      out[3] = in[3];
    }
  }
  glBindTexture(GL_TEXTURE_2D, entry.Texture.Id());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->Width, img->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               premultiplied_.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  CheckGl("image texture upload");
  uploaded = true;
  return entry.Texture.Id();
}

void ImageTextures::Prune(std::uint64_t frame) {
  std::erase_if(entries_, [frame](const auto& item) {
    // Adding on the left avoids unsigned wrap-around in the first 120 frames. An entry last used
    // in frame 10 survives frame 130 and goes in 131.
    return item.second.LastUsedFrame + kKeepFrames < frame;
  });
}

}  // namespace vell::toolkit::gpu
