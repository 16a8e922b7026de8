/*
 * Finds a file by exact path, first match first, and returns a view of its bytes, not a copy.
 */
#include "internal/toolkit/embed/embed.hpp"

#include <string>

namespace vell::toolkit::embed {

Result<std::span<const std::byte>> Files::Read(std::string_view path) const {
  for (const File& f : files_) {
    if (f.Path == path) return f.Data;
  }
  return Error{"embed: no file " + std::string(path)};
}

}  // namespace vell::toolkit::embed
