// kelvane/focus.hpp: whether a control's focus counts as keyboard focus, so that focus
// rings show only for the keyboard.
//
// The kit remembers, per window, which element held the focus when it last looked and
// whether that focus came from the keyboard. A control focused by a click shows no ring;
// the same control reached with Tab, or operated with keys (kit action handlers mark it
// first), shows one. A window's entry goes when the window closes. Main thread only.
#pragma once

#include <unordered_map>

#include <ui/app.hpp>
#include <ui/focus.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace kelvane::focus {

// The application global behind the two functions below; created on first use.
struct FocusVisibility {
  struct Entry {
    ui::FocusHandle handle; // kept alive while it is the window's remembered focus
    bool keyboard = false;
  };
  std::unordered_map<std::uint64_t, Entry> windows; // by window id
  ui::Subscription window_closed;
};

// True when `handle` is the window's focused element and that focus counts as keyboard
// focus while the latest input is from the keyboard.
bool is_focus_visible(const ui::FocusHandle& handle, ui::Window& window, ui::App& app);
// Records the window's focused element as keyboard-focused.
void mark_focus_visible(ui::Window& window, ui::App& app);

} // namespace kelvane::focus
