/*
 * Collects the places where playing bars belong and paints them all from one canvas. An anchor
 * element is an empty 14 pixel box whose paint step records its bounds and content mask under the
 * current view; the overlay's paint step then draws bars at the recorded rects, so it has to paint
 * after the anchors. When a view's anchors move, remove must come before they are recorded again,
 * or the old places are still drawn.
 */
#include <tembro/views/bars_overlay/anchors.hpp>

#include <algorithm>

#include <kelvane/theme/theme.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/div.hpp>

namespace tembro::views::bars_overlay {

namespace {

bool same(const AnchorRect& a, const AnchorRect& b) {
  return a.bounds.origin.x == b.bounds.origin.x && a.bounds.origin.y == b.bounds.origin.y &&
         a.bounds.size.width == b.bounds.size.width &&
         a.bounds.size.height == b.bounds.size.height && a.mask == b.mask;
}

} // namespace

void Anchors::remove(ui::EntityId view, ui::App& app) {
  if (!app.has_global<Anchors>()) return;
  app.default_global<Anchors>().rects.erase(view.value);
}

void Anchors::record(ui::EntityId view, AnchorRect rect, ui::App& app) {
  std::vector<AnchorRect>& list = app.default_global<Anchors>().rects[view.value];
  // An anchor repainted in the same place would otherwise be listed, and its bars painted, twice.
  if (std::any_of(list.begin(), list.end(), [&](const AnchorRect& r) { return same(r, rect); }))
    return;
  list.push_back(rect);
}

bool Anchors::empty() const {
  // A view whose list is empty does not count, and no views at all also gives true.
  return std::all_of(rects.begin(), rects.end(),
                     [](const auto& entry) { return entry.second.empty(); });
}

ui::AnyElement anchor_element() {
  auto anchor = ui::canvas(
      [](ui::Bounds, ui::Window&, ui::App&) {},
      [](ui::Bounds bounds, ui::Window& window, ui::App& app) {
        Anchors::record(window.current_view(), AnchorRect{bounds, window.content_mask()}, app);
      });
  anchor.w(ui::px(14)).h(ui::px(14)).flex_none();
  return ui::into_any_element(std::move(anchor));
}

ui::AnyElement overlay_canvas() {
  auto overlay =
      ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                 [](ui::Bounds, ui::Window& window, ui::App& app) {
                   const Anchors* anchors = app.try_global<Anchors>();
                   if (!anchors || anchors->empty()) return;
                   // Copied out first, because the calls below take app mutably while anchors
                   // points into it.
                   std::vector<AnchorRect> all;
                   for (const auto& entry : anchors->rects)
                     all.insert(all.end(), entry.second.begin(), entry.second.end());
                   const bool animate = playing_bars::step_phase(true, window, app);
                   const float t = app.default_global<playing_bars::Phase>().time_ms(app.now());
                   if (animate) window.request_animation_frame();
                   const ui::Hsla color = kelvane::theme::Theme::global(app).colors.primary;
                   for (const AnchorRect& rect : all) {
                     // The overlay covers the whole area, so the anchor's own mask is what keeps
                     // its bars clipped.
                     window.with_content_mask(rect.mask, [&] {
                       playing_bars::paint_bars(rect.bounds, t, color, window);
                     });
                   }
                 });
  overlay.absolute().top(ui::px(0)).left(ui::px(0)).size_full();
  return ui::into_any_element(std::move(overlay));
}

} // namespace tembro::views::bars_overlay
