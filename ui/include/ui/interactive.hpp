// ui/interactive.hpp: the listeners an element takes, and the builder calls for them.
//
// Pointer listeners run while the element's hitbox is hovered (bubble phase), except
// the capture_* ones, which see every press or release in the window (capture phase),
// and on_mouse_down_out, which sees presses outside the element. An element holding the
// pointer capture gets moves and the release wherever the pointer is. Key listeners and
// actions run along the focus path (ui/focus.hpp): capture ones from the root to the
// focused element, the others back from the focused element to the root.
//
// While a listener runs, window.current_global_id() is the path of its element, so a
// press handler can take the pointer: window.capture_pointer(window.current_global_id()).
//
// An element with an id keeps the state a click needs across frames; without one, the
// press and the release must come while the element tree keeps its shape.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include <ui/action.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/input.hpp>

namespace ui {

class App;
class Window;

struct Interactivity {
  template <class E> using Listener = Fn<void(const E&, Window&, App&)>;
  struct ButtonListener {
    MouseButton button;
    Listener<MouseDownEvent> fn;
  };
  struct ButtonUpListener {
    MouseButton button;
    Listener<MouseUpEvent> fn;
  };
  struct ActionListener {
    std::type_index type;
    bool capture;
    Fn<void(const AnyAction&, Window&, App&)> fn;
  };

  std::vector<ButtonListener> mouse_down;
  std::vector<ButtonUpListener> mouse_up;
  std::vector<Listener<MouseMoveEvent>> mouse_move;
  std::vector<Listener<MouseDownEvent>> capture_mouse_down, mouse_down_out;
  std::vector<Listener<MouseUpEvent>> capture_mouse_up;
  std::vector<Listener<ScrollWheelEvent>> scroll_wheel;
  std::vector<Listener<ClickEvent>> click;
  std::vector<Fn<void(bool, Window&, App&)>> hover;
  std::vector<Listener<ExternalPaths>> drop_paths;
  bool occlude = false;
  bool drag_area = false;

  std::vector<Listener<KeyDownEvent>> key_down, capture_key_down;
  std::vector<Listener<KeyUpEvent>> key_up;
  std::vector<ActionListener> actions;
  std::optional<std::string> key_context;
  std::optional<FocusHandle> focus;
  std::optional<ScrollHandle> scroll;
  bool scroll_x = false, scroll_y = false; // set by the element: the axes its overflow scrolls

  // Whether the element needs a hitbox for these.
  bool takes_pointer() const {
    return !mouse_down.empty() || !mouse_up.empty() || !mouse_move.empty() ||
           !mouse_down_out.empty() || !scroll_wheel.empty() || !click.empty() || !hover.empty() ||
           !drop_paths.empty() || occlude || drag_area || focus;
  }
  // Whether it takes part in key dispatch.
  bool takes_keys() const {
    return !key_down.empty() || !capture_key_down.empty() || !key_up.empty() || !actions.empty() ||
           key_context || focus || !click.empty();
  }
};

// The builder calls; Self provides `Interactivity& interactivity()`.
template <class Self> class Interactive {
 public:
#define UI_INTERACTIVE_CALL(NAME, PARAMS, ...)                                                     \
  Self&& NAME PARAMS&& {                                                                           \
    [[maybe_unused]] Interactivity& i = self().interactivity();                                    \
    __VA_ARGS__;                                                                                   \
    return std::move(self());                                                                      \
  }                                                                                                \
  Self& NAME PARAMS& {                                                                             \
    [[maybe_unused]] Interactivity& i = self().interactivity();                                    \
    __VA_ARGS__;                                                                                   \
    return self();                                                                                 \
  }
  template <class E> using Listener = Interactivity::Listener<E>;

  // The left button went down and up over this element, or Enter / Space while it is
  // focused (from_keyboard).
  UI_INTERACTIVE_CALL(on_click, (Listener<ClickEvent> f), i.click.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(on_mouse_down, (MouseButton button, Listener<MouseDownEvent> f),
                      i.mouse_down.push_back({button, std::move(f)}))
  UI_INTERACTIVE_CALL(on_mouse_up, (MouseButton button, Listener<MouseUpEvent> f),
                      i.mouse_up.push_back({button, std::move(f)}))
  UI_INTERACTIVE_CALL(on_mouse_move, (Listener<MouseMoveEvent> f),
                      i.mouse_move.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(capture_any_mouse_down, (Listener<MouseDownEvent> f),
                      i.capture_mouse_down.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(capture_any_mouse_up, (Listener<MouseUpEvent> f),
                      i.capture_mouse_up.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(on_mouse_down_out, (Listener<MouseDownEvent> f),
                      i.mouse_down_out.push_back(std::move(f)))
  // Whether the element's hitbox is hovered changed.
  UI_INTERACTIVE_CALL(on_hover, (Fn<void(bool, Window&, App&)> f), i.hover.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(on_scroll_wheel, (Listener<ScrollWheelEvent> f),
                      i.scroll_wheel.push_back(std::move(f)))
  // Files dropped from another program onto this element.
  UI_INTERACTIVE_CALL(on_drop_paths, (Listener<ExternalPaths> f),
                      i.drop_paths.push_back(std::move(f)))
  // Nothing beneath this element is hovered or gets the pointer.
  UI_INTERACTIVE_CALL(occlude, (), i.occlude = true)
  // Pressing here moves the window (client decorations).
  UI_INTERACTIVE_CALL(window_drag_area, (), i.drag_area = true)

  UI_INTERACTIVE_CALL(on_key_down, (Listener<KeyDownEvent> f), i.key_down.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(capture_key_down, (Listener<KeyDownEvent> f),
                      i.capture_key_down.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(on_key_up, (Listener<KeyUpEvent> f), i.key_up.push_back(std::move(f)))
  UI_INTERACTIVE_CALL(key_context, (std::string name), i.key_context = std::move(name))
  UI_INTERACTIVE_CALL(track_focus, (const FocusHandle& handle), i.focus = handle)
  // The scroll position of this overflow_*_scroll element lives in `handle`.
  UI_INTERACTIVE_CALL(track_scroll, (const ScrollHandle& handle), i.scroll = handle)

  // f(const A&, Window&, App&) when action A reaches this element.
  template <class A, class F> Self&& on_action(F f) && {
    add_action<A>(std::move(f), false);
    return std::move(self());
  }
  template <class A, class F> Self& on_action(F f) & {
    add_action<A>(std::move(f), false);
    return self();
  }
  template <class A, class F> Self&& capture_action(F f) && {
    add_action<A>(std::move(f), true);
    return std::move(self());
  }
  template <class A, class F> Self& capture_action(F f) & {
    add_action<A>(std::move(f), true);
    return self();
  }

#undef UI_INTERACTIVE_CALL

 private:
  template <class A, class F> void add_action(F f, bool capture) {
    self().interactivity().actions.push_back(Interactivity::ActionListener{
        std::type_index(typeid(A)), capture,
        [f = std::move(f)](const AnyAction&, Window& w, App& a) mutable { f(A{}, w, a); }});
  }
  Self& self() {
    return static_cast<Self&>(*this);
  }
};

} // namespace ui
