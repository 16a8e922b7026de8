// The bridge's task on the program's side: the bus check, then the ATK module, loaded from
// the program's own bytes, which runs the rest.
#include "internal/toolkit/access/bridge.hpp"

#include <dlfcn.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "internal/toolkit/access/atk_task.hpp"
#include "internal/toolkit/access/bus.hpp"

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
  GMainContext* context = nullptr;  // set once connected, never freed

  void setState(State s) {
    std::lock_guard lock(mu);
    state = s;
  }
};

namespace {

// Only the first bridge of the process connects.
std::atomic<bool> claimed{false};

void RunTask(const std::shared_ptr<Bridge::Shared>& s) {
  bool unclaimed = false;
  if (!HasAccessibilityBus(SessionBusAddress()) ||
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
  task.Connected = [s](GMainContext* context) {
    std::lock_guard lock(s->mu);
    s->state = Bridge::State::Connected;
    s->context = context;
  };
  run(task);  // returns only when atk-bridge did not connect
  s->setState(Bridge::State::GaveUp);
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
  std::thread([s = shared_] { RunTask(s); }).detach();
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
