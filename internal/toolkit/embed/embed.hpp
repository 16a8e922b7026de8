// A read-only store of files compiled into the binary (see cmake/VellEmbed.cmake).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "internal/toolkit/result/result.hpp"

namespace vell::toolkit::embed {

struct File {
  std::string_view Path;
  std::span<const std::byte> Data;
};

class Files {
 public:
  explicit Files(std::span<const File> files) : files_(files) {}

  // The bytes of the file at `path` ("icons/cut.png"), or an error naming the path.
  Result<std::span<const std::byte>> Read(std::string_view path) const;
  std::span<const File> All() const { return files_; }

 private:
  std::span<const File> files_;
};

}  // namespace vell::toolkit::embed
