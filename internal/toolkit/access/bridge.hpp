// The accessibility bridge: exposes an accessible tree on AT-SPI, the Linux desktop's
// accessibility bus (what screen readers and test tools read), through ATK and atk-bridge,
// on an accessibility task of its own with its own GLib main context.
//
// Nothing happens before Start(). Then the task looks for the session bus and, on it, the
// accessibility bus, and where either is missing it gives up silently: nothing printed, no
// retry, the task ends. It gives up alike where the process is short of file descriptors or
// address space for what it would make (GLib ends a process that cannot make a main
// context or a thread), or where anything on it fails: accessibility is off for this run. Once connected it makes the first tree, registers the application
// and waits in its main context, woken only by bus traffic and by Update(). The process may
// end at any moment: no other thread ever waits for the task, and no lock another thread
// takes is held while the task is on the bus.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/access/tree.hpp"
#include "internal/toolkit/frame/frame.hpp"

namespace vell::toolkit::access {

// A key pressed or released in the window, for the accessibility layer's key listeners (a
// screen reader's commands).
struct KeyEvent {
  bool Pressed = false;
  std::uint32_t Keysym = 0;     // X keysym
  std::uint32_t Keycode = 0;    // X (XKB) key code
  std::uint32_t Modifiers = 0;  // bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Super, 16 Caps Lock, 32 Num Lock
  std::string Text;             // UTF-8, empty for keys that type nothing
  std::uint32_t TimeMs = 0;
};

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
  // The window got (true) or lost the keyboard focus. Returns at once; any thread. Kept for
  // a task that connects later: its frame is active from the start.
  void SetFocused(bool focused);
  // Whether the accessibility layer consumes `key` (a screen reader's command): asks the
  // key listeners on the task and waits for their answer kKeyWait at most. Not consumed when
  // not connected, on time-out, or while an earlier key is still being answered.
  bool KeyConsumed(const KeyEvent& key);
  static constexpr int kKeyWaitMs = 150;

  enum class State { NotStarted, Starting, Connected, GaveUp };
  State Current() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vell::toolkit::access
