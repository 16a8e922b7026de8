// vell-floor: the least an SDL2 + GL window can do to show Vell's first screen (white, two
// grey bars drawn with scissored clears), for comparing start-up time, idle CPU and memory.
// Redraws only when exposed or resized; waits in SDL_WaitEvent in between. Writes the same
// start-up phase marks as vell-marked to stderr ("vell-mark <CLOCK_MONOTONIC ns> <phase>").
#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "internal/toolkit/marks/marks.hpp"

namespace {

namespace marks = vell::toolkit::marks;

void fillRect(int x, int y, int width, int height, int windowHeight) {
  glScissor(x, windowHeight - y - height, width, height);  // GL's origin is bottom-left
  glClear(GL_COLOR_BUFFER_BIT);
}

void draw(SDL_Window* window) {
  int widthPx = 0, heightPx = 0;
  SDL_GL_GetDrawableSize(window, &widthPx, &heightPx);
  glViewport(0, 0, widthPx, heightPx);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1);
  fillRect(10, 10, widthPx - 20, 80, heightPx);
  fillRect(10, heightPx - 34, widthPx - 20, 24, heightPx);
  SDL_GL_SwapWindow(window);
  marks::Mark("frame presented");
}

}  // namespace

int main() {
  marks::Mark("main");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "vell-floor: %s\n", SDL_GetError());
    return 1;
  }
  // With no display SDL falls back to its offscreen driver, whose event wait polls for ever.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0) {
    std::fprintf(stderr, "vell-floor: no display (SDL chose its %s driver)\n", driver);
    return 1;
  }
  marks::Mark("sdl ready");
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_Window* window =
      SDL_CreateWindow("Vell floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 390, 844,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  if (window != nullptr) marks::Mark("window created");
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    std::fprintf(stderr, "vell-floor: %s\n", SDL_GetError());
    return 1;
  }
  marks::Mark("context current");
  draw(window);
  for (SDL_Event event; SDL_WaitEvent(&event) != 0;) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      break;
    }
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      draw(window);
    }
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
