/*
 * Renders a full-size canvas for the playing bars, placed absolutely at the top left so that it
 * takes no room in its parent's layout.
 */
#include <tembro/views/bars_overlay/bars_overlay.hpp>

#include <tembro/views/playing_bars/playing_bars.hpp>

namespace tembro::views::bars_overlay {

ui::Entity<BarsOverlay> BarsOverlay::make(ui::App& app) {
  return app.new_entity<BarsOverlay>([](ui::Context<BarsOverlay>&) { return BarsOverlay{}; });
}

ui::Div BarsOverlay::render(ui::Window&, ui::Context<BarsOverlay>&) {
  return ui::div().absolute().top(ui::px(0)).left(ui::px(0)).size_full().child(
      playing_bars::overlay_canvas());
}

} // namespace tembro::views::bars_overlay
