// The Painter: plays an operation list into quads (solid, coverage-masked, image), then
// draws them from one vertex buffer in a few draw calls.
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "internal/toolkit/gpu/coverage_atlas.hpp"
#include "internal/toolkit/gpu/gl_objects.hpp"
#include "internal/toolkit/gpu/gpu.hpp"
#include "internal/toolkit/gpu/image_textures.hpp"
#include "internal/toolkit/marks/marks.hpp"
#include "internal/toolkit/paint/geometry.hpp"
#include "internal/toolkit/paint/player.hpp"

namespace vell::toolkit::gpu {
namespace {

using paint::IntRect;
using paint::Premultiply;

// The text has no #version line because Compile() puts one in front. The locations must match the
// attribute indices set in Impl's constructor. In an 800 by 600 viewport, pixel (0, 0) maps to
// clip (-1, 1) and (800, 600) to (1, -1).
constexpr const char* kVertexShader = R"(
layout(location = 0) in vec2 aPositionPx;
layout(location = 1) in vec2 aMaskUv;
layout(location = 2) in vec2 aImageUv;
layout(location = 3) in vec4 aColor;
layout(location = 4) in float aUseImage;
uniform vec2 uViewportPx;
uniform float uMaskTexelSize;  // 1 / the atlas size, a power of two: the scaling is exact
out vec2 vMaskUv;
out vec2 vImageUv;
out vec4 vColor;
flat out float vUseImage;
void main() {
  // Pixels with a top-left origin to clip space, whose y points up.
  gl_Position = vec4(aPositionPx.x * 2.0 / uViewportPx.x - 1.0,
                     1.0 - aPositionPx.y * 2.0 / uViewportPx.y, 0.0, 1.0);
  vMaskUv = aMaskUv * uMaskTexelSize;
  vImageUv = aImageUv;
  vColor = aColor;
  vUseImage = aUseImage;
}
)";

// Coverage scales all four channels, alpha included, so the result stays premultiplied and suits
// the blend function in SetFrameState(). Quads without a mask sample the atlas's reserved block,
// where coverage is 1.
constexpr const char* kFragmentShader = R"(
uniform sampler2D uMask;
uniform sampler2D uImage;
in vec2 vMaskUv;
in vec2 vImageUv;
in vec4 vColor;
flat in float vUseImage;
out vec4 fragColor;
void main() {
  float coverage = texture(uMask, vMaskUv).r;
  vec4 source = vUseImage > 0.5 ? texture(uImage, vImageUv) : vColor;
  fragColor = source * coverage;  // both premultiplied
}
)";

// One corner of a quad. Colours are premultiplied.
struct Vertex {
  float X, Y;
  // Atlas texels, not 0..1 coordinates; the vertex shader scales them by uMaskTexelSize.
  float MaskU, MaskV;
  float ImageU, ImageV;
  // Four bytes that attribute 3 hands to the shader as 0..1 floats.
  std::uint8_t R, G, B, A;
  float UseImage;
};

GlShader Compile(GLenum stage, const char* body) {
  // GLSL wants #version ahead of everything else, so the dialect is chosen here at run time. ES
  // has no default float precision in fragment shaders, hence the extra line.
  const std::string header =
      epoxy_is_desktop_gl() ? "#version 330 core\n" : "#version 300 es\nprecision highp float;\n";
  const std::string source = header + body;
  const char* text = source.c_str();
  GlShader shader(glCreateShader(stage));
  glShaderSource(shader.Id(), 1, &text, nullptr);
  glCompileShader(shader.Id());
  GLint ok = GL_FALSE;
  glGetShaderiv(shader.Id(), GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader.Id(), sizeof log, nullptr, log);
    // The GlShader owner deletes the failed shader as the exception unwinds.
    throw std::runtime_error(std::string("painter shader: ") + log);
  }
  return shader;
}

GlProgram Link() {
  GlShader vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
  GlShader fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
  GlProgram program(glCreateProgram());
  glAttachShader(program.Id(), vertex.Id());
  glAttachShader(program.Id(), fragment.Id());
  glLinkProgram(program.Id());
  GLint ok = GL_FALSE;
  glGetProgramiv(program.Id(), GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(program.Id(), sizeof log, nullptr, log);
    throw std::runtime_error(std::string("painter program: ") + log);
  }
  // GL keeps a deleted shader alive while it is attached to a program. Detaching both lets the two
  // owners really free them on return.
  glDetachShader(program.Id(), vertex.Id());
  glDetachShader(program.Id(), fragment.Id());
  return program;
}

