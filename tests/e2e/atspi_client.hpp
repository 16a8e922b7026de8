// A screen reader's view of the desktop, through libatspi (what screen readers use): find an
// application on the accessibility bus, walk its tree, hear its events.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiEventListener AtspiEventListener;

namespace vell::e2e {

// One accessible as a client reads it; bounds in screen pixels.
struct SeenNode {
  std::string Role, Name, Id;
  bool HasText = false;
  std::string Text, ShownText;
  bool HasBounds = false;
  int X = 0, Y = 0, W = 0, H = 0;
  bool Showing = false;
  std::vector<SeenNode> Children;
};

// "role "name" text=... shown=... @x,y wxh", a line a node, indented by depth.
std::string Print(const SeenNode& node, int depth = 0);

class AtspiClient {
 public:
  AtspiClient();  // connects to the accessibility bus (starting it if need be)
  ~AtspiClient();
  AtspiClient(const AtspiClient&) = delete;
  AtspiClient& operator=(const AtspiClient&) = delete;

  // The application `name` of process `pid` (any process for 0), within `timeout`; null if
  // it did not appear. The reference is the client's.
  AtspiAccessible* FindApplication(const std::string& name, pid_t pid,
                                   std::chrono::milliseconds timeout);
  // Whether the desktop still lists it.
  bool Lists(const std::string& name, pid_t pid);
  // The whole tree below and including `app`, read afresh (nothing from the client's cache).
  SeenNode Walk(AtspiAccessible* app);
  // Screen bounds of the node reached from `app` by child indices.
  bool Bounds(AtspiAccessible* app, const std::vector<int>& path, int& x, int& y, int& w, int& h);

  // Events of `type` ("object:bounds-changed") heard from now on, as "source-id type".
  void Listen(const std::string& type);
  // Handles what has arrived for up to `timeout`, until `done` says so.
  template <class Done>
  bool WaitFor(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump();
    }
    return true;
  }
  void Pump();  // handles what has arrived, waiting a little for something
  std::vector<std::string> Heard;

 private:
  std::vector<AtspiEventListener*> listeners_;
  std::vector<AtspiAccessible*> found_;
};

}  // namespace vell::e2e
