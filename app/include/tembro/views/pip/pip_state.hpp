// The record of the one picture-in-picture window, shared by the whole application.
//
// The player bar shows whether the window is open and toggles it; the window's opening
// records itself here. The record clears itself when that window closes, however it was
// closed. Main thread only.
#pragma once

#include <optional>

#include <ui/app.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::pip {

class PipState {
 public:
  // The entity; made on first use, with a window-closed observer that lives for the run.
  static ui::Entity<PipState> global(ui::App& app);
  // False when nothing has made the global yet (and nothing is made).
  static bool is_open(const ui::App& app);
  static std::optional<ui::AnyWindowHandle> window(const ui::App& app);
  // Records the open window and notifies.
  static void set_window(ui::AnyWindowHandle window, ui::App& app);
  // After any window closed: clears and notifies when it is the recorded one.
  static void forget_window(ui::WindowId closed, ui::App& app);

  std::optional<ui::AnyWindowHandle> window_;
};

// Closes the window when one is open. Opening one is the picture-in-picture view's.
void toggle(ui::App& app);

} // namespace tembro::views::pip
