// The MinSize option, kept for the backend to apply.
#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {

void Window::Option(const MinSize& minSize) {
  std::lock_guard lock(impl_->mu);
  impl_->minSize = minSize;
}

}  // namespace vell::toolkit::window
