#include <ui/elements/list.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <ui/elements/div.hpp>
#include <ui/window.hpp>

#include "elements/row_layout.hpp"

namespace ui {

namespace detail {

// Sums over a prefix of the rows in O(log n): the measured heights and how many rows are
// measured, so that a row's position costs the same at row 10 and at row 1 000 000. A
// splice rebuilds it in O(n); a measurement updates it in O(log n).
class PrefixSums {
 public:
  void rebuild(const std::vector<float>& heights) {
    const std::size_t n = heights.size();
    sums_.assign(n + 1, 0.0);
    counts_.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (heights[i] < 0) continue;
      sums_[i + 1] += heights[i];
      counts_[i + 1] += 1;
    }
    // The linear build: each node passes its total to its parent.
    for (std::size_t i = 1; i <= n; ++i) {
      const std::size_t parent = i + (i & (~i + 1));
      if (parent <= n) {
        sums_[parent] += sums_[i];
        counts_[parent] += counts_[i];
      }
    }
  }
  void add(std::size_t index, double height, std::int64_t count) {
    for (std::size_t i = index + 1; i < sums_.size(); i += i & (~i + 1)) {
      sums_[i] += height;
      counts_[i] += count;
    }
  }
  // The measured heights and the number of measured rows among rows [0, end).
  std::pair<double, std::int64_t> before(std::size_t end) const {
    double sum = 0;
    std::int64_t count = 0;
    for (std::size_t i = std::min(end, sums_.size() - 1); i > 0; i -= i & (~i + 1)) {
      sum += sums_[i];
      count += counts_[i];
    }
    return {sum, count};
  }

 private:
  std::vector<double> sums_{0.0};
  std::vector<std::int64_t> counts_{0};
};

struct ListData {
  std::vector<float> heights; // below zero: not measured
  PrefixSums prefix;          // kept in step with heights
  double measured_sum = 0;
  std::size_t measured = 0;
  ListAlignment alignment = ListAlignment::Top;
  Length overdraw = px(200);
  ListOffset top;
  bool follow_end = false; // Bottom: the view stays at the end
  std::optional<std::size_t> reveal;
  float width = -1; // the width rows were measured at
  ScrollHandle scroll;
  float offset_set = 0; // the offset this list gave the handle last
  std::unordered_map<std::size_t, Bounds> item_bounds;
  std::size_t measure_count = 0;
  float laid_out_total = 0; // the content height the last layout asked for
  std::uint64_t changes = 0; // counts the owner's changes to the rows (a splice, a reset)

  std::size_t count() const { return heights.size(); }
  // What the rows a frame lays out depend on, besides the owner's row builder.
  std::uint64_t fingerprint() const {
    std::uint64_t h = 0xcbf29ce484222325u;
    auto fold = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3u; };
    const ScrollState& s = scroll.state();
    fold(changes);
    fold(count());
    fold(top.item);
    fold(std::bit_cast<std::uint32_t>(top.offset_in_item));
    fold(follow_end ? 1 : 0);
    fold(reveal ? 1 + *reveal : 0);
    fold(std::bit_cast<std::uint32_t>(width));
    fold(measure_count);
    fold(std::bit_cast<std::uint64_t>(measured_sum));
    fold(std::bit_cast<std::uint32_t>(s.offset.y));
    fold(s.scroll_to ? 1 + *s.scroll_to : 0);
    return h;
  }
  float average() const {
    return measured ? static_cast<float>(measured_sum / static_cast<double>(measured)) : 0;
  }
  float estimate(std::size_t i) const { return heights[i] >= 0 ? heights[i] : average(); }
  float total() const {
    return static_cast<float>(measured_sum) +
           average() * static_cast<float>(count() - measured);
  }
  // The top of row `item`: the measured rows above it as measured, the others at the
  // average.
  double position(std::size_t item) const {
    const std::size_t end = std::min(item, count());
    const auto [sum, known] = prefix.before(end);
    return sum + static_cast<double>(average()) *
                     static_cast<double>(end - static_cast<std::size_t>(known));
  }
  void set_height(std::size_t i, float h) {
    if (heights[i] < 0) {
      ++measured;
      measured_sum += h;
      ++measure_count;
      prefix.add(i, h, 1);
    } else {
      measured_sum += h - heights[i];
      prefix.add(i, static_cast<double>(h) - heights[i], 0);
    }
    heights[i] = h;
  }
  void assign(std::size_t count) {
    heights.assign(count, -1.0f);
    measured = 0;
    measured_sum = 0;
    prefix.rebuild(heights);
  }
  void forget_all() { assign(count()); }
  void forget(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (heights[i] < 0) continue;
      --measured;
      measured_sum -= heights[i];
      prefix.add(i, -static_cast<double>(heights[i]), -1);
      heights[i] = -1;
    }
  }
  void scroll_by(float px) {
    if (count() == 0) {
      top = {};
      return;
    }
    top.offset_in_item += px;
    while (top.item + 1 < count() && top.offset_in_item >= estimate(top.item)) {
      top.offset_in_item -= estimate(top.item);
      ++top.item;
    }
    while (top.offset_in_item < 0 && top.item > 0) {
      --top.item;
      top.offset_in_item += estimate(top.item);
    }
    if (top.offset_in_item < 0) top.offset_in_item = 0;
  }
};

} // namespace detail

