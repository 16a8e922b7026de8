// A display of its own in front of a real X server that hides extensions from its clients:
// every connection is passed through unchanged, but a QueryExtension for a hidden extension is
// answered "not present". For the extensions Xvfb cannot be started without (XKEYBOARD, SYNC,
// BIG-REQUESTS), so that a client meets a server that lacks them.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vell::e2e {

class ExtensionFilter {
 public:
  // In front of the server at `serverDisplay` (":N"); `hidden` as the protocol names them.
  ExtensionFilter(const std::string& serverDisplay, std::vector<std::string> hidden);
  ~ExtensionFilter();
  ExtensionFilter(const ExtensionFilter&) = delete;
  ExtensionFilter& operator=(const ExtensionFilter&) = delete;

  // ":M", for the clients that are to miss the extensions.
  const std::string& Display() const { return display_; }

 private:
  void run();

  std::string serverSocket_;
  std::vector<std::string> hidden_;
  std::string display_;
  std::string lock_;  // the display number's lock file, as X servers hold it
  int listen_ = -1;
  int stop_ = -1;  // an eventfd: the relay thread ends once it is written
  std::thread relay_;
};

}  // namespace vell::e2e
