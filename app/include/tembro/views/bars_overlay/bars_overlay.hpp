// The playing-bars overlay: one entity over the main window's content that draws moving
// bars where views registered anchors (playing_bars::Anchors). Main thread only.
#pragma once

#include <ui/app.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/window.hpp>

namespace tembro::views::bars_overlay {

class BarsOverlay {
 public:
  static ui::Entity<BarsOverlay> make(ui::App& app);

  // Fills the content area without taking pointer input.
  ui::Div render(ui::Window& window, ui::Context<BarsOverlay>& cx);
};

} // namespace tembro::views::bars_overlay