// ---------------------------------------------------------------------------------------
// ListState

ListState::ListState(std::size_t count, ListAlignment alignment, Length overdraw)
    : data_(std::make_shared<detail::ListData>()) {
  data_->assign(count);
  data_->alignment = alignment;
  data_->overdraw = overdraw;
  data_->follow_end = alignment == ListAlignment::Bottom;
}

void ListState::splice(Range old_range, std::size_t new_count) {
  detail::ListData& d = *data_;
  ++d.changes;
  const std::size_t end = std::min(old_range.end, d.count());
  const std::size_t start = std::min(old_range.start, end);
  // Rows arriving in an empty list are not rows above the view: it starts at the first.
  const bool was_empty = d.count() == 0;
  d.forget(start, end);
  d.heights.erase(d.heights.begin() + static_cast<std::ptrdiff_t>(start),
                  d.heights.begin() + static_cast<std::ptrdiff_t>(end));
  d.heights.insert(d.heights.begin() + static_cast<std::ptrdiff_t>(start), new_count, -1.0f);
  d.prefix.rebuild(d.heights);
  if (was_empty) {
    d.top = {};
  } else if (d.top.item >= end) {
    d.top.item = d.top.item - (end - start) + new_count;
  } else if (d.top.item >= start) {
    d.top = {start, 0};
  }
  if (d.top.item >= d.count()) d.top = {d.count() ? d.count() - 1 : 0, 0};
}

void ListState::reset(std::size_t count) {
  detail::ListData& d = *data_;
  ++d.changes;
  d.assign(count);
  d.top = {};
  d.follow_end = d.alignment == ListAlignment::Bottom;
  d.item_bounds.clear();
}

void ListState::remeasure() {
  ++data_->changes;
  data_->forget_all();
}

std::size_t ListState::item_count() const {
  return data_->count();
}

ListOffset ListState::logical_scroll_top() const {
  return data_->top;
}

void ListState::scroll_to(ListOffset offset) {
  detail::ListData& d = *data_;
  d.top = offset;
  if (d.top.item >= d.count()) d.top = {d.count() ? d.count() - 1 : 0, 0};
  d.follow_end = false;
}

void ListState::scroll_by(float px) {
  if (px < 0) data_->follow_end = false;
  data_->scroll_by(px);
}

void ListState::scroll_to_reveal_item(std::size_t index) {
  data_->reveal = index;
}

std::optional<Bounds> ListState::bounds_for_item(std::size_t index) const {
  auto it = data_->item_bounds.find(index);
  if (it == data_->item_bounds.end()) return std::nullopt;
  return it->second;
}

Bounds ListState::viewport_bounds() const {
  return data_->scroll.bounds();
}

std::size_t ListState::measure_count() const {
  return data_->measure_count;
}

const ScrollHandle& ListState::scroll_handle() const {
  return data_->scroll;
}

// ---------------------------------------------------------------------------------------
// The element

List::List(ListState state, RenderItem render_item)
    : state_(std::move(state)), render_item_(std::move(render_item)) {}

LayoutId List::request_layout(Window& window, App&) {
  computed_ = Style{};
  computed_.refine(style_);
  computed_.layout.overflow_y = Overflow::Scroll;
  detail::ListData& d = state_.data();
  d.laid_out_total = d.total();
  const float content = d.laid_out_total;
  return window.request_measured_layout(computed_, [content](AvailableSize space, Window&, App&) {
    return Size{space.width.is_definite() ? space.width.value : 0, content};
  });
}

