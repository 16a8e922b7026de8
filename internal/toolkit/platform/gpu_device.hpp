// Whether the machine has a GPU at all, read from its device nodes without loading any GL
// library. Shared by the backends.
#pragma once

namespace vell::toolkit::platform {

// A DRM render node (every kernel GPU driver with rendering has one), a DRM card node of a
// driver without render nodes, or the device of a vendor driver that makes none (NVIDIA's).
bool HasGpuDevice();

}  // namespace vell::toolkit::platform
