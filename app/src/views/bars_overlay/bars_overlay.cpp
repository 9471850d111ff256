#include <tembro/views/bars_overlay.hpp>

#include <algorithm>

#include <tembro/views/playing_bars/playing_bars.hpp>

namespace tembro::views::bars_overlay {

void Anchors::add(ui::App& app, ui::EntityId view, AnchorRect rect) {
  // Paint steps add anchors; a change effect per anchor would redraw every frame.
  Anchors& anchors = app.default_global<Anchors>();
  std::vector<AnchorRect>& rects = anchors.entries[view];
  if (std::find(rects.begin(), rects.end(), rect) == rects.end()) rects.push_back(rect);
}

void Anchors::remove(ui::App& app, ui::EntityId view) {
  if (!app.has_global<Anchors>()) return;
  app.default_global<Anchors>().entries.erase(view);
}

void Anchors::clear(ui::App& app) {
  if (!app.has_global<Anchors>()) return;
  app.default_global<Anchors>().entries.clear();
}

const Anchors* Anchors::get(const ui::App& app) {
  return app.try_global<Anchors>();
}

ui::Entity<BarsOverlay> BarsOverlay::make(ui::App& app) {
  return app.new_entity<BarsOverlay>([](ui::Context<BarsOverlay>&) { return BarsOverlay{}; });
}

ui::Div BarsOverlay::render(ui::Window&, ui::Context<BarsOverlay>&) {
  return ui::div().absolute().top(ui::px(0)).left(ui::px(0)).size_full().child(
      playing_bars::overlay_canvas());
}

} // namespace tembro::views::bars_overlay
