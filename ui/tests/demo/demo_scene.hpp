// The demo scene's row, shared by the layout demo and the pixel demo that draws it: an
// avatar, a truncated title, a fixed box, an absolutely placed badge and a nested
// column at 55 % width with a shadowed, dashed quad.
#pragma once

#include <ui/ui.hpp>

namespace ui::demo {

inline Div demo_row() {
  return div()
      .id("row")
      .flex_row()
      .gap(px(8))
      .items_center()
      .child(div().id("avatar").size(px(40)).rounded_full().bg(rgb(0x3366cc)))
      .child(text("Xin chào thế giới").id("title").flex_1().min_w(px(0)).truncate())
      .child(div().id("fixed").w(px(72)).h(px(20)).bg(rgb(0xdddddd)))
      .child(div().id("badge").absolute().top(px(-3)).right(px(-3)).size(px(10)).bg(rgb(0xcc0000)))
      .child(div().id("column").flex_col().w(pct(55)).child(
          div()
              .id("quad")
              .h(px(24))
              .rounded(px(6))
              .bg(white())
              .border(1)
              .border_color(rgb(0x888888))
              .border_dashed()
              .shadow(BoxShadow{black().opacity(.2f), {0, 2}, 8, 0})));
}

} // namespace ui::demo
