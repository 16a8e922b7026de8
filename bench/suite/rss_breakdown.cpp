// The fonts are found by the symbols the embed store puts around each compiled-in file
// (vell_embed_vell_fonts_data_<n>_begin / _end, in the unstripped executable's .symtab); their
// resident pages are counted with the present bit of /proc/PID/pagemap, since they share one
// read-only mapping with the rest of the binary's constants.
#include "bench/suite/rss_breakdown.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vell::bench {
namespace {

struct Range {
  std::uint64_t Begin = 0, End = 0;
};

// A whole file mapped read-only; empty when it cannot be.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
      void* data =
          mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const std::uint8_t*>(data);
        size_ = static_cast<std::size_t>(info.st_size);
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The object of type T at `offset`, or null when it does not fit in the file.
  template <class T>
  const T* At(std::uint64_t offset, std::uint64_t count = 1) const {
    if (data_ == nullptr || offset > size_ || count > (size_ - offset) / sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(data_ + offset);
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The compiled-in font files as address ranges in the executable's own terms (before the load
// bias), and the lowest address it loads at; nothing when it is not a 64-bit ELF file with its
// symbols.
struct ExecutableFonts {
  std::vector<Range> Fonts;
  std::uint64_t FirstLoadAddress = 0;
};

ExecutableFonts readFonts(const std::string& path) {
  ExecutableFonts found;
  const MappedFile file(path);
  const auto* header = file.At<Elf64_Ehdr>(0);
  if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64) {
    return found;
  }
  const auto* programs = file.At<Elf64_Phdr>(header->e_phoff, header->e_phnum);
  const auto* sections = file.At<Elf64_Shdr>(header->e_shoff, header->e_shnum);
  if (programs == nullptr || sections == nullptr) return found;
  std::uint64_t lowest = UINT64_MAX;
  for (int i = 0; i < header->e_phnum; ++i) {
    if (programs[i].p_type == PT_LOAD) lowest = std::min(lowest, programs[i].p_vaddr);
  }
  found.FirstLoadAddress = lowest == UINT64_MAX ? 0 : lowest;

  constexpr std::string_view kPrefix = "vell_embed_vell_fonts_data_";
  std::map<std::string, Range> byFile;  // "<n>" to its range
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_SYMTAB || sections[i].sh_link >= header->e_shnum) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* symbols =
        file.At<Elf64_Sym>(sections[i].sh_offset, sections[i].sh_size / sizeof(Elf64_Sym));
    const char* names = file.At<char>(strings.sh_offset, strings.sh_size);
    if (symbols == nullptr || names == nullptr) continue;
    for (std::uint64_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
      if (symbols[s].st_name >= strings.sh_size) continue;
      const std::string_view name(
          names + symbols[s].st_name,
          strnlen(names + symbols[s].st_name, strings.sh_size - symbols[s].st_name));
      if (name.substr(0, kPrefix.size()) != kPrefix) continue;
      const std::string_view rest = name.substr(kPrefix.size());
      const std::size_t underscore = rest.find('_');
      if (underscore == std::string_view::npos) continue;
      Range& range = byFile[std::string(rest.substr(0, underscore))];
      if (rest.substr(underscore) == "_begin") range.Begin = symbols[s].st_value;
      if (rest.substr(underscore) == "_end") range.End = symbols[s].st_value;
    }
  }
  for (const auto& [number, range] : byFile) {
    if (range.Begin != 0 && range.End > range.Begin) found.Fonts.push_back(range);
  }
  return found;
}

