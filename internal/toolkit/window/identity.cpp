// The application's identity on its windows: the application id and the icon's pictures.
#include "internal/toolkit/window/identity.hpp"

#include <memory>
#include <utility>

#include "internal/toolkit/window/window_state.hpp"

namespace vell::toolkit::window {
namespace identity {

std::shared_ptr<const IconImages> Decode(const Icon& icon) {
  auto images = std::make_shared<IconImages>();
  for (const std::span<const std::byte> png : icon.Pngs) {
    Result<image::Image> decoded = image::DecodePng(png);
    if (decoded && decoded.Value().Width > 0 && decoded.Value().Height > 0) {
      images->push_back(std::move(decoded).Value());
    }
  }
  return images;
}

}  // namespace identity

namespace {
// Set once in main(), before any other thread runs; read only after.
std::string& appIdOfProcess() {
  static std::string* const id = new std::string;
  return *id;
}
}  // namespace

const std::string& identity::AppIdOfProcess() { return appIdOfProcess(); }

void SetAppId(const AppId& id) { appIdOfProcess() = id.Id; }

void Window::Option(const Icon& icon) {
  std::shared_ptr<const identity::IconImages> images = identity::Decode(icon);
  bool created;
  {
    std::lock_guard lock(impl_->mu);
    impl_->icon = std::move(images);
    impl_->iconChanged = true;
    created = impl_->created;
  }
  if (created) {
    Mailbox::Get().RingForOptions();
  }
}

}  // namespace vell::toolkit::window
