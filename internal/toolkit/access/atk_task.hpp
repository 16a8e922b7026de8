// The ATK side of the accessibility task, kept in a module of its own that the bridge loads
// only once it has found an accessibility bus: ATK, GObject, GIO and atk-bridge are not even
// loaded by a process that has no bus (loading them would cost every start-up some
// milliseconds). The module is built with the program and compiled into it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/toolkit/access/bridge.hpp"
#include "internal/toolkit/access/tree.hpp"
#include "internal/toolkit/frame/frame.hpp"

typedef struct _GMainContext GMainContext;

namespace vell::toolkit::access {

// A key handed to the accessibility layer, and its answer once the task has it.
struct KeyQuery {
  KeyEvent Event;
  std::mutex Mu;
  std::condition_variable Answered;
  bool Done = false;
  bool Consumed = false;

  void Answer(bool consumed) {
    std::lock_guard lock(Mu);
    Done = true;
    Consumed = consumed;
    Answered.notify_all();
  }
};

// What the task's ATK side is given: the bridge's callbacks, all called on the task.
struct AtkTask {
  std::string AppName;
  std::function<Node()> MakeTree;
  std::function<frame::Point()> WindowOrigin;
  std::function<bool()> TakeTreeWanted;                // true once after each Update()
  std::function<std::optional<bool>()> TakeFocus;      // the focus, once after it changed
  std::function<std::shared_ptr<KeyQuery>()> TakeKey;  // the next key to hand on, or null
  std::function<void(GMainContext*)> Connected;        // the context Update() is to wake
};

// The module's one entry point: connects and runs the task's main context for good; returns
// only when atk-bridge could not connect.
using AtkRun = void (*)(const AtkTask& task);
inline constexpr const char* kAtkRunSymbol = "vell_access_atk_run";

// The entry point of the module compiled into the program, loaded from memory; null (and
// nothing printed) where the module or the libraries it needs cannot be loaded.
AtkRun LoadAtkModule();

}  // namespace vell::toolkit::access
