// The logic loop: apply each configuration update and publish the new element list.
#include "internal/editor/logic/logic.hpp"

#include <utility>

namespace vell::logic {
namespace {

template <class... Fns>
struct overloaded : Fns... {
  using Fns::operator()...;
};
template <class... Fns>
overloaded(Fns...) -> overloaded<Fns...>;

void apply(const ConfigEvent& event, state::State& s) {
  s.ScreenWidth = event.Width;
  s.ScreenHeight = event.Height;
  s.Elems = state::EditorLayout(s.ScreenWidth, s.ScreenHeight);
}

void apply(const ScaleEvent& event, state::State& s) { s.SetScale(event.Scale); }

}  // namespace

Logic::Logic(Key, std::unique_ptr<state::State> state) : state_(std::move(state)) {}

std::shared_ptr<Logic> NewLogic(unit::Dp screenWidth, unit::Dp screenHeight) {
  return std::make_shared<Logic>(Logic::Key(), state::NewState(screenWidth, screenHeight));
}

float Logic::Scale() {
  std::lock_guard lock(mu_);
  return state_->Scale;
}

bool Logic::applyUpdate(const ConfigUpdate& update) {
  return std::visit(overloaded{
                        [](std::monostate) { return false; },
                        [this](const auto& event) {
                          std::lock_guard lock(mu_);
                          apply(event, *state_);
                          return true;
                        },
                    },
                    update);
}

void Logic::Run() {
  for (;;) {
    bool publish = false;
    chan::Select(
        chan::OnRecv(configChan_, [&](ConfigUpdate update) { publish = applyUpdate(update); }),
        chan::OnRecv(inputChan_, [&](std::vector<InputEvent>) { publish = true; }),
        chan::OnRecv(resultChan_, [&](ResultEvent) { publish = true; }));
    // mu_ is free again: a caller of Scale() never waits while the list is waiting for its
    // receiver, and the list is never changed after this send.
    if (publish) {
      frameChan_.Send(state_->Elems);
    }
  }
}

}  // namespace vell::logic