// Resident pages among the pages that `ranges` touch (each page counted once), in KiB.
long long residentKb(pid_t pid, const std::vector<Range>& ranges) {
  const std::uint64_t pageBytes = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::set<std::uint64_t> pages;
  for (const Range& range : ranges) {
    for (std::uint64_t page = range.Begin / pageBytes; page * pageBytes < range.End; ++page) {
      pages.insert(page);
    }
  }
  const int fd = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long long present = 0;
  for (const std::uint64_t page : pages) {
    std::uint64_t entry = 0;
    if (pread(fd, &entry, sizeof entry, static_cast<off_t>(page * sizeof entry)) ==
            static_cast<ssize_t>(sizeof entry) &&
        (entry >> 63) != 0) {
      ++present;
    }
  }
  close(fd);
  return present * static_cast<long long>(pageBytes / 1024);
}

// The stack pointer of each thread blocked in the kernel, from /proc/PID/task/TID/syscall
// ("nr args... sp pc", or "-1 sp pc"; "running" gives none).
std::vector<std::uint64_t> threadStackPointers(pid_t pid, int* threads) {
  std::vector<std::uint64_t> pointers;
  *threads = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ++*threads;
    std::ifstream in(task.path() / "syscall");
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    if (fields.size() >= 3) pointers.push_back(std::stoull(fields[fields.size() - 2], nullptr, 16));
  }
  return pointers;
}

bool isLibrary(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  return name.find(".so") != std::string::npos;
}

bool isSharedMemory(const std::string& path) {
  return path.rfind("/SYSV", 0) == 0 || path.rfind("/dev/shm/", 0) == 0 ||
         path.rfind("/memfd:", 0) == 0;
}

}  // namespace

RssBreakdown MeasureRss(pid_t pid) {
  RssBreakdown rss;
  const std::string base = "/proc/" + std::to_string(pid);
  std::error_code error;
  const std::string executable = std::filesystem::read_symlink(base + "/exe", error).string();
  const ExecutableFonts fonts = readFonts(base + "/exe");
  const std::vector<std::uint64_t> stackPointers = threadStackPointers(pid, &rss.Threads);

  std::ifstream smaps(base + "/smaps");
  std::uint64_t executableStart = UINT64_MAX;
  long long* bucket = nullptr;
  for (std::string line; std::getline(smaps, line);) {
    std::uint64_t start = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> start >> dash >> end && dash == '-' &&
        line.find(' ') < line.find(':')) {
      // A mapping's first line: "start-end perms offset dev inode [path]".
      std::string perms, offset, device, inode, path;
      fields >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      const bool holdsStack =
          std::any_of(stackPointers.begin(), stackPointers.end(),
                      [&](std::uint64_t sp) { return sp >= start && sp < end; });
      if (!executable.empty() && path == executable) {
        executableStart = std::min(executableStart, start);
        bucket = &rss.BinaryKb;
      } else if (path.find("libicudata") != std::string::npos) {
        bucket = &rss.IcuDataKb;
      } else if (path == "[stack]" || (path.empty() && holdsStack)) {
        bucket = &rss.StacksKb;
      } else if (path.empty() || path == "[heap]") {
        bucket = &rss.HeapKb;
      } else if (isSharedMemory(path)) {
        bucket = &rss.SharedKb;
      } else if (path[0] == '/' && isLibrary(path)) {
        bucket = &rss.LibrariesKb;
      } else {
        bucket = &rss.OtherKb;
      }
      continue;
    }
    if (bucket != nullptr && line.rfind("Rss:", 0) == 0) *bucket += std::stoll(line.substr(4));
  }

  if (!fonts.Fonts.empty() && executableStart != UINT64_MAX) {
    const std::uint64_t bias = executableStart - fonts.FirstLoadAddress;
    std::vector<Range> loaded;
    for (const Range& font : fonts.Fonts) {
      loaded.push_back({font.Begin + bias, font.End + bias});
      rss.FontsCompiledKb += static_cast<long long>(font.End - font.Begin) / 1024;
    }
    const long long fontsKb = residentKb(pid, loaded);
    if (fontsKb > 0) {
      rss.FontsKb = std::min(fontsKb, rss.BinaryKb);
      rss.BinaryKb -= rss.FontsKb;
    }
  }
  return rss;
}

}  // namespace vell::bench
