// The record of the one picture-in-picture window, shared by the whole application.
//
// The player bar reads it to show whether the window is open; the window's opening
// records itself here. The record clears itself when that window closes, however it was
// closed. Opening, closing and toggling the window are in pip.hpp. Main thread only.
#pragma once

#include <optional>

#include <ui/app.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::pip {

class PipState {
 public:
  using Cx = ui::Context<PipState>;

  // The entity, created on first use together with the application-wide observer of
  // closed windows that clears the record.
  static ui::Entity<PipState> global(ui::App& app);
  // False when the global was never created; creates nothing.
  static bool is_open(const ui::App& app);
  static std::optional<ui::AnyWindowHandle> window(const ui::App& app);

  void set_window(ui::AnyWindowHandle window, Cx& cx);
  // A window of the application closed; the record clears when it was this one.
  void forget_window(ui::WindowId closed, Cx& cx);

  const std::optional<ui::AnyWindowHandle>& recorded() const { return window_; }

 private:
  std::optional<ui::AnyWindowHandle> window_;
  ui::Subscription closed_observer_;
};

} // namespace tembro::views::pip
