/*
 * Turns requests to show, select or scroll to an item into scroll offsets, for lists with one row
 * height, lists with measured items, and grids. A request enters through scroll_to_item, which
 * reads the layout stored in the handle; while that layout is unknown, the request sits in the
 * pending cell until apply_pending replays it. The navigate methods work out the next index,
 * scroll it into view and return it, leaving the caller to store the selection. Fixed rows and
 * grids share the arithmetic of fixed_scroll_target, which works in positive distances.
 */
#include <kelvane/list/handles.hpp>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

// NaN and infinity become 0, because NaN would make the std::min and std::max calls around it
// depend on argument order.
float finite_or_zero(float value) {
  return std::isfinite(value) ? value : 0.0f;
}

// Scroll offsets are zero or negative in the framework; distances are positive.
float distance_of(const ui::UniformListScrollHandle& handle) {
  return std::max(0.0f, finite_or_zero(-handle.offset().y));
}

// Negates the distance for the framework and keeps the x offset. The handle arrives by value, so
// this relies on its copies sharing one scroll position.
void set_distance(ui::UniformListScrollHandle handle, float distance) {
  handle.set_offset({handle.offset().x, -distance});
}

// Bottom has no counterpart and would fall to Nearest through the default, so scroll_to_item keeps
// Bottom requests in the pending cell before it gets here.
ui::ScrollStrategy strategy_of(list::ScrollAlign align) {
  switch (align) {
  case list::ScrollAlign::Top:
    return ui::ScrollStrategy::Top;
  case list::ScrollAlign::Center:
    return ui::ScrollStrategy::Center;
  default:
    return ui::ScrollStrategy::Nearest;
  }
}

} // namespace