void ReleaseCompilerMemory() {
  // Mesa keeps megabytes of built-in function IR until told the compiler is done with; the
  // pages that frees lie among live blocks, so the heap is trimmed too.
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() >= 41 ||
      epoxy_has_gl_extension("GL_ARB_ES2_compatibility")) {
    // Desktop GL has this call only from 4.1 or with the extension tested above, while GLES 3.0
    // always has it. Calling it elsewhere would reach an entry point the driver lacks.
    glReleaseShaderCompiler();
  }
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

// Turns one operation list into draw calls. Paint() hands itself to the player as the sink, Fill()
// resolves each fill to textures and masks, EmitQuad() appends four vertices and extends a batch,
// and Flush() draws what is pending. Vertices and batches are always cleared together, since
// batches index into the vertices.
struct Painter::Impl final : paint::FillSink {
  // A run of quads drawn with one image texture (0 until an image quad needs one).
  struct Batch {
    GLuint ImageTexture = 0;
    // Counted in quads from the start of the pending vertices, so both are valid only until the
    // next flush.
    std::size_t FirstQuad = 0, QuadCount = 0;
  };

  Impl();
  void Prepare(int widthPx, int heightPx);
  void BuildProgram();
  void SetFrameState(int width, int height);
  void Paint(const ops::OpList& list, int widthPx, int heightPx, ops::Color background);
  void Fill(const paint::Fill& fill) override;
  void EmitQuad(const IntRect& area, const IntRect& maskArea, const Mask* mask,
                const IntRect* imageArea, GLuint imageTexture, ops::Color color);
  void Flush();

  GlProgram program;  // built on first use, or by Prepare()
  bool prepared = false;
  GLint viewportLocation = -1;
  GLint maskTexelSizeLocation = -1;
  GlVertexArray vertexArray = MakeVertexArray();
  GlBuffer vertexBuffer = MakeBuffer();
  GlBuffer indexBuffer = MakeBuffer();
  // Capacities of the GL buffers, not what is in use; Flush() only ever raises them.
  std::size_t vertexBufferBytes = 0;
  std::size_t indexBufferQuads = 0;
  GlTexture whiteImage = MakeTexture();  // bound when a batch draws no image
  CoverageAtlas atlas;
  ImageTextures images;

  std::vector<Vertex> vertices;
  std::vector<Batch> batches;
  std::vector<GLuint> indices;
  paint::Player player;
  PainterStats stats;
  // Counts Paint() calls and dates the entries of the image texture cache.
  std::uint64_t frame = 0;
  int widthPx = 0, heightPx = 0;
};

// Records the vertex layout once in the vertex array, which also remembers the index buffer.
// Flush() may later give the buffers new storage without repeating this, because their names stay
// the same.
Painter::Impl::Impl() {
  glBindVertexArray(vertexArray.Id());
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer.Id());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer.Id());
  auto attribute = [](GLuint index, GLint size, GLenum type, GLboolean normalised,
                      std::size_t offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, type, normalised, sizeof(Vertex),
                          reinterpret_cast<const void*>(offset));
  };
  attribute(0, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, X));
  attribute(1, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, MaskU));
  attribute(2, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, ImageU));
  // GL_TRUE maps the bytes 0..255 to 0..1; the shader would otherwise receive colours up to 255.
  attribute(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Vertex, R));
  attribute(4, 1, GL_FLOAT, GL_FALSE, offsetof(Vertex, UseImage));

  const std::uint8_t white[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, whiteImage.Id());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Sampled like image textures, so that both draw with the same compiled shader code.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  CheckGl("painter setup");
}

// Also frees what only compiling needed: the painter builds no other program, and the
// memory is returned before the first frame that draws is shown.
void Painter::Impl::BuildProgram() {
  // If Link() throws, the assignment never happens and the id stays 0, so a later call tries
  // again.
  program = Link();
  ReleaseCompilerMemory();
  // glUniform1i writes to the program in use, so this has to come before the sampler uniforms
  // below. They are set only once: Flush() binds the atlas to unit 0 and the image to unit 1 to
  // match.
  glUseProgram(program.Id());
  viewportLocation = glGetUniformLocation(program.Id(), "uViewportPx");
  maskTexelSizeLocation = glGetUniformLocation(program.Id(), "uMaskTexelSize");
  glUniform1i(glGetUniformLocation(program.Id(), "uMask"), 0);
  glUniform1i(glGetUniformLocation(program.Id(), "uImage"), 1);
  CheckGl("painter program");
}

