// Small RAII owners for GL objects, and a debug-only GL error check. The GL context that
// made an object must be current when it is destroyed.
#pragma once

#include <epoxy/gl.h>

#include <cassert>
#include <utility>

namespace vell::toolkit::gpu {

// Asserts that GL reported no error since the last check; compiled out in release builds.
inline void CheckGl([[maybe_unused]] const char* where) {
#ifndef NDEBUG
  GLenum err = glGetError();
  assert(err == GL_NO_ERROR && where);
  static_cast<void>(err);
#endif
}

// Owns one GL name; Delete is the matching glDelete* call for a single name.
template <void (*Delete)(GLuint)>
class GlName {
 public:
  GlName() = default;
  explicit GlName(GLuint id) : id_(id) {}
  ~GlName() {
    if (id_ != 0) Delete(id_);
  }
  GlName(GlName&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  GlName& operator=(GlName&& other) noexcept {
    if (this != &other) {
      if (id_ != 0) Delete(id_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  GlName(const GlName&) = delete;
  GlName& operator=(const GlName&) = delete;

  GLuint Id() const { return id_; }

 private:
  GLuint id_ = 0;
};

namespace detail {
inline void DeleteBuffer(GLuint id) { glDeleteBuffers(1, &id); }
inline void DeleteVertexArray(GLuint id) { glDeleteVertexArrays(1, &id); }
inline void DeleteTexture(GLuint id) { glDeleteTextures(1, &id); }
inline void DeleteFramebuffer(GLuint id) { glDeleteFramebuffers(1, &id); }
inline void DeleteRenderbuffer(GLuint id) { glDeleteRenderbuffers(1, &id); }
inline void DeleteProgram(GLuint id) { glDeleteProgram(id); }
inline void DeleteShader(GLuint id) { glDeleteShader(id); }
}  // namespace detail

using GlBuffer = GlName<detail::DeleteBuffer>;
using GlVertexArray = GlName<detail::DeleteVertexArray>;
using GlTexture = GlName<detail::DeleteTexture>;
using GlFramebuffer = GlName<detail::DeleteFramebuffer>;
using GlRenderbuffer = GlName<detail::DeleteRenderbuffer>;
using GlProgram = GlName<detail::DeleteProgram>;
using GlShader = GlName<detail::DeleteShader>;

inline GlBuffer MakeBuffer() {
  GLuint id = 0;
  glGenBuffers(1, &id);
  return GlBuffer(id);
}
inline GlVertexArray MakeVertexArray() {
  GLuint id = 0;
  glGenVertexArrays(1, &id);
  return GlVertexArray(id);
}
inline GlTexture MakeTexture() {
  GLuint id = 0;
  glGenTextures(1, &id);
  return GlTexture(id);
}
inline GlFramebuffer MakeFramebuffer() {
  GLuint id = 0;
  glGenFramebuffers(1, &id);
  return GlFramebuffer(id);
}
inline GlRenderbuffer MakeRenderbuffer() {
  GLuint id = 0;
  glGenRenderbuffers(1, &id);
  return GlRenderbuffer(id);
}

}  // namespace vell::toolkit::gpu
