// What App keeps for the keyboard: the keymap, app-level action handlers, keystroke
// interceptors and observers, and the propagation flag of the dispatch under way.
#pragma once

#include <cstdint>
#include <memory>
#include <typeindex>
#include <vector>

#include <ui/action.hpp>
#include <ui/fn.hpp>
#include <ui/keymap.hpp>
#include <ui/keystroke.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace ui::detail {

struct AppInput {
  Keymap keymap;
  struct ActionHandler {
    std::type_index type;
    std::shared_ptr<Fn<void(const AnyAction&, App&)>> fn;
  };
  std::vector<ActionHandler> actions;
  struct Interceptor {
    std::uint64_t id;
    // Shared, so that one may come or go while another runs.
    std::shared_ptr<Fn<InterceptResult(const KeystrokeEvent&, Window&, App&)>> fn;
  };
  std::vector<Interceptor> interceptors;
  struct Observer {
    std::uint64_t id;
    std::shared_ptr<Fn<void(const KeystrokeEvent&, Window&, App&)>> fn;
  };
  std::vector<Observer> observers;
  std::uint64_t next_id = 1;
  // Listeners go on unless one stops; action handlers consume unless one propagates.
  bool propagating = true;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

AppInput& app_input(App& app);

} // namespace ui::detail