// Drivers that compile shaders to machine code (llvmpipe) do it at the first draw, for the
// state it is made with: one invisible quad (no colour, no coverage) drawn as every frame
// draws readies that code without changing a pixel.
void Painter::Impl::Prepare(int width, int height) {
  if (prepared) return;
  prepared = true;
  if (program.Id() == 0) BuildProgram();
  SetFrameState(width, height);
  vertices.clear();
  batches.clear();
  const float maskTexel = CoverageAtlas::kWhiteTexel;
  for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
    // With colour and alpha 0 the blend gives 0 + destination * (1 - 0), which is the pixel
    // already there.
    vertices.push_back({x, y, maskTexel, maskTexel, 0, 0, 0, 0, 0, 0, 0});
  }
  batches.push_back(Batch{0, 0, 1});
  // Flush() counts a draw call. Restoring the numbers keeps LastStats() describing the last
  // painted frame.
  const PainterStats kept = stats;
  Flush();
  stats = kept;
}

void Painter::Impl::SetFrameState(int width, int height) {
  widthPx = width;
  heightPx = height;
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  // glClear obeys the scissor test, so a scissor left on by the caller would leave part of the
  // background uncleared.
  glDisable(GL_SCISSOR_TEST);
  // The shader flips y, so the quads wind clockwise on screen, which GL by default treats as
  // back-facing. Culling could drop them all.
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // The source is already multiplied by its alpha, so its factor is one. A source alpha of 128
  // keeps 127/255 of what lies beneath.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void Painter::Impl::Paint(const ops::OpList& list, int width, int height, ops::Color background) {
  stats = PainterStats{};
  // Advanced before playing, so images used in this frame carry its number and outlive the pruning
  // at the end.
  ++frame;
  SetFrameState(width, height);
  // The framebuffer holds premultiplied colour, so the background is converted like any quad's
  // colour.
  glClearColor(Premultiply(background.R, background.A) / 255.0f,
               Premultiply(background.G, background.A) / 255.0f,
               Premultiply(background.B, background.A) / 255.0f, background.A / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  vertices.clear();
  batches.clear();
  player.Play(list, width, height, *this);
  if (stats.MasksRasterised > 0) marks::Mark("glyph masks rasterised");
  Flush();
  // Must follow Flush(): batches hold bare texture names, and pruning deletes textures.
  images.Prune(frame);
  CheckGl("painter frame");
}

// Emits one quad for a fill without an outline, or one for each visible part of the outline.
// Clipping is done here by intersecting rectangles, not with GL scissor state, so quads under
// different clips can share a draw call.
void Painter::Impl::Fill(const paint::Fill& fill) {
  GLuint imageTexture = 0;
  if (fill.Image != nullptr) {
    bool uploaded = false;
    imageTexture = images.Get(*fill.Image, frame, uploaded);
    if (uploaded) ++stats.TexturesUploaded;
  }
  const IntRect* imagePart = fill.Image != nullptr ? &fill.ImageArea : nullptr;

  if (fill.Outline == nullptr) {
    EmitQuad(fill.Area, fill.Area, nullptr, imagePart, imageTexture, fill.Color);
    return;
  }
  for (const ops::PathPart& part : fill.Outline->Parts()) {
    if (!part.Shape) continue;
    const paint::PlacedOutline placed = paint::Place(
        *part.Shape, {fill.OutlineOrigin.X + part.Offset.X, fill.OutlineOrigin.Y + part.Offset.Y});
    // Parts wholly outside the clip are neither rasterised nor drawn.
    if (placed.Reach.Intersect(fill.Area).Empty()) continue;

    Mask mask;
    auto status = atlas.Find(*part.Shape, placed.PhaseX, placed.PhaseY, mask);
    // Full is reported only at the atlas's largest size. Drawing early keeps the painting order,
    // and the emptied atlas then has room for the mask.
    if (status == CoverageAtlas::Status::Full) {
      Flush();  // the quads so far sample masks about to be dropped
      atlas.Clear();
      status = atlas.Find(*part.Shape, placed.PhaseX, placed.PhaseY, mask);
    }
    if (status == CoverageAtlas::Status::Hit) ++stats.MaskCacheHits;
    if (status == CoverageAtlas::Status::Rasterised) ++stats.MasksRasterised;
    // A mask that is too large is skipped without an error, and so is an outline that covers
    // nothing, which succeeds with width 0.
    if ((status != CoverageAtlas::Status::Hit && status != CoverageAtlas::Status::Rasterised) ||
        mask.Width == 0) {
      continue;
    }
    // The phase chose the mask; the whole-pixel position places it. With placed.X 10, Left -1 and
    // Width 8, the mask spans x from 9 to 17.
    const IntRect maskArea{placed.X + mask.Left, placed.Y + mask.Top,
                           placed.X + mask.Left + mask.Width, placed.Y + mask.Top + mask.Height};
    const IntRect covered = maskArea.Intersect(fill.Area);
    if (!covered.Empty()) {
      EmitQuad(covered, maskArea, &mask, imagePart, imageTexture, fill.Color);
    }
  }
}

// Adds the quad `area`; with a mask, `maskArea` is where the whole mask lies, so the quad's
// texture coordinates follow the part of it that `area` keeps.
void Painter::Impl::EmitQuad(const IntRect& area, const IntRect& maskArea, const Mask* mask,
                             const IntRect* imageArea, GLuint imageTexture, ops::Color c) {
  // Only a change between two different image textures needs a new batch. Quads without an image
  // join any batch, and a batch without an image takes the first one it meets. So solid, image 5,
  // solid, image 7 makes two batches: the first three quads, then the last.
  if (batches.empty() || (imageTexture != 0 && batches.back().ImageTexture != 0 &&
                          batches.back().ImageTexture != imageTexture)) {
    // Taken before this quad's vertices are added, so the count so far is the index of this quad.
    batches.push_back(Batch{imageTexture, vertices.size() / 4, 0});
  }
  Batch& batch = batches.back();
  if (imageTexture != 0) batch.ImageTexture = imageTexture;
  ++batch.QuadCount;
  ++stats.Quads;

  // In texels: the atlas may grow before the flush, which scales them to its size then.
  float maskU0 = CoverageAtlas::kWhiteTexel, maskV0 = CoverageAtlas::kWhiteTexel;
  // Without a mask all four corners share one texel corner, so every pixel of the quad samples the
  // fully covered block.
  float maskU1 = maskU0, maskV1 = maskV0;
  if (mask != nullptr) {
    // The offset from the mask's own edge skips what was clipped off. A mask at AtlasX 40 that
    // starts at pixel 100 and is cut to start at 103 is sampled from texel 43.
    maskU0 = static_cast<float>(mask->AtlasX + (area.MinX - maskArea.MinX));
    maskV0 = static_cast<float>(mask->AtlasY + (area.MinY - maskArea.MinY));
    maskU1 = static_cast<float>(mask->AtlasX + (area.MaxX - maskArea.MinX));
    maskV1 = static_cast<float>(mask->AtlasY + (area.MaxY - maskArea.MinY));
  }
  float imageU0 = 0, imageV0 = 0, imageU1 = 0, imageV1 = 0, useImage = 0;
  if (imageArea != nullptr) {
    const auto w = static_cast<float>(imageArea->MaxX - imageArea->MinX);
    const auto h = static_cast<float>(imageArea->MaxY - imageArea->MinY);
    // A fraction of the whole image area, not of the clipped quad: an image 200 wide whose first
    // 50 pixels are clipped starts at 0.25, so clipping never rescales it.
    imageU0 = static_cast<float>(area.MinX - imageArea->MinX) / w;
    imageV0 = static_cast<float>(area.MinY - imageArea->MinY) / h;
    imageU1 = static_cast<float>(area.MaxX - imageArea->MinX) / w;
    imageV1 = static_cast<float>(area.MaxY - imageArea->MinY) / h;
    useImage = 1;
  }
  const std::uint8_t r = Premultiply(c.R, c.A), g = Premultiply(c.G, c.A),
                     b = Premultiply(c.B, c.A);
  const auto x0 = static_cast<float>(area.MinX), y0 = static_cast<float>(area.MinY);
  const auto x1 = static_cast<float>(area.MaxX), y1 = static_cast<float>(area.MaxY);
  // Corners go top left, top right, bottom left, bottom right. The index pattern in Flush() relies
  // on this order.
  vertices.push_back({x0, y0, maskU0, maskV0, imageU0, imageV0, r, g, b, c.A, useImage});
  vertices.push_back({x1, y0, maskU1, maskV0, imageU1, imageV0, r, g, b, c.A, useImage});
  vertices.push_back({x0, y1, maskU0, maskV1, imageU0, imageV1, r, g, b, c.A, useImage});
  vertices.push_back({x1, y1, maskU1, maskV1, imageU1, imageV1, r, g, b, c.A, useImage});
}

// Uploads the pending quads in one buffer update and draws them, one call per batch.
void Painter::Impl::Flush() {
  // Returning here is what lets a frame of background alone go without shaders.
  if (vertices.empty()) return;
  if (program.Id() == 0) BuildProgram();
  glUseProgram(program.Id());
  // The index buffer binding belongs to the vertex array, so this must precede the index upload
  // below.
  glBindVertexArray(vertexArray.Id());
  glUniform2f(viewportLocation, static_cast<float>(widthPx), static_cast<float>(heightPx));
  glUniform1f(maskTexelSizeLocation, 1.0f / static_cast<float>(atlas.SizePx()));

  const std::size_t bytes = vertices.size() * sizeof(Vertex);
  glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer.Id());
  if (bytes > vertexBufferBytes) {
    // At least doubling keeps reallocations rare: needing 1200 bytes with 1000 in place allocates
    // 2000.
    vertexBufferBytes = std::max(bytes, vertexBufferBytes * 2);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBufferBytes), nullptr,
                 GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices.data());

  const std::size_t quads = vertices.size() / 4;
  // The indices depend only on a quad's position, never on its content, so they are rebuilt only
  // when more quads are needed than before.
  if (quads > indexBufferQuads) {
    indexBufferQuads = std::max(quads, indexBufferQuads * 2);
    indices.resize(indexBufferQuads * 6);
    for (std::size_t q = 0; q < indexBufferQuads; ++q) {
      const auto v = static_cast<GLuint>(q * 4);
      // Two triangles sharing the diagonal from top right to bottom left. Quad 1 starts at vertex
      // 4 and gives 4, 5, 6 and 6, 5, 7.
      const GLuint quad[6] = {v, v + 1, v + 2, v + 2, v + 1, v + 3};
      std::copy(quad, quad + 6, indices.begin() + static_cast<std::ptrdiff_t>(q * 6));
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)),
                 indices.data(), GL_STATIC_DRAW);
  }

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlas.Texture());
  // Unit 1 stays active through the loop, so each bind changes the image and leaves the atlas on
  // unit 0.
  glActiveTexture(GL_TEXTURE1);
  for (const Batch& batch : batches) {
    glBindTexture(GL_TEXTURE_2D, batch.ImageTexture != 0 ? batch.ImageTexture : whiteImage.Id());
    // With an index buffer bound, this argument is a byte offset: a batch starting at quad 3 skips
    // 18 indices, or 72 bytes.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.QuadCount * 6), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(batch.FirstQuad * 6 * sizeof(GLuint)));
    ++stats.DrawCalls;
  }
  // The atlas and the image cache bind to whichever unit is active, so unit 0 is made active again
  // for them.
  glActiveTexture(GL_TEXTURE0);
  vertices.clear();
  batches.clear();
  CheckGl("painter flush");
}

Painter::Painter() : impl_(std::make_unique<Impl>()) {}
Painter::~Painter() = default;

void Painter::Paint(const ops::OpList& list, int widthPx, int heightPx, ops::Color background) {
  impl_->Paint(list, widthPx, heightPx, background);
}

void Painter::Prepare(int widthPx, int heightPx) { impl_->Prepare(widthPx, heightPx); }

void Painter::BuildShaders() {
  if (impl_->program.Id() == 0) impl_->BuildProgram();
}

// Refers to the live counters, which the next Paint() resets; copy them to compare frames.
const PainterStats& Painter::LastStats() const { return impl_->stats; }

void Painter::ReleaseCompiler() { ReleaseCompilerMemory(); }

}  // namespace vell::toolkit::gpu
