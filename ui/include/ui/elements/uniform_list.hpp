// ui/elements/uniform_list.hpp: a virtual list whose rows all have one height.
//
// uniform_list(id, count, render_range) shows `count` rows in a box that scrolls
// vertically (the wheel moves it, 3 rem a line). Each frame it renders only the rows in
// view: render_range(Range, Window&, App&) gets the range and returns one element per
// row, in order. The row height is measured from row 0, laid out at the list's width.
// With its height auto, the list is as tall as all its rows.
//
// The scroll position lives in a UniformListScrollHandle (shared by its copies), which
// the list tracks with track_scroll; without one it lives under the list's id. Offsets
// are zero or negative, as with ScrollHandle: (0, -40) shows the rows 40 px further
// down. A scroll request made before the list's first layout is kept and applied at
// its next one.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <ui/element.hpp>
#include <ui/fn.hpp>
#include <ui/input.hpp>
#include <ui/interactive.hpp>
#include <ui/style.hpp>

namespace ui {

// Rows [start, end).
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end > start ? end - start : 0; }
  friend bool operator==(const Range&, const Range&) = default;
};

enum class ScrollStrategy : std::uint8_t { Top, Center, Nearest };

namespace detail {
struct UniformListScrollState {
  ScrollHandle scroll; // the offset the wheel moves
  std::optional<std::pair<std::size_t, ScrollStrategy>> scroll_to;
  Size item_size;
  std::size_t item_count = 0;
  // The offset in double, for as long as the float offset is the one it rounded to: far
  // down a long list a float holds the offset only to a few pixels, and rows placed from
  // it would drift apart.
  double exact_offset = 0;
  float exact_as_float = 0;

  double offset_y() const {
    const float shown = scroll.offset().y;
    return shown == exact_as_float ? exact_offset : static_cast<double>(shown);
  }
};
} // namespace detail

class UniformListScrollHandle {
 public:
  UniformListScrollHandle() : state_(std::make_shared<detail::UniformListScrollState>()) {}

  Point offset() const { return state_->scroll.offset(); }
  // Clamped at the next layout.
  void set_offset(Point offset) { state_->scroll.set_offset(offset); }
  Point max_offset() const { return state_->scroll.max_offset(); }
  // The list's box in the last frame.
  Bounds viewport() const { return state_->scroll.bounds(); }
  // The size of row 0 as last measured.
  Size last_item_size() const { return state_->item_size; }
  // Applied at the next layout: Top puts the row at the top, Center in the middle,
  // Nearest moves just enough to show it whole.
  void scroll_to_item(std::size_t index, ScrollStrategy strategy = ScrollStrategy::Nearest) {
    state_->scroll_to = std::pair{index, strategy};
  }
  // The row at the top of the view, or the one a pending request will scroll to.
  std::size_t logical_scroll_top_index() const;

  const ScrollHandle& scroll_handle() const { return state_->scroll; }
  detail::UniformListScrollState& state() const { return *state_; }
  friend bool operator==(const UniformListScrollHandle& a, const UniformListScrollHandle& b) {
    return a.state_ == b.state_;
  }

 private:
  std::shared_ptr<detail::UniformListScrollState> state_;
};

using RenderRange = Fn<std::vector<AnyElement>(Range, Window&, App&)>;

class UniformList final : public Element,
                          public Styled<UniformList>,
                          public Interactive<UniformList> {
 public:
  UniformList(ElementId id, std::size_t count, RenderRange render_range);

  StyleRefinement& style() { return style_; }
  Interactivity& interactivity() { return interactivity_; }

  UniformList&& track_scroll(UniformListScrollHandle handle) && {
    handle_ = std::move(handle);
    return std::move(*this);
  }
  UniformList& track_scroll(UniformListScrollHandle handle) & {
    handle_ = std::move(handle);
    return *this;
  }
  // The height every row is laid out at, known to the owner.
  UniformList&& item_height(float px) && {
    item_height_ = px;
    return std::move(*this);
  }
  UniformList& item_height(float px) & {
    item_height_ = px;
    return *this;
  }

  std::optional<ElementId> id() const override { return id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

  // The rows this frame rendered.
  Range visible_range() const { return visible_; }

 private:
  float measure_item_height(float width, Window& window, App& app);

  ElementId id_;
  std::size_t count_;
  RenderRange render_range_;
  std::optional<UniformListScrollHandle> handle_;
  std::optional<float> item_height_;
  StyleRefinement style_;
  Interactivity interactivity_;
  Style computed_;
  std::optional<Hitbox> hitbox_;
  std::vector<AnyElement> rows_;
  Range visible_;
  LayoutId layout_id_{};
};

inline UniformList uniform_list(ElementId id, std::size_t count, RenderRange render_range) {
  return UniformList(std::move(id), count, std::move(render_range));
}

} // namespace ui
