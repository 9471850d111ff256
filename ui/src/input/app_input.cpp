/*
 * App-level keyboard state is edited and actions are dispatched here. An action goes to the active
 * window first, and the app's own handlers run when there is no such window or its update fails.
 * One propagation flag, shared by stop_propagation, propagate and the dispatch loop, decides
 * whether the next handler runs.
 */
#include "input/app_input.hpp"

#include <algorithm>

#include <ui/app.hpp>
#include <ui/window.hpp>

#include "runtime/services.hpp"

namespace ui {

FocusHandle::FocusHandle() : record_(std::make_shared<detail::FocusRecord>()) {
  // Main thread only, like every handle; ids are never reused.
  static std::uint64_t next = 0;
  record_->id = FocusId{++next};
}

void App::bind_keys(std::vector<KeyBinding> bindings) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  detail::app_input(*this).keymap.add(std::move(bindings));
}

const Keymap& App::keymap() const {
  return services_->input.keymap;
}

void App::add_action_handler(std::type_index type, Fn<void(const AnyAction&, App&)> fn) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  detail::app_input(*this).actions.push_back({type, std::make_shared<decltype(fn)>(std::move(fn))});
}

void App::dispatch_action(const AnyAction& action) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  if (std::optional<AnyWindowHandle> window = active_window()) {
    Result<bool> done =
        window->update(*this, [&](Window& w, App&) { return w.dispatch_action(action); });
    if (done) return;
  }
  detail::UpdateScope scope(*runtime_);
  detail::AppInput& input = detail::app_input(*this);
  const bool saved = input.propagating;
  // The loop walks a copy, because a handler may register another one and reallocate the original
  // list. The functions are shared pointers, so the copy is cheap.
  const auto handlers = input.actions;
  for (const auto& handler : handlers) {
    if (handler.type != action.type()) continue;
    // The flag is cleared before each handler, so a handler consumes the action unless it calls
    // propagate.
    input.propagating = false;
    (*handler.fn)(action, *this);
    if (!input.propagating) break;
  }
  // A handler may dispatch another action; restoring the flag keeps that inner dispatch from
  // changing the outer one's decision.
  input.propagating = saved;
}

Subscription
App::intercept_keystrokes(Fn<InterceptResult(const KeystrokeEvent&, Window&, App&)> f) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  detail::AppInput& input = detail::app_input(*this);
  std::uint64_t id = input.next_id++;
  input.interceptors.push_back({id, std::make_shared<decltype(f)>(std::move(f))});
  return Subscription(input.alive, [&input, id] {
    // The entry is found by id, not by position, since positions shift as other interceptors are
    // removed.
    std::erase_if(input.interceptors, [id](const auto& i) { return i.id == id; });
  });
}

Subscription App::observe_keystrokes(Fn<void(const KeystrokeEvent&, Window&, App&)> f) {
  UI_ASSERT_MAIN_THREAD(*runtime_);
  detail::AppInput& input = detail::app_input(*this);
  std::uint64_t id = input.next_id++;
  input.observers.push_back({id, std::make_shared<decltype(f)>(std::move(f))});
  return Subscription(input.alive, [&input, id] {
    std::erase_if(input.observers, [id](const auto& o) { return o.id == id; });
  });
}

void App::stop_propagation() {
  detail::app_input(*this).propagating = false;
}

void App::propagate() {
  detail::app_input(*this).propagating = true;
}

FocusHandle App::focus_handle() {
  return FocusHandle();
}

} // namespace ui