namespace list {

// Returns the distance that puts a row where `align` asks, clamped to the scrollable range. With
// 100 rows of 20 and a view of 100, row 10 has its top at 200: Top gives 200, Center 160 and
// Bottom 120. A row past the end counts as the last one.
float fixed_scroll_target(std::size_t row, std::size_t count_rows, float h, float v,
                          float current, ScrollAlign align) {
  if (count_rows == 0) return 0;
  h = finite_or_zero(h);
  v = finite_or_zero(v);
  // The furthest distance, 1900 in the example above; it is 0 when the rows fit in the view, so
  // such a list stays at its top.
  const float max = std::max(0.0f, static_cast<float>(count_rows) * h - v);
  const float top = static_cast<float>(std::min(count_rows - 1, row)) * h;
  const float cur = finite_or_zero(current);
  float target = top;
  switch (align) {
  case ScrollAlign::Top:
    break;
  case ScrollAlign::Center:
    target = top - (v - h) / 2;
    break;
  case ScrollAlign::Bottom:
    target = top + h - v;
    break;
  case ScrollAlign::Nearest: {
    // The current distance is clamped first, since it may lie past the end after rows were
    // removed. In the example, 250 moves back to 200, 0 moves on to 120, and 150 stays because the
    // row is already in full view.
    const float c = std::min(max, std::max(0.0f, cur));
    if (c > top) target = top;
    else if (top + h > c + v) target = top + h - v;
    else target = c;
    break;
  }
  }
  // Rounds to a whole unit, halves upwards, after the clamp.
  return std::floor(std::min(max, std::max(0.0f, target)) + 0.5f);
}

float VirtualListHandle::viewport_height() const {
  const float v = layout_->measured ? variable_.viewport_bounds().size.height
                                    : uniform_.viewport().size.height;
  return std::max(0.0f, finite_or_zero(v));
}

namespace {

// Puts item `index` where `align` asks in a measured list, as far as its heights are
// known now.
void apply_measured(ui::ListState state, std::size_t index, ScrollAlign align,
                    float row_height) {
  const std::size_t n = state.item_count();
  if (n == 0) return;
  // An index past the end means the last item; the subtraction needs the check for an empty list
  // above.
  const std::size_t i = std::min(n - 1, index);
  const float v = std::max(0.0f, finite_or_zero(state.viewport_bounds().size.height));
  if (align == ScrollAlign::Nearest) {
    // Revealing needs the view's height: before the first layout the request waits for
    // the renders that apply it again.
    if (v > 0) state.scroll_to_reveal_item(i);
    return;
  }
  const std::optional<ui::Bounds> known = state.bounds_for_item(i);
  // An item without known bounds is taken to be `row_height` tall, so its place is an estimate
  // that a later replay can correct.
  const float ih = known ? known->size.height : row_height;
  ui::ListState& s = state;
  s.scroll_to({i, 0});
  float off = 0;
  // The item is at the top of the view by now, and `off` is how far down it should sit. For a view
  // of 300 and an item of 50, Bottom gives 250 and Center 125. An item taller than the view gives
  // a negative value and stays at the top.
  if (align == ScrollAlign::Bottom) off = v - ih;
  else if (align == ScrollAlign::Center) off = (v - ih) / 2;
  if (v > 0 && off > 0) s.scroll_by(-off);
}

} // namespace

// A measured list is scrolled at once and the request is stored as well, because heights learned
// in later renders can shift the item. A fixed list that has a view height needs no replay: its
// target is exact.
void VirtualListHandle::scroll_to_item(std::size_t index, ScrollAlign align) const {
  const ListLayout& shape = *layout_;
  const float h = shape.row_height;
  if (!(h > 0)) {
    // No render yet, so neither mode is known: the first render applies it.
    *pending_ = {index, static_cast<std::uint8_t>(align), 2};
    return;
  }
  if (shape.measured) {
    apply_measured(variable_, index, align, h);
    *pending_ = {index, static_cast<std::uint8_t>(align), 2};
    return;
  }
  const float v = uniform_.viewport().size.height;
  if (!(v > 0)) {
    // Not laid out yet: the framework list applies the request at its first layout.
    // It knows no bottom alignment; that one waits in our own cell for a render that
    // knows the view, for two frames at most.
    if (align == ScrollAlign::Bottom) {
      *pending_ = {index, static_cast<std::uint8_t>(align), 2};
    } else {
      ui::UniformListScrollHandle(uniform_).scroll_to_item(index, strategy_of(align));
    }
    return;
  }
  set_distance(uniform_, fixed_scroll_target(index, static_cast<std::size_t>(shape.item_count), h,
                                             v, distance_of(uniform_), align));
}

// Replays a stored request and returns true while it still needs another render. The row height
// must be in the layout before the call for a fixed list, since the cell is cleared after
// scroll_to_item there.
bool VirtualListHandle::apply_pending() const {
  if (!pending_->pending()) return false;
  const PendingScroll request = *pending_;
  *pending_ = {};
  const auto align = static_cast<ScrollAlign>(request.align);
  const auto index = static_cast<std::size_t>(request.index);
  if (layout_->measured) {
    // A request stored with 2 turns is applied here, kept with 1, applied once more and then
    // dropped. The count must come from the copy `request`, as scroll_to_item has just reset the
    // stored one.
    scroll_to_item(index, align); // stores it again with two turns to go
    if (request.remaining < 2) {
      *pending_ = {};
      return false;
    }
    pending_->remaining = static_cast<std::uint8_t>(request.remaining - 1);
    return true;
  }
  if (viewport_height() > 0 || align != ScrollAlign::Bottom) {
    scroll_to_item(index, align);
    *pending_ = {};
    return false;
  }
  // Bottom alignment without a view height: the first call keeps the request with one turn left,
  // the second lets it go.
  if (request.remaining < 2) return false;
  *pending_ = request;
  pending_->remaining = static_cast<std::uint8_t>(request.remaining - 1);
  return true;
}

std::optional<std::size_t> VirtualListHandle::navigate(ListMove move,
                                                       std::optional<std::size_t> selected,
                                                       std::size_t count) const {
  const float h = layout_->row_height;
  const float v = viewport_height();
  // Whole rows that fit in the view, at least 1 so that paging always moves: a view of 100 with
  // rows of 30 pages by 3.
  const std::size_t page =
      h > 0 && std::isfinite(v) ? std::max<std::size_t>(1, static_cast<std::size_t>(v / h)) : 1;
  if (count == 0) return std::nullopt;
  const std::size_t last = count - 1;
  std::size_t result = 0;
  if (selected) {
    // A selection left over from a longer list is pulled back first: 12 in a list of 10 becomes 9,
    // and Prev then gives 8.
    const std::size_t g = std::min(*selected, last);
    switch (move) {
    case ListMove::Prev:
      result = g == 0 ? 0 : g - 1;
      break;
    case ListMove::Next:
      result = std::min(last, g + 1);
      break;
    case ListMove::PageUp:
      result = g < page ? 0 : g - page;
      break;
    case ListMove::PageDown:
      result = std::min(last, g + page);
      break;
    case ListMove::First:
      result = 0;
      break;
    case ListMove::Last:
      result = last;
      break;
    }
  } else {
    // With nothing selected, forward moves and First start at item 0, the others at the last item.
    const bool forward =
        move == ListMove::Next || move == ListMove::PageDown || move == ListMove::First;
    result = forward ? 0 : last;
  }
  scroll_to_item(result, ScrollAlign::Nearest);
  return result;
}

// A positive delta scrolls towards the end. NaN must be turned away here, as std::clamp would pass
// it on into the offset.
void VirtualListHandle::scroll_by(float delta) const {
  if (delta == 0 || !std::isfinite(delta)) return;
  if (layout_->measured) {
    ui::ListState(variable_).scroll_by(delta);
    return;
  }
  const float max = std::max(0.0f, finite_or_zero(uniform_.max_offset().y));
  set_distance(uniform_, std::clamp(distance_of(uniform_) + delta, 0.0f, max));
}

void VirtualListHandle::set_scroll_offset(float distance) const {
  if (!std::isfinite(distance)) return;
  if (layout_->measured) {
    // The measured list is moved by the difference: from 320 to 500 is a step of 180.
    scroll_by(distance - scroll_offset(*this));
    return;
  }
  const float max = std::max(0.0f, finite_or_zero(uniform_.max_offset().y));
  set_distance(uniform_, std::clamp(distance, 0.0f, max));
}

float scroll_offset(const VirtualListHandle& handle) {
  if (handle.layout().measured) {
    return std::max(0.0f, finite_or_zero(-handle.variable().scroll_handle().offset().y));
  }
  return distance_of(handle.uniform());
}

ui::Entity<KeyedState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app) {
  return window.use_keyed_state<KeyedState>(id, app,
                                            [](ui::Context<KeyedState>&) { return KeyedState{}; });
}

} // namespace list

