// What a window's pointer, focus and key dispatch share: the element's id stack around a
// listener, the input modality, the focus path, and the key entry points inject_input
// routes to. Main thread only, as the window is.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <ui/input.hpp>

#include "window/window_state.hpp"

namespace ui::detail {

// Runs f with the window's id stack set to `path`, so the listener sees its element's id.
template <class F> void with_path(Window::State& s, const GlobalElementId& path, F&& f) {
  std::vector<ElementId> saved = std::exchange(s.ids, path.path);
  f();
  s.ids = std::move(saved);
}

// Keyboard (true) or pointer input came last; a change redraws the hover styles.
void set_modality(Window::State& s, bool keyboard);

// The focus path in the last frame: node indices from the root to the focused element, or
// to the innermost element that wraps everything alone when nothing focused is on screen.
std::vector<std::size_t> focus_path(const InputState& in);

// The text client of the focused element, if it registered one in the last frame.
std::shared_ptr<TextInputClient> focused_client(const InputState& in);

// A key press: interceptors, capture listeners, bindings, bubble listeners, the keyboard
// click on the focused element, then the observers.
void key_down(Window::State& s, const KeyDownEvent& event);
// A key release: the bubble listeners along the focus path.
void key_up(Window::State& s, const KeyUpEvent& event);

} // namespace ui::detail
