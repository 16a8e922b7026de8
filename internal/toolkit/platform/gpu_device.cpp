// GPU devices by their device nodes.
#include "internal/toolkit/platform/gpu_device.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace vell::toolkit::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool hasDriNode() {
  // A failed opendir gives null, which unique_ptr never passes to closedir.
  std::unique_ptr<DIR, DirCloser> dri(opendir("/dev/dri"));
  if (!dri) return false;
  while (const dirent* entry = readdir(dri.get())) {
    // Matched by prefix, whatever number follows: renderD128 and card0 count, by-path does not.
    if (std::strncmp(entry->d_name, "renderD", 7) == 0 ||
        std::strncmp(entry->d_name, "card", 4) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// F_OK tests existence alone, so a device this user may not open still counts.
bool HasGpuDevice() { return hasDriNode() || access("/dev/nvidiactl", F_OK) == 0; }

}  // namespace vell::toolkit::platform
