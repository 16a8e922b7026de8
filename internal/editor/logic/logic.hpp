// The editor logic task: takes configuration updates, lays the screen out and publishes element
// lists on its frame channel.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "internal/chan/chan.hpp"
#include "internal/editor/state/state.hpp"
#include "internal/ui/element/element.hpp"
#include "internal/ui/unit/unit.hpp"

namespace vell::logic {

// A new screen size.
struct ConfigEvent {
  unit::Dp Width, Height;
};

// A new scale (pixels per Dp).
struct ScaleEvent {
  float Scale;
};

// The kinds of configuration update; monostate is an update of no kind, dropped unapplied. Only
// the logic applies updates.
using ConfigUpdate = std::variant<std::monostate, ConfigEvent, ScaleEvent>;

// An input aimed at a screen element, with a kind-specific payload.
struct InputEvent {
  std::string ElementID;
  element::InputType Type;
  std::any Data;
};

struct ResultEvent {};

class Logic {
  struct Key {
    explicit Key() = default;
  };

 public:
  // Only NewLogic can build one (it needs the private Key).
  Logic(Key, std::unique_ptr<state::State> state);

  // Send ConfigEvent or ScaleEvent values here.
  chan::Chan<ConfigUpdate>& ConfigChan() { return configChan_; }
  // Receive published element lists here, on a task that does not also send on ConfigChan.
  chan::Chan<element::List>& FrameChan() { return frameChan_; }
  // A value on either makes the logic publish its current list again.
  chan::Chan<std::vector<InputEvent>>& InputChan() { return inputChan_; }
  chan::Chan<ResultEvent>& ResultChan() { return resultChan_; }

  // The scale the logic holds; callable from any task, never waits behind a publication.
  float Scale();

  // The logic loop; start it once, on a task of its own.
  [[noreturn]] void Run();

 private:
  friend std::shared_ptr<Logic> NewLogic(unit::Dp screenWidth, unit::Dp screenHeight);

  // Applies a sized or scaled update under mu_; false for an update of no kind.
  bool applyUpdate(const ConfigUpdate& update);

  std::unique_ptr<state::State> state_;  // written only by the logic task once Run has started
  chan::Chan<ConfigUpdate> configChan_;
  chan::Chan<element::List> frameChan_;
  chan::Chan<std::vector<InputEvent>> inputChan_;
  chan::Chan<ResultEvent> resultChan_;
  std::mutex mu_;  // guards state_->Scale against Scale() on other tasks
};

// A logic with the layout for the given size computed but not published, its loop not started.
std::shared_ptr<Logic> NewLogic(unit::Dp screenWidth, unit::Dp screenHeight);

}  // namespace vell::logic
