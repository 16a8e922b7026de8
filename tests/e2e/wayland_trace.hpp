// What a Wayland client did with its window's surface, read from its WAYLAND_DEBUG=client
// trace: libwayland prints every request it sends and every event it dispatches to stderr,
// one line each, in the order they happen (on whichever thread), with fprintf rather than
// through its log handler, which vell silences.
#pragma once

#include <string>
#include <vector>

namespace vell::e2e {

struct SurfaceTrace {
  // Buffers attached to the window's surface and committed (the client's frames).
  int Frames = 0;
  // Each broken rule of presenting frames, with the trace line that shows it: a frame's
  // buffer damaged whole between its attach and its commit; a buffer attached again only
  // once the compositor has released it; a frame committed only once the compositor has
  // answered the frame callback of the one before, and asking for one itself (the first, which
  // maps the window, may ask for none).
  std::vector<std::string> Faults;
};

// The window's surface is the first one given an xdg_surface.
SurfaceTrace ReadSurfaceTrace(const std::string& trace);

}  // namespace vell::e2e
