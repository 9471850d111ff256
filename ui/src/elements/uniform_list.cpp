/*
 * Shows a scrolling list of rows that share one height, building only those in view.
 * request_layout asks for room by the row height last measured; prepaint then finds the current
 * height, settles the scroll offset and builds, lays out and places the visible range, which paint
 * draws. The scroll state lives behind the handle, so the offset, row height and any pending
 * scroll request outlast the element. Offsets are zero or negative: they move the content up.
 */
#include <ui/elements/uniform_list.hpp>

#include <algorithm>
#include <bit>
#include <cmath>

#include <ui/elements/div.hpp>
#include <ui/window.hpp>

#include "elements/row_layout.hpp"

namespace ui {

// A pending request answers first, as the offset does not reflect it until prepaint. Otherwise,
// with 20 px rows and an offset of -50, floor(2.5) gives row 2, held to the last row.
std::size_t UniformListScrollHandle::logical_scroll_top_index() const {
  if (state_->scroll_to) return state_->scroll_to->first;
  const double h = state_->item_size.height;
  if (h <= 0) return 0;
  const auto index = static_cast<std::size_t>(std::floor(-state_->offset_y() / h));
  return state_->item_count == 0 ? 0 : std::min(index, state_->item_count - 1);
}

UniformList::UniformList(ElementId id, std::size_t count, RenderRange render_range)
    : id_(std::move(id)), count_(count), render_range_(std::move(render_range)) {}

LayoutId UniformList::request_layout(Window& window, App&) {
  computed_ = Style{};
  computed_.refine(style_);
  // It scrolls vertically, and clips.
  computed_.layout.overflow_y = Overflow::Scroll;
  // Without a handle from the owner, one is kept in the window's element state under this id, so
  // the scroll position survives from frame to frame.
  if (!handle_) {
    handle_ = window.with_element_state<UniformListScrollHandle>(
        ElementId("scroll"), [](std::optional<UniformListScrollHandle> kept, Window&) {
          UniformListScrollHandle handle = kept ? *kept : UniformListScrollHandle();
          return std::pair{handle, handle};
        });
  }
  // Its content is all its rows, at the height last measured.
  const float content = handle_->last_item_size().height * static_cast<float>(count_);
  layout_id_ =
      window.request_measured_layout(computed_, [content](AvailableSize space, Window&, App&) {
        return Size{space.width.is_definite() ? space.width.value : 0, content};
      });
  return layout_id_;
}

// A given height wins. Otherwise row 0 is built and laid out just to be measured, and its height
// stands for every row. An empty result gives 0, which leaves the list without visible rows.
float UniformList::measure_item_height(float width, Window& window, App& app) {
  if (item_height_) return *item_height_;
  std::vector<AnyElement> first = render_range_(Range{0, 1}, window, app);
  if (first.empty()) return 0;
  LayoutId row = detail::layout_row(window, app, first.front(), width);
  return detail::row_height(window, row);
}

void UniformList::prepaint(const Bounds& bounds, Window& window, App& app) {
  detail::UniformListScrollState& state = handle_->state();
  detail::ScrollState& scroll = state.scroll.state();
  rows_.clear();
  visible_ = {};

  const Edges<float> pad =
      detail::content_insets(computed_.layout, bounds.size.width, window.rem_size());
  const float width = std::max(0.0f, bounds.size.width - pad.left - pad.right);
  const float viewport = std::max(0.0f, bounds.size.height - pad.top - pad.bottom);
  float item_height = 0;
  window.with_text_style(computed_.text, [&] {
    if (count_ > 0) item_height = measure_item_height(width, window, app);
  });
  const bool auto_height = !style_.height && !style_.flex_grow;
  // The layout used the previous height, so an automatically sized box needs another pass. The
  // comparison must come before item_size is overwritten.
  if (item_height != state.item_size.height && auto_height) window.state().relayout();
  state.item_size = Size{width, item_height};
  state.item_count = count_;

  // Row arithmetic in double: float products and offsets lose whole pixels past 2^24.
  const double height = item_height;
  const double content = height * static_cast<double>(count_);
  scroll.bounds = bounds;
  scroll.max_offset = {0, static_cast<float>(std::max(0.0, content - viewport))};
  double offset = state.offset_y();
  // While the row height is 0 the request stays pending, since no position can be worked out from
  // it.
  if (state.scroll_to && item_height > 0) {
    const auto [index, strategy] = *state.scroll_to;
    const double top = height * static_cast<double>(std::min(index, count_ ? count_ - 1 : 0));
    switch (strategy) {
    case ScrollStrategy::Top:
      offset = -top;
      break;
    case ScrollStrategy::Center:
      // For row 10 of 20 px in a 100 px view this gives -(200 + 10 - 50) = -160, which puts the
      // row at 40 to 60.
      offset = -(top + height / 2 - viewport / 2.0);
      break;
    case ScrollStrategy::Nearest:
      // A row already in full view leaves the offset alone. Row 10 of 20 px in a 100 px view at
      // offset 0 ends at 220, so the offset becomes 100 - 200 - 20 = -120 and the row ends at the
      // view's bottom.
      if (top + offset < 0) offset = -top;
      if (top + height + offset > viewport) offset = viewport - top - height;
      break;
    }
    state.scroll_to.reset();
  }
  // Centring a row near either end can overshoot; the clamp brings the offset back between the end
  // of the content and 0.
  offset = std::clamp(offset, -std::max(0.0, content - viewport), 0.0);
  scroll.offset.x = 0;
  scroll.offset.y = static_cast<float>(offset);
  // Keeps the double next to the float it was rounded to; the two floats stay equal until
  // something moves the scroll offset.
  state.exact_offset = offset;
  state.exact_as_float = scroll.offset.y;
  // The offset and a pending scroll_to_item, which code may set between frames.
  window.state().guard_reuse(&state, [](const void* object) {
    const auto& kept = *static_cast<const detail::UniformListScrollState*>(object);
    // A pending index is folded in plus one, so that a request for row 0 differs from none. The
    // shift binds tighter than ^ and moves only the item count.
    return std::bit_cast<std::uint64_t>(kept.offset_y()) ^ (kept.scroll_to ? 1 + kept.scroll_to->first : 0) ^
           std::uint64_t{kept.item_count} << 48;
  });

  // The wheel: a hitbox over the list, with its scroll position.
  interactivity_.scroll = state.scroll;
  interactivity_.scroll_y = true;
  hitbox_.reset();
  if (computed_.visible) {
    hitbox_ = window.insert_hitbox(bounds, interactivity_.occlude ? HitboxBehavior::BlockMouse
                                                                  : HitboxBehavior::Normal);
  }
  window.begin_interactive(interactivity_, bounds, hitbox_);

  if (item_height > 0 && count_ > 0) {
    const double top = -offset;
    const auto first = static_cast<std::size_t>(std::floor(top / height));
    const auto last = static_cast<std::size_t>(std::ceil((top + viewport) / height));
    // With 20 px rows, a 100 px view and an offset of -50, first is 2 and last is ceil(7.5) = 8,
    // so rows 2 to 7 are built, the partly visible ones included. first + 1 keeps one row even
    // when the view has no height.
    visible_ = Range{std::min(first, count_), std::min(std::max(last, first + 1), count_)};
  }
  window.with_input_hidden(!computed_.visible, [&] {
    detail::prepaint_styled(computed_, bounds, window, [&] {
      if (visible_.size() == 0) return;
      rows_ = render_range_(visible_, window, app);
      for (std::size_t k = 0; k < rows_.size(); ++k) {
        const auto y =
            static_cast<float>(height * static_cast<double>(visible_.start + k) + offset);
        // The shared height is forced on each row, so one with taller or shorter content still
        // fills exactly its slot.
        detail::layout_row(window, app, rows_[k], width, item_height);
        const Point origin = bounds.origin + Point{pad.left, pad.top + y} - window.element_offset();
        window.with_element_offset(origin, [&] { rows_[k].prepaint(window, app); });
      }
    });
  });
  window.end_interactive();
}

void UniformList::paint(const Bounds& bounds, Window& window, App& app) {
  if (!computed_.visible) return;
  detail::paint_input(&interactivity_, computed_, hitbox_, window);
  detail::paint_styled(computed_, bounds, window, [&] {
    for (AnyElement& row : rows_)
      row.paint(window, app);
  });
}

} // namespace ui
