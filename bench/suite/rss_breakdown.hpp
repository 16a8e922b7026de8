// Where a running process's resident memory lies, from /proc/PID/smaps: its own binary (code
// and data), the fonts compiled into it, ICU's data library, the other libraries, heap and
// other anonymous memory, thread stacks, and shared memory such as an XShm window surface.
#pragma once

#include <sys/types.h>

namespace vell::bench {

struct RssBreakdown {
  long long BinaryKb = 0;     // the executable's mappings, without the fonts
  long long FontsKb = 0;      // resident pages of the compiled-in font files
  long long IcuDataKb = 0;    // libicudata
  long long LibrariesKb = 0;  // every other shared library
  long long HeapKb = 0;       // [heap] and anonymous mappings that are no thread's stack
  long long StacksKb = 0;     // [stack] and the anonymous mappings holding a thread's stack
  long long SharedKb = 0;     // SysV and POSIX shared memory, memfd: window surfaces
  long long OtherKb = 0;      // other files (locale archive, devices), vdso
  int Threads = 0;
  long long FontsCompiledKb = 0;  // the size of the font files compiled in, resident or not
  long long TotalKb() const {
    return BinaryKb + FontsKb + IcuDataKb + LibrariesKb + HeapKb + StacksKb + SharedKb + OtherKb;
  }
};

// Reads the process's smaps (and, for the fonts, its pagemap and the symbols of its
// executable); needs the right to read them (the process's parent, or root).
RssBreakdown MeasureRss(pid_t pid);

}  // namespace vell::bench
