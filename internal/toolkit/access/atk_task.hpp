// The ATK side of the accessibility task, kept in a module of its own that the bridge loads
// only once it has found an accessibility bus: ATK, GObject, GIO and atk-bridge are not even
// loaded by a process that has no bus (loading them would cost every start-up some
// milliseconds). The module is built with the program and compiled into it.
#pragma once

#include <functional>
#include <string>

#include "internal/toolkit/access/tree.hpp"
#include "internal/toolkit/frame/frame.hpp"

typedef struct _GMainContext GMainContext;

namespace vell::toolkit::access {

// What the task's ATK side is given: the bridge's callbacks, all called on the task.
struct AtkTask {
  std::string AppName;
  std::function<Node()> MakeTree;
  std::function<frame::Point()> WindowOrigin;
  std::function<bool()> TakeTreeWanted;          // true once after each Update()
  std::function<void(GMainContext*)> Connected;  // the context Update() is to wake
};

// The module's one entry point: connects and runs the task's main context for good; returns
// only when atk-bridge could not connect.
using AtkRun = void (*)(const AtkTask& task);
inline constexpr const char* kAtkRunSymbol = "vell_access_atk_run";

// The entry point of the module compiled into the program, loaded from memory; null (and
// nothing printed) where the module or the libraries it needs cannot be loaded.
AtkRun LoadAtkModule();

}  // namespace vell::toolkit::access
