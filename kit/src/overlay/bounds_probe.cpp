/*
 * Gives an element that fills its container, draws nothing, and writes its bounds into a shared
 * cell so other code can anchor to that place.
 */
#include <kelvane/overlay/bounds_probe.hpp>

#include <ui/elements/canvas.hpp>

namespace kelvane::overlay {

ui::AnyElement bounds_probe(AnchorCell cell) {
  return ui::into_any_element(
      ui::canvas([cell = std::move(cell)](ui::Bounds bounds, ui::Window&,
                                          ui::App&) { *cell = bounds; },
                 [](ui::Bounds, ui::Window&, ui::App&) {})
          .absolute()
          .top(ui::px(0))
          .left(ui::px(0))
          .w_full()
          .h_full());
}

} // namespace kelvane::overlay
