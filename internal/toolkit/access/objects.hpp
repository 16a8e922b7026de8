// The ATK objects over the accessible tree: one per node, under an application object. A new
// tree is applied by keeping the objects of the nodes that stay, making and dropping the
// others, and announcing each change with the ATK signal that atk-bridge turns into the
// matching AT-SPI event. ATK objects are not thread-safe: everything here runs on the thread
// that made the Objects.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/toolkit/access/tree.hpp"
#include "internal/toolkit/frame/frame.hpp"

typedef struct _AtkObject AtkObject;

namespace vell::toolkit::access {

class Objects {
 public:
  // `windowOrigin` gives the window's top-left corner on the screen, asked whenever a
  // listener wants screen coordinates.
  Objects(std::string appName, std::function<frame::Point()> windowOrigin);
  ~Objects();
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  // The application: its one child is the tree's root.
  AtkObject* Application() const;
  // Puts `root` (a frame, in practice) in place of the last tree.
  void Apply(Node root);
  // The window got (true) or lost the keyboard focus: the frame is active then, and the
  // tree's focusable node focused. Announced as the change of state, the window's
  // activation or deactivation, and the focus's change.
  void SetActive(bool active);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vell::toolkit::access
