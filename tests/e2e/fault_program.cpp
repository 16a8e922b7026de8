// vell-fault-program MODE: a small window on the toolkit, ended by the shell's own way out,
// that after its first frame does what MODE says, for the tests of what a process does when
// something goes wrong:
//   segv, abort        a real crash in the window task while the display is alive;
//   park-allocator     a thread parked for good inside the allocator, holding its lock (run
//                      it with glibc.malloc.arena_max=1 and tcache_count=0, and every
//                      allocation in the process waits for that lock);
//   park-stderr        a thread parked for good holding stderr's lock;
//                      both park half a second after the first frame, once the window task
//                      waits for its next event as an idle window's does;
//   spawn              starts `sleep 60`, as a library starts a helper program;
//   protocol-error     (Wayland) sends the window's surface a request the protocol forbids;
//   main-loop-starved  every allocation on the main thread fails from then on, while another
//                      thread keeps setting the window's title (ringing the main loop's bell),
//                      as under a memory limit.
// It says on stdout what it has done: "ready" before a crash or the starving, "parked", the
// child's pid, "sent".
#include <malloc.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "cmd/vell/log_line.hpp"
#include "cmd/vell/shell.hpp"
#include "internal/toolkit/ops/ops.hpp"
#include "internal/toolkit/window/window.hpp"

extern char** environ;

namespace {

namespace window = vell::toolkit::window;

// The main thread, whose allocations fail once `mainThreadStarved` is set.
std::thread::id mainThread;
std::atomic<bool> mainThreadStarved{false};

}  // namespace

// The program's own allocator, every form of it (a sanitizer's would otherwise pair with
// ours): malloc's, failing on the starved main thread.
namespace {
void* allocate(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
  if (mainThreadStarved.load(std::memory_order_relaxed) &&
      std::this_thread::get_id() == mainThread) {
    return nullptr;
  }
  bytes = bytes == 0 ? 1 : bytes;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
  return std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
}
void* allocateOrThrow(std::size_t bytes, std::size_t alignment = alignof(std::max_align_t)) {
  if (void* memory = allocate(bytes, alignment)) return memory;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  return allocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
// Not inlined: GCC would take malloc's free for a mismatch with operator new.
#define VELL_FAULT_DELETE(...) \
  __attribute__((noinline)) void __VA_ARGS__ noexcept { std::free(memory); }
VELL_FAULT_DELETE(operator delete(void* memory))
VELL_FAULT_DELETE(operator delete[](void* memory))
VELL_FAULT_DELETE(operator delete(void* memory, std::size_t))
VELL_FAULT_DELETE(operator delete[](void* memory, std::size_t))
VELL_FAULT_DELETE(operator delete(void* memory, std::align_val_t))
VELL_FAULT_DELETE(operator delete[](void* memory, std::align_val_t))
VELL_FAULT_DELETE(operator delete(void* memory, std::size_t, std::align_val_t))
VELL_FAULT_DELETE(operator delete[](void* memory, std::size_t, std::align_val_t))
VELL_FAULT_DELETE(operator delete(void* memory, const std::nothrow_t&))
VELL_FAULT_DELETE(operator delete[](void* memory, const std::nothrow_t&))
VELL_FAULT_DELETE(operator delete(void* memory, std::align_val_t, const std::nothrow_t&))
VELL_FAULT_DELETE(operator delete[](void* memory, std::align_val_t, const std::nothrow_t&))
#undef VELL_FAULT_DELETE

namespace {

// Allocates nothing: it also speaks once the allocator is held.
void say(std::string_view text) {
  char lineFeed[] = "\n";
  iovec parts[] = {{const_cast<char*>(text.data()), text.size()}, {lineFeed, 1}};
  (void)!writev(STDOUT_FILENO, parts, 2);
}

[[noreturn]] void parkForever() {
  for (;;) pause();
}

sem_t parked;

// The stream malloc_stats() writes to while it holds the allocator's lock: its first write
// never returns.
ssize_t parkingWrite(void*, const char*, std::size_t) {
  sem_post(&parked);
  parkForever();
}

void parkInsideTheAllocator() {
  cookie_io_functions_t io{};
  io.write = parkingWrite;
  FILE* parking = fopencookie(nullptr, "w", io);
  setvbuf(parking, nullptr, _IONBF, 0);
  FILE* const real = stderr;
  std::thread([parking] {
    // glibc's malloc_stats() holds each arena's lock while it prints that arena's figures.
    stderr = parking;
    malloc_stats();
  }).detach();
  sem_wait(&parked);
  stderr = real;
}

void parkHoldingStderr() {
  std::thread([] {
    flockfile(stderr);
    sem_post(&parked);
    parkForever();
  }).detach();
  sem_wait(&parked);
}

// On a thread of its own, off the window task's way back to its events.
void parkLater(void (*park)()) {
  std::thread([park] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    park();
    say("parked");
  }).detach();
}

void spawnChild() {
  char sleep[] = "sleep", seconds[] = "60";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ) != 0) {
    say("spawn failed");
    return;
  }
  say(std::to_string(child));
}

