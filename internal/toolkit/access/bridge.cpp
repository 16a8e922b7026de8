// The bridge's task on the program's side: the bus check, then the ATK module, loaded from
// the program's own bytes, which runs the rest.
#include "internal/toolkit/access/bridge.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "internal/toolkit/access/atk_task.hpp"
#include "internal/toolkit/access/bus.hpp"
#include "internal/toolkit/task/task.hpp"

// The ATK module's bytes, compiled in (atk_module.S).
extern "C" const std::byte vell_access_atk_module_begin[];
extern "C" const std::byte vell_access_atk_module_end[];

namespace vell::toolkit::access {

AtkRun LoadAtkModule() {
  // dlopen wants a file: an anonymous one in memory, never on disk.
  const int fd = memfd_create("vell-access-atk", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  const std::byte* data = vell_access_atk_module_begin;
  std::size_t left = static_cast<std::size_t>(vell_access_atk_module_end - data);
  while (left > 0) {
    const ssize_t written = write(fd, data, left);
    if (written <= 0) {
      close(fd);
      return nullptr;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  close(fd);
  if (module == nullptr) return nullptr;
  // Never closed: the task runs in it until the process ends.
  return reinterpret_cast<AtkRun>(dlsym(module, kAtkRunSymbol));
}

struct Bridge::Shared {
  std::string appName;
  std::function<Node()> makeTree;
  std::function<frame::Point()> windowOrigin;

  mutable std::mutex mu;  // guards what follows; never held across a call into a library
  State state = State::NotStarted;
  bool treeWanted = false;
  bool focused = false;
  bool focusChanged = false;
  std::deque<std::shared_ptr<KeyQuery>> keys;
  std::shared_ptr<KeyQuery> lastKey;  // the key last handed on, answered or not
  GMainContext* context = nullptr;    // set once connected, never freed

  void setState(State s) {
    std::lock_guard lock(mu);
    state = s;
  }
};

namespace {

// The task's stack: GLib's, ATK's and atk-bridge's calls nest a few levels at most.
constexpr std::size_t kTaskStackBytes = 2u << 20;

// Only the first bridge of the process connects.
std::atomic<bool> claimed{false};

// What the connected task takes, with room to spare, and what it leaves the rest of the
// process: GLib ends the process (a trap) where it cannot make a main context's wake-up
// descriptor or a thread, so the task starts only where it has what it needs.
constexpr long kDescriptorsNeeded = 24;
constexpr long kDescriptorsLeft = 8;
constexpr long long kAddressSpaceNeededBytes = 320ll << 20;

// File descriptors the process may still open; 0 where that cannot be told.
long FreeDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  long open = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++open;
  }
  closedir(dir);
  if (limit.rlim_cur == RLIM_INFINITY) return kDescriptorsNeeded + kDescriptorsLeft;
  return static_cast<long>(limit.rlim_cur) - open;
}

// Whether the address space left under the process's limit holds the task's libraries,
// threads (their stacks and allocation arenas) and tree.
bool EnoughAddressSpace() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY) return true;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  if (!read) return false;
  const auto usedBytes = static_cast<long long>(pages) * sysconf(_SC_PAGESIZE);
  return static_cast<long long>(limit.rlim_cur) - usedBytes >= kAddressSpaceNeededBytes;
}

bool CanAfford() {
  return FreeDescriptors() >= kDescriptorsNeeded + kDescriptorsLeft && EnoughAddressSpace();
}

void RunTask(const std::shared_ptr<Bridge::Shared>& s) {
  bool unclaimed = false;
  if (!CanAfford() || !HasAccessibilityBus(SessionBusAddress()) || !CanAfford() ||
      !claimed.compare_exchange_strong(unclaimed, true)) {
    s->setState(Bridge::State::GaveUp);
    return;
  }
  const AtkRun run = LoadAtkModule();
  if (run == nullptr) {
    s->setState(Bridge::State::GaveUp);
    return;
  }
  AtkTask task;
  task.AppName = s->appName;
  task.MakeTree = s->makeTree;
  task.WindowOrigin = s->windowOrigin;
  task.TakeTreeWanted = [s] {
    std::lock_guard lock(s->mu);
    return std::exchange(s->treeWanted, false);
  };
  task.TakeFocus = [s]() -> std::optional<bool> {
    std::lock_guard lock(s->mu);
    if (!std::exchange(s->focusChanged, false)) return std::nullopt;
    return s->focused;
  };
  task.TakeKey = [s]() -> std::shared_ptr<KeyQuery> {
    std::lock_guard lock(s->mu);
    if (s->keys.empty()) return nullptr;
    std::shared_ptr<KeyQuery> query = std::move(s->keys.front());
    s->keys.pop_front();
    return query;
  };
  task.Connected = [s](GMainContext* context) {
    std::lock_guard lock(s->mu);
    s->state = Bridge::State::Connected;
    s->context = context;
  };
  run(task);  // returns only when atk-bridge did not connect
  s->setState(Bridge::State::GaveUp);
}

// The task's body: whatever fails on it (no memory left), accessibility is off and nothing
// else happens.
void Task(const std::shared_ptr<Bridge::Shared>& s) {
  try {
    RunTask(s);
  } catch (...) {
    std::lock_guard lock(s->mu);
    s->state = Bridge::State::GaveUp;
    s->context = nullptr;
  }
}

}  // namespace

