/*
 * Decides whether a focused element should show its focus mark, by keeping for each window the
 * focused handle and whether the keyboard was in use when that handle was first seen. The record
 * is an application global made on first use. Asking is also what updates it: is_focus_visible
 * notices a moved focus and replaces the window's entry.
 */
#include <kelvane/focus.hpp>

#include <optional>

namespace kelvane::focus {
namespace {

FocusVisibility& visibility(ui::App& app) {
  if (!app.has_global<FocusVisibility>()) {
    FocusVisibility fresh;
    // Drop a closed window's entry: each opening of a short-lived window (a
    // picture-in-picture window) would otherwise keep one, and its focus handle, forever.
    fresh.window_closed = app.on_window_closed([](ui::WindowId id, ui::App& cx) {
      if (!cx.has_global<FocusVisibility>()) return;
      cx.update_global<FocusVisibility>(
          [&](FocusVisibility& v, ui::App&) { v.windows.erase(id.value); });
    });
    app.set_global(std::move(fresh));
  }
  return app.default_global<FocusVisibility>();
}

} // namespace

bool is_focus_visible(const ui::FocusHandle& handle, ui::Window& window, ui::App& app) {
  std::optional<ui::FocusHandle> focused = window.focused();
  if (!focused) return false;
  const bool keyboard = window.last_input_was_keyboard();
  FocusVisibility& v = visibility(app);
  auto [it, inserted] = v.windows.try_emplace(window.id().value,
                                              FocusVisibility::Entry{*focused, keyboard});
  // The keyboard flag is renewed only when focus moves. Clicking a field and then typing in it
  // leaves the flag false, so no mark appears midway.
  if (!inserted && !(it->second.handle == *focused)) it->second = {*focused, keyboard};
  return keyboard && it->second.keyboard && handle == *focused;
}

// Turns the flag on for the current focus, for example after it was moved by code.
// is_focus_visible still requires the last input to be from the keyboard.
void mark_focus_visible(ui::Window& window, ui::App& app) {
  std::optional<ui::FocusHandle> focused = window.focused();
  if (!focused) return;
  visibility(app).windows.insert_or_assign(window.id().value,
                                           FocusVisibility::Entry{*focused, true});
}

} // namespace kelvane::focus