// A buffer transform outside the protocol's enum: the compositor ends the connection with
// wl_surface's error invalid_transform. The toolkit hands out no handles, so the request goes
// onto the compositor's socket as its wire bytes, to the window's surface, the first object
// the window makes after the globals (wl_surface@3, as the client's trace shows). One small
// write is never split.
// The descriptor connected to the compositor's socket ($XDG_RUNTIME_DIR/$WAYLAND_DISPLAY).
int compositorSocket() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (dir == nullptr || name == nullptr) return -1;
  const std::string path = std::string(dir) + "/" + name;
  for (int fd = 3; fd < 256; ++fd) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sun_family == AF_UNIX && path == peer.sun_path) {
      return fd;
    }
  }
  return -1;
}

bool sendForbiddenRequestOnTheWire() {
  const int fd = compositorSocket();
  if (fd < 0) return false;
  constexpr std::uint32_t kSurfaceId = 3, kSetBufferTransform = 7, kBytes = 12;
  const std::uint32_t message[] = {kSurfaceId, kBytes << 16 | kSetBufferTransform, 100};
  return send(fd, message, sizeof message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof message);
}

void sendForbiddenRequest() { say(sendForbiddenRequestOnTheWire() ? "sent" : "no Wayland window"); }

// Titles too long to fit in a string's own room: copying one allocates.
void starveTheMainLoop(window::Window& w) {
  mainThreadStarved = true;
  say("ready");
  std::thread([&w] {
    for (int i = 0;; ++i) {
      w.Option(window::Title{"Vell fault, a title long enough to be allocated " +
                             std::to_string(i)});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
}

void afterFirstFrame(const std::string& mode, window::Window& w) {
  if (mode == "segv") {
    // A page that may not be touched: a processor fault, not undefined behaviour in the
    // sanitizers' eyes (a null pointer's store would be reported as that instead).
    void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    say("ready");
    *static_cast<volatile int*>(page) = 1;
  } else if (mode == "abort") {
    say("ready");
    std::abort();
  } else if (mode == "park-allocator") {
    parkLater(parkInsideTheAllocator);
  } else if (mode == "park-stderr") {
    parkLater(parkHoldingStderr);
  } else if (mode == "spawn") {
    spawnChild();
  } else if (mode == "protocol-error") {
    sendForbiddenRequest();
  } else if (mode == "main-loop-starved") {
    starveTheMainLoop(w);
  }
}

void windowTask(std::string mode) {
  const vell::shell::LocalClock clock;
  window::Window& w = *new window::Window;
  w.Option(window::Title{"Vell fault"});
  w.Option(window::Size{200, 200});
  vell::toolkit::ops::OpList& ops = *new vell::toolkit::ops::OpList;
  bool firstFrame = true;
  for (;;) {
    window::Event event = w.NextEvent();
    if (auto* destroy = std::get_if<window::DestroyEvent>(&event)) {
      vell::shell::EndProcess(clock, destroy->Err);
    }
    if (const auto* frame = std::get_if<window::FrameEvent>(&event)) {
      (void)window::NewContext(ops, *frame);  // white
      frame->Submit(ops);
      if (std::exchange(firstFrame, false)) afterFirstFrame(mode, w);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  sem_init(&parked, 0, 0);
  mainThread = std::this_thread::get_id();
  std::thread(windowTask, std::string(argc > 1 ? argv[1] : "")).detach();
  window::Main();
}
