/*
 * Wraps children in a scrolling viewport with scrollbars laid over it. The viewport sits in an
 * outer area that takes the caller's style and clips; the bars are children of that area, so they
 * stay put while the content moves. The scroll handle and a hover flag are kept in AreaState under
 * the id: the hover listener writes the flag, and a later render reads it to choose the bars'
 * visibility.
 */
#include <kelvane/scroll/scroll_area.hpp>

#include <kelvane/keyed_state.hpp>
#include <kelvane/state_records.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>

namespace kelvane::scroll {

ui::widgets::ScrollbarStyle scrollbar_style(ui::App& app) {
  ui::Hsla thumb = theme::Theme::global(app).colors.on_surface_variant;
  ui::Hsla active = thumb;
  thumb.a = 0.45f;
  active.a = 0.6075f;
  ui::widgets::ScrollbarStyle style;
  style.thumb = thumb;
  style.thumb_hover = active;
  style.thumb_dragging = active;
  style.width = 6;
  style.hover_width = 9;
  style.inset = 3;
  style.min_thumb_length = 60;
  return style;
}

ui::Div ScrollArea::render(ui::Window& window, ui::App& app) && {
  const ui::Entity<AreaState> state = use_area_state(id_, window, app);
  const AreaState& kept = state.read(app);
  // A caller's handle wins over the kept one. The viewport and both bars must share this handle,
  // or the bars would not follow the content.
  const ui::ScrollHandle scroll = handle_ ? *handle_ : kept.scroll;

  ui::Div viewport = ui::div();
  viewport.id(child_id(id_, "viewport"))
      .size_full()
      .p_l(ui::px(padding_x_))
      .p_r(ui::px(padding_x_))
      .track_scroll(scroll);
  // The children stack downwards at their own size, so that what overflows the viewport
  // counts as its content.
  viewport.flex_col();
  if (vertical_) viewport.overflow_y_scroll();
  // Without items_start a column stretches its children to the viewport's width; at their own
  // width they can overflow and be scrolled sideways.
  if (horizontal_) viewport.overflow_x_scroll().items_start();
  for (ui::AnyElement& child : children_)
    viewport.child(std::move(child));

  ui::Div area = ui::div();
  area.id(id_);
  area.style().refine(style_);
  // Set after the caller's style, so that the style cannot undo them.
  area.relative().overflow_hidden().child(std::move(viewport));
  if (!vertical_ && !horizontal_) return area;

  if (mode_ == list::ScrollbarMode::Hover) {
    // The weak handle keeps the listener from holding the state alive; once the state is gone, the
    // listener does nothing.
    area.on_hover([weak = state.downgrade()](bool over, ui::Window&, ui::App& cx) {
      const std::optional<ui::Entity<AreaState>> live = weak.upgrade();
      if (!live) return;
      live->update(cx, [over](AreaState& s, ui::Context<AreaState>& c) {
        // Only a real change asks for a redraw.
        if (s.hovered == over) return;
        s.hovered = over;
        c.notify();
      });
    });
  }
  const bool shown = mode_ == list::ScrollbarMode::Always ||
                     (mode_ == list::ScrollbarMode::Hover && kept.hovered);
  const ui::widgets::ScrollbarVisibility visibility =
      shown ? ui::widgets::ScrollbarVisibility::Always : ui::widgets::ScrollbarVisibility::Scrolling;
  const ui::widgets::ScrollbarStyle look = scrollbar_style(app);
  // The framework's scrollbar has one axis: both axes take two, each with its own id.
  if (vertical_) {
    area.child(ui::widgets::scrollbar(scroll, ui::widgets::Axis::Vertical)
                   .id(child_id(id_, "scrollbar"))
                   .visibility(visibility)
                   .style(look));
  }
  if (horizontal_) {
    // A lone horizontal bar takes the plain id; beside a vertical one it needs another.
    area.child(ui::widgets::scrollbar(scroll, ui::widgets::Axis::Horizontal)
                   .id(child_id(id_, vertical_ ? "scrollbar-x" : "scrollbar"))
                   .visibility(visibility)
                   .style(look));
  }
  return area;
}

ui::AnyElement ScrollArea::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::scroll