bool List::layout_rows(float width, float viewport, Window& window, App& app) {
  detail::ListData& d = state_.data();
  rows_.clear();
  const std::size_t count = d.count();
  if (count == 0) return true;
  const float overdraw = detail::resolve_padding(d.overdraw, viewport, window.rem_size());
  auto measure = [&](std::size_t i) {
    AnyElement element = render_item_(i, window, app);
    LayoutId layout = detail::layout_row(window, app, element, width);
    d.set_height(i, detail::row_height(window, layout));
    return std::pair{std::move(element), layout};
  };
  // The scroll top that ends row `last` exactly at the bottom of the view, measuring the
  // rows it takes.
  auto top_ending_at = [&](std::size_t last) {
    float room = viewport;
    std::size_t i = last + 1;
    while (i > 0 && room > 0) {
      --i;
      if (d.heights[i] < 0) measure(i);
      room -= d.heights[i];
    }
    return room <= 0 ? ListOffset{i, -room} : ListOffset{0, 0};
  };

  if (d.alignment == ListAlignment::Bottom && d.follow_end) d.top = top_ending_at(count - 1);
  if (d.reveal) {
    const std::size_t target = std::min(*d.reveal, count - 1);
    d.reveal.reset();
    if (target < d.top.item || (target == d.top.item && d.top.offset_in_item > 0)) {
      d.top = {target, 0};
    } else {
      // The row's bottom, from the top of the view, by what is known of the rows between.
      float bottom = -d.top.offset_in_item;
      for (std::size_t i = d.top.item; i <= target; ++i)
        bottom += d.estimate(i);
      if (bottom > viewport) d.top = top_ending_at(target);
    }
  }

  // Rows above the view within the overdraw distance are measured, not shown.
  float above = d.top.offset_in_item;
  for (std::size_t i = d.top.item; i > 0 && above < overdraw;) {
    --i;
    if (d.heights[i] < 0) measure(i);
    above += d.heights[i];
  }

  float y = -d.top.offset_in_item;
  std::size_t i = d.top.item;
  for (; i < count && y < viewport + overdraw; ++i) {
    auto [element, layout] = measure(i);
    rows_.push_back(Row{i, std::move(element), layout, y});
    y += d.heights[i];
  }
  if (i == count && y < viewport) {
    const bool scrolled = d.top.item > 0 || d.top.offset_in_item > 0;
    if (scrolled) {
      // Room past the last row: move back, as far as the start allows.
      d.top = top_ending_at(count - 1);
      return false;
    }
    if (d.alignment == ListAlignment::Bottom) {
      for (Row& row : rows_)
        row.y += viewport - y;
    }
  }
  return true;
}

void List::prepaint(const Bounds& bounds, Window& window, App& app) {
  detail::ListData& d = state_.data();
  detail::ScrollState& scroll = d.scroll.state();
  const Edges<float> pad =
      detail::content_insets(computed_.layout, bounds.size.width, window.rem_size());
  const float width = std::max(0.0f, bounds.size.width - pad.left - pad.right);
  const float viewport = std::max(0.0f, bounds.size.height - pad.top - pad.bottom);
  if (width != d.width) {
    d.forget_all(); // rows wrap anew at another width
    d.width = width;
  }
  // The wheel moved the handle's offset since the last frame.
  const float moved = scroll.offset.y - d.offset_set;
  if (moved != 0) {
    if (moved > 0) d.follow_end = false;
    d.scroll_by(-moved);
  }

  window.with_text_style(computed_.text, [&] {
    for (int attempt = 0; attempt < 3 && !layout_rows(width, viewport, window, app); ++attempt) {
    }
  });

  const float total = d.total();
  const double position = d.position(d.top.item) + d.top.offset_in_item;
  scroll.bounds = bounds;
  scroll.max_offset = {0, std::max(0.0f, total - viewport)};
  scroll.offset = {0, -std::min(static_cast<float>(position), scroll.max_offset.y)};
  d.offset_set = scroll.offset.y;
  if (d.alignment == ListAlignment::Bottom && scroll.max_offset.y - static_cast<float>(position) < 0.5f)
    d.follow_end = true;
  const bool auto_height = !style_.height && !style_.flex_grow;
  if (auto_height && std::abs(total - d.laid_out_total) > 0.01f) window.state().relayout();
  // Its rows follow the scroll position, the measurements and the owner's requests
  // (a splice, a reveal), which change between frames without a notify: the views
  // around it are taken over only while all of them stand as this frame left them.
  window.state().guard_reuse(&d, [](const void* object) {
    return static_cast<const detail::ListData*>(object)->fingerprint();
  });

  interactivity_.scroll = d.scroll;
  interactivity_.scroll_y = true;
  hitbox_.reset();
  if (computed_.visible) {
    hitbox_ = window.insert_hitbox(
        bounds, interactivity_.occlude ? HitboxBehavior::BlockMouse : HitboxBehavior::Normal);
  }
  window.begin_interactive(interactivity_, bounds, hitbox_);
  d.item_bounds.clear();
  window.with_input_hidden(!computed_.visible, [&] {
    detail::prepaint_styled(computed_, bounds, window, [&] {
      for (Row& row : rows_) {
        const Point at = bounds.origin + Point{pad.left, pad.top + row.y};
        d.item_bounds[row.index] = Bounds{at, {width, d.heights[row.index]}};
        window.with_element_offset(at - window.element_offset(),
                                   [&] { row.element.prepaint(window, app); });
      }
    });
  });
  window.end_interactive();
}

void List::paint(const Bounds& bounds, Window& window, App& app) {
  if (!computed_.visible) return;
  detail::paint_input(&interactivity_, computed_, hitbox_, window);
  detail::paint_styled(computed_, bounds, window, [&] {
    for (Row& row : rows_)
      row.element.paint(window, app);
  });
}

} // namespace ui
