// vell-cpu-floor: the least an SDL2 window with no GL at all can do to show Vell's first
// screen (white, two grey bars filled with SDL_FillRect into the window surface, presented
// with SDL_UpdateWindowSurface through XShm), for comparing against vell on the CPU painter.
// Redraws only when exposed or resized; waits in SDL_WaitEvent in between. Writes the same
// start-up phase marks as vell-marked to stderr.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "internal/toolkit/marks/marks.hpp"

namespace {

namespace marks = vell::toolkit::marks;

bool draw(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return false;
  const Uint32 white = SDL_MapRGB(surface->format, 255, 255, 255);
  const Uint32 grey = SDL_MapRGB(surface->format, 230, 230, 230);
  SDL_FillRect(surface, nullptr, white);
  const SDL_Rect statusBar{10, 10, surface->w - 20, 80};
  const SDL_Rect bottomBar{10, surface->h - 34, surface->w - 20, 24};
  SDL_FillRect(surface, &statusBar, grey);
  SDL_FillRect(surface, &bottomBar, grey);
  SDL_UpdateWindowSurface(window);
  marks::Mark("frame presented");
  return true;
}

}  // namespace

int main() {
  marks::Mark("main");
  // Otherwise SDL presents the window surface through a GL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "vell-cpu-floor: %s\n", SDL_GetError());
    return 1;
  }
  // With no display SDL falls back to its offscreen driver, whose event wait polls for ever.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0) {
    std::fprintf(stderr, "vell-cpu-floor: no display (SDL chose its %s driver)\n", driver);
    return 1;
  }
  marks::Mark("sdl ready");
  SDL_Window* window = SDL_CreateWindow("Vell floor", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 390, 844, SDL_WINDOW_RESIZABLE);
  if (window != nullptr) marks::Mark("window created");
  if (window == nullptr || !draw(window)) {
    std::fprintf(stderr, "vell-cpu-floor: %s\n", SDL_GetError());
    return 1;
  }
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
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