namespace virtual_grid {

void GridHandle::scroll_to_item(std::size_t index, list::ScrollAlign align) const {
  const GridLayout& shape = *layout_;
  // Without columns or a view height no row can be computed, so the request waits for
  // apply_pending.
  if (shape.columns == 0 || !(shape.viewport_height > 0)) {
    *pending_ = {index, static_cast<std::uint8_t>(align)};
    return;
  }
  const std::size_t count = static_cast<std::size_t>(shape.item_count);
  const std::size_t columns = static_cast<std::size_t>(shape.columns);
  // Rounds up, so a partly filled last row counts: 10 items in 4 columns make 3 rows. No items
  // make 0 rows, which must return before `count - 1` below could wrap around.
  const std::size_t rows = (count + columns - 1) / columns;
  if (rows == 0) {
    set_distance(scroll_, 0);
    return;
  }
  const float h = std::isfinite(shape.row_pitch) && shape.row_pitch > 0 ? shape.row_pitch : 0;
  const std::size_t row = std::min(count - 1, index) / columns;
  set_distance(scroll_, list::fixed_scroll_target(row, rows, h, shape.viewport_height,
                                                  distance_of(scroll_), align));
}

void GridHandle::apply_pending() const {
  if (!pending_->pending()) return;
  // The cell is cleared before the replay, because scroll_to_item stores the request again if the
  // layout is still unknown.
  const GridPending request = *pending_;
  *pending_ = {};
  scroll_to_item(static_cast<std::size_t>(request.index),
                 static_cast<list::ScrollAlign>(request.align));
}

// Left and Right run on across row ends, while vertical moves keep the column. With 10 items in 4
// columns, Down from 7 aims at 11 and lands on 9, and Down from 8 stays there.
std::optional<std::size_t> GridHandle::navigate(GridMove move, std::optional<std::size_t> selected,
                                                std::size_t count) const {
  const GridLayout& shape = *layout_;
  const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(shape.columns));
  const std::size_t page =
      shape.row_pitch > 0 && std::isfinite(shape.viewport_height)
          ? std::max<std::size_t>(1, static_cast<std::size_t>(shape.viewport_height / shape.row_pitch))
          : 1;
  if (count == 0) return std::nullopt;
  const std::size_t last = count - 1;
  const std::size_t last_row = last / columns;
  std::size_t result = 0;
  if (selected) {
    const std::size_t b = std::min(*selected, last);
    const std::size_t q = b / columns;
    const std::size_t k = b % columns;
    switch (move) {
    case GridMove::Left:
      result = b == 0 ? 0 : b - 1;
      break;
    case GridMove::Right:
      result = std::min(last, b + 1);
      break;
    case GridMove::Up:
      result = q == 0 ? b : b - columns;
      break;
    case GridMove::Down:
      result = std::min(last, std::min(last_row, q + 1) * columns + k);
      break;
    case GridMove::PageUp:
      // Too few rows above for a whole page leads to the same column of the first row.
      result = q < page ? k : (q - page) * columns + k;
      break;
    case GridMove::PageDown:
      result = std::min(last, std::min(last_row, q + page) * columns + k);
      break;
    case GridMove::First:
      result = 0;
      break;
    case GridMove::Last:
      result = last;
      break;
    }
  } else {
    const bool forward = move == GridMove::Right || move == GridMove::Down ||
                         move == GridMove::PageDown || move == GridMove::First;
    result = forward ? 0 : last;
  }
  scroll_to_item(result, list::ScrollAlign::Nearest);
  return result;
}

ui::Entity<GridState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app) {
  return window.use_keyed_state<GridState>(id, app,
                                           [](ui::Context<GridState>&) { return GridState{}; });
}

} // namespace virtual_grid

} // namespace kelvane
