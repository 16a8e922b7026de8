// The accessibility bridge: exposes an accessible tree on AT-SPI, the Linux desktop's
// accessibility bus (what screen readers and test tools read), through ATK and atk-bridge,
// on an accessibility task of its own with its own GLib main context.
//
// Nothing happens before Start(). Then the task looks for the session bus and, on it, the
// accessibility bus, and where either is missing it gives up silently: nothing printed, no
// retry, the task ends. Once connected it makes the first tree, registers the application
// and waits in its main context, woken only by bus traffic and by Update(). The process may
// end at any moment: no other thread ever waits for the task, and no lock another thread
// takes is held while the task is on the bus.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/access/tree.hpp"
#include "internal/toolkit/frame/frame.hpp"

namespace vell::toolkit::access {

class Bridge {
 public:
  // `makeTree` gives the current tree, whose root is the window's frame; it runs on the task,
  // once at the start and after each Update(). `windowOrigin` gives the window's top-left
  // corner on the screen; it is called from the task.
  Bridge(std::string appName, std::function<Node()> makeTree,
         std::function<frame::Point()> windowOrigin);
  ~Bridge();  // the task keeps what it uses
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Starts the task; later calls do nothing. Only one bridge in a process ever connects
  // (ATK has one root): the task of any other gives up.
  void Start();
  // What the tree is made from has changed. Returns at once; callable from any thread.
  void Update();

  enum class State { NotStarted, Starting, Connected, GaveUp };
  State Current() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vell::toolkit::access
