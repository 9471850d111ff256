// Key dispatch in a window: key contexts and bindings along the focus path, the key
// listeners, actions and their handlers, the keyboard click, and the focused text client.
#include <algorithm>
#include <memory>
#include <vector>

#include <ui/interactive.hpp>
#include <ui/window.hpp>

#include "input/app_input.hpp"
#include "input/dispatch.hpp"
#include "runtime/services.hpp"
#include "window/window_state.hpp"

namespace ui {

namespace {

using detail::DispatchNode;
using detail::focus_path;
using detail::InputState;

} // namespace

// Collects contexts in path order, root first, so the context of a deeper element gets a higher
// index. Nodes without a context are skipped, so an index counts contexts, not tree levels; the
// keymap ranks bindings by these indices.
std::vector<KeyContext> Window::key_context_stack() const {
  const InputState& in = state_->input;
  std::vector<KeyContext> stack;
  for (std::size_t n : focus_path(in)) {
    const DispatchNode& node = detail::last_node(in, n);
    if (node.key_context) stack.emplace_back(*node.key_context);
  }
  return stack;
}

std::vector<const KeyBinding*> Window::bindings_for_keystroke(const Keystroke& keystroke) const {
  return detail::app_input(state_->app).keymap.bindings_for(keystroke, key_context_stack());
}

std::optional<KeyBinding> Window::highest_binding_for_action(const AnyAction& action) const {
  return detail::app_input(state_->app).keymap.highest_for(action, key_context_stack());
}

namespace detail {
namespace {

// Handlers along `path`, then the app's; true when one consumed the action.
bool dispatch_on_path(Window::State& s, const std::vector<std::size_t>& path,
                      const AnyAction& action) {
  InputState& in = s.input;
  detail::AppInput& app = detail::app_input(s.app);
  std::weak_ptr<int> alive = s.alive;
  const std::type_index type = action.type();
  // A listener that is itself running under this flag may dispatch an action. Saving the flag here
  // and restoring it at the end keeps the nested dispatch from changing whether the outer event
  // propagates.
  const bool saved = app.propagating;
  bool consumed = false;
  auto run = [&](std::size_t n, bool capture) {
    DispatchNode& node = in.frame.nodes[n];
    if (!node.interactivity) return;
    for (auto& listener : node.interactivity->actions) {
      if (consumed || alive.expired()) return;
      if (listener.capture != capture || listener.type != type) continue;
      // The flag starts false, so a handler consumes the action just by running; to pass it on to
      // the next handler it has to set the flag back to true.
      app.propagating = false;
      with_path(s, node.path, [&] { listener.fn(action, *s.window, s.app); });
      if (!app.propagating) consumed = true;
    }
  };
  for (std::size_t n : path)
    run(n, true);
  for (auto it = path.rbegin(); it != path.rend() && !consumed; ++it)
    run(*it, false);
  if (!consumed && !alive.expired()) {
    // Iterates over a copy, because a handler may change the app's list while the loop runs.
    const auto handlers = app.actions;
    for (const auto& handler : handlers) {
      if (handler.type != type) continue;
      app.propagating = false;
      (*handler.fn)(action, s.app);
      if (!app.propagating) {
        consumed = true;
        break;
      }
    }
  }
  // Focus moves are the last resort, so a handler for FocusNext or FocusPrev on the path or in the
  // app can replace them. Both count as consumed whether or not the focus moved.
  if (!consumed && !alive.expired()) {
    if (action.is<FocusNext>()) {
      s.window->focus_next();
      consumed = true;
    } else if (action.is<FocusPrev>()) {
      s.window->focus_prev();
      consumed = true;
    }
  }
  app.propagating = saved;
  return consumed;
}

// Key listeners along the path: capture ones root first, or bubble ones focused first.
template <class E>
void run_key_listeners(Window::State& s, const std::vector<std::size_t>& path, const E& event,
                       bool capture, bool& stopped) {
  InputState& in = s.input;
  detail::AppInput& app = detail::app_input(s.app);
  std::weak_ptr<int> alive = s.alive;
  auto run = [&](std::size_t n) {
    DispatchNode& node = in.frame.nodes[n];
    if (!node.interactivity) return;
    auto call_all = [&](auto& listeners) {
      for (auto& f : listeners) {
        if (stopped || alive.expired()) return;
        // The opposite default to actions: a key listener lets the event pass unless it clears the
        // flag. Since stopped belongs to the caller, setting it ends this list, the remaining
        // nodes and, in key_down, the later stages that test it.
        app.propagating = true;
        with_path(s, node.path, [&] { f(event, *s.window, s.app); });
        if (!app.propagating) stopped = true;
      }
    };
    if constexpr (std::is_same_v<E, KeyDownEvent>) {
      call_all(capture ? node.interactivity->capture_key_down : node.interactivity->key_down);
    } else {
      if (!capture) call_all(node.interactivity->key_up);
    }
  };
  if (capture) {
    for (std::size_t n : path)
      if (!stopped) run(n);
  } else {
    for (auto it = path.rbegin(); it != path.rend() && !stopped; ++it)
      run(*it);
  }
  app.propagating = true;
}

} // namespace

// Finds the text client registered in the current frame for the focused id. Gives null when
// nothing is focused, when the focus handle no longer upgrades, or when the focused element
// registered no client.
std::shared_ptr<TextInputClient> focused_client(const InputState& in) {
  std::optional<FocusId> focused = in.focused.upgrade() ? in.focused.id() : std::nullopt;
  if (!focused) return nullptr;
  for (const auto& entry : in.frame.text_clients)
    if (entry.focus == *focused) return entry.client;
  return nullptr;
}

// Runs a key press through interceptors, capture listeners, bindings, bubble listeners, the
// keyboard click and observers, in that order. Once a stage stops the key, the later ones are
// skipped, except that observers still run unless an interceptor did the stopping. Callbacks can
// tear the window down, hence the checks of alive between stages.
void key_down(Window::State& s, const KeyDownEvent& event) {
  InputState& in = s.input;
  detail::AppInput& app = detail::app_input(s.app);
  std::weak_ptr<int> alive = s.alive;
  Window& window = *s.window;
  set_modality(s, true);
  in.drop_text = false;

  const bool has_client = focused_client(in) != nullptr;
  const Keystroke& ks = event.keystroke;
  // The second field is true when the key is headed for the focused text client: during
  // composition for every key, otherwise for a key that has a character and no chording modifiers.
  KeystrokeEvent keystroke{ks,
                           has_client && (in.composing || (ks.key_char && !ks.modifiers.chords()))};

  // Interceptors, in registration order; those that ask to go are removed.
  std::vector<std::uint64_t> ids;
  for (const auto& interceptor : app.interceptors)
    ids.push_back(interceptor.id);
  // Walks a snapshot of ids and looks each one up again, because a callback may add or remove
  // interceptors. One removed meanwhile is skipped, and one added meanwhile first runs at the next
  // key press.
  for (std::uint64_t id : ids) {
    auto it = std::find_if(app.interceptors.begin(), app.interceptors.end(),
                           [&](const auto& i) { return i.id == id; });
    if (it == app.interceptors.end()) continue;
    // Copied out before the call, since the callback may change the list and invalidate the
    // iterator.
    auto fn = it->fn;
    InterceptResult result = (*fn)(keystroke, window, s.app);
    if (alive.expired()) return;
    if (!result.keep_registered) {
      std::erase_if(app.interceptors, [&](const auto& i) { return i.id == id; });
    }
    if (result.stop) {
      in.drop_text = true;
      return;
    }
  }

  std::vector<std::size_t> path = focus_path(in);
  bool stopped = false;
  run_key_listeners(s, path, event, true, stopped);
  if (alive.expired()) return;

  if (!stopped) {
    for (const KeyBinding* binding : window.bindings_for_keystroke(ks)) {
      // NoAction ends the search, which masks all weaker bindings of this keystroke. It leaves
      // stopped false, so bubble listeners and the keyboard click still get the key.
      if (binding->action().is<NoAction>()) break;
      // An action handler may change focus: each binding goes along the path of now.
      if (dispatch_on_path(s, focus_path(in), binding->action())) {
        stopped = true;
        break;
      }
      if (alive.expired()) return;
    }
  }
  if (alive.expired()) return;
  if (!stopped) run_key_listeners(s, path, event, false, stopped);
  if (alive.expired()) return;

  // A keyboard click on the focused element.
  if (!stopped && (ks.key == "enter" || ks.key == "space") && !ks.modifiers.any() &&
      !event.is_repeat && path.size() > 1) {
    DispatchNode& node = in.frame.nodes[path.back()];
    if (node.interactivity && !node.interactivity->click.empty()) {
      // Click listeners get a synthetic left click, placed at the bottom left corner of the
      // element because there is no pointer position to report.
      ClickEvent click{MouseButton::Left, node.bounds.bottom_left(), {}, 1, true};
      for (auto& f : node.interactivity->click) {
        app.propagating = true;
        with_path(s, node.path, [&] { f(click, window, s.app); });
        if (alive.expired()) return;
        if (!app.propagating) break;
      }
      app.propagating = true;
      // Having click listeners is enough to use up the key, even if each of them lets the event
      // propagate.
      stopped = true;
    }
  }
  in.drop_text = stopped;

  // Observers get the same event whether or not the key was stopped above, and they have no result
  // with which to stop it.
  std::vector<std::uint64_t> observer_ids;
  for (const auto& observer : app.observers)
    observer_ids.push_back(observer.id);
  for (std::uint64_t id : observer_ids) {
    auto it = std::find_if(app.observers.begin(), app.observers.end(),
                           [&](const auto& o) { return o.id == id; });
    if (it == app.observers.end()) continue;
    auto fn = it->fn;
    (*fn)(keystroke, window, s.app);
    if (alive.expired()) return;
  }
}

// A release involves no interceptors, bindings or observers, just the bubble listeners from the
// focused element up to the root.
void key_up(Window::State& s, const KeyUpEvent& event) {
  bool stopped = false;
  run_key_listeners(s, focus_path(s.input), event, false, stopped);
}

} // namespace detail

bool Window::dispatch_action(const AnyAction& action) {
  detail::UpdateScope scope(state_->runtime);
  return detail::dispatch_on_path(*state_, focus_path(state_->input), action);
}

} // namespace ui