Bridge::Bridge(std::string appName, std::function<Node()> makeTree,
               std::function<frame::Point()> windowOrigin)
    : shared_(std::make_shared<Shared>()) {
  shared_->appName = std::move(appName);
  shared_->makeTree = std::move(makeTree);
  shared_->windowOrigin = std::move(windowOrigin);
}

Bridge::~Bridge() = default;

void Bridge::Start() {
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->state != State::NotStarted) return;
    shared_->state = State::Starting;
  }
  // Checked before the thread is made too: a thread's first allocation reserves an arena, and
  // where there is no room for it, that reservation could fail the window's own allocations.
  // No room, or no thread to be had: no accessibility this time.
  if (!CanAfford() ||
      !task::StartDetached("access task", kTaskStackBytes, [s = shared_] { Task(s); }).empty()) {
    shared_->setState(State::GaveUp);
  }
}

void Bridge::SetFocused(bool focused) {
  GMainContext* context = nullptr;
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->focused == focused) return;
    shared_->focused = focused;
    shared_->focusChanged = true;
    context = shared_->context;
  }
  if (context != nullptr) g_main_context_wakeup(context);
}

bool Bridge::KeyConsumed(const KeyEvent& key) {
  std::shared_ptr<KeyQuery> query;
  GMainContext* context = nullptr;
  try {
    std::lock_guard lock(shared_->mu);
    if (shared_->state != State::Connected || shared_->context == nullptr) return false;
    // A task still busy with the last key (a bus that does not answer) is not waited for.
    if (shared_->lastKey) {
      std::lock_guard last(shared_->lastKey->Mu);
      if (!shared_->lastKey->Done) return false;
    }
    query = std::make_shared<KeyQuery>();
    query->Event = key;
    shared_->keys.push_back(query);
    shared_->lastKey = query;
    context = shared_->context;
  } catch (const std::exception&) {
    return false;
  }
  g_main_context_wakeup(context);
  std::unique_lock lock(query->Mu);
  query->Answered.wait_for(lock, std::chrono::milliseconds(kKeyWaitMs),
                           [&] { return query->Done; });
  return query->Done && query->Consumed;
}

void Bridge::Update() {
  GMainContext* context = nullptr;
  {
    std::lock_guard lock(shared_->mu);
    shared_->treeWanted = true;
    context = shared_->context;
  }
  if (context != nullptr) g_main_context_wakeup(context);
}

Bridge::State Bridge::Current() const {
  std::lock_guard lock(shared_->mu);
  return shared_->state;
}

}  // namespace vell::toolkit::access
