// ui/elements/list.hpp: a virtual list whose rows are measured one by one.
//
// list(state, render_item) shows state.item_count() rows of any height in a box that
// scrolls vertically (the wheel moves it, 3 rem a line). Each frame it renders the rows
// in view, and those within the overdraw distance beyond, with render_item(index,
// Window&, App&); a row it has not measured yet is measured as it is laid out at the
// list's width, and the measurement is kept until the rows change (splice, reset), the
// width changes, or remeasure() asks for it. Rows not measured yet count as the average
// of the measured ones. With its height auto the list is as tall as its rows (as far as
// max_h allows).
//
// ListState is shared by its copies: the owner keeps one and changes the rows through
// it, the list element reads and moves it. The scroll position is logical: a row and how
// far into it the view starts. With ListAlignment::Bottom the view follows the end of
// the list while it is scrolled there (a log, a chat), and starts at the end.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <ui/element.hpp>
#include <ui/elements/uniform_list.hpp>
#include <ui/fn.hpp>
#include <ui/input.hpp>
#include <ui/interactive.hpp>
#include <ui/style.hpp>

namespace ui {

enum class ListAlignment : std::uint8_t { Top, Bottom };

// A scroll position: the row at the top of the view and how far into it the view starts.
struct ListOffset {
  std::size_t item = 0;
  float offset_in_item = 0;
  friend bool operator==(const ListOffset&, const ListOffset&) = default;
};

namespace detail {
struct ListData;
} // namespace detail

class ListState {
 public:
  explicit ListState(std::size_t count, ListAlignment alignment = ListAlignment::Top,
                     Length overdraw = px(200));

  // Rows [old_range) become `new_count` new rows; every other row keeps its measurement.
  void splice(Range old_range, std::size_t new_count);
  // `count` new rows, none measured; the view goes back to the start.
  void reset(std::size_t count);
  // Every row is measured again when next shown.
  void remeasure();
  std::size_t item_count() const;

  ListOffset logical_scroll_top() const;
  void scroll_to(ListOffset offset);
  // Positive moves the view down the list.
  void scroll_by(float px);
  // At the next layout, moves just enough to show the row whole.
  void scroll_to_reveal_item(std::size_t index);
  // Where the row was in the last frame, when it was rendered.
  std::optional<Bounds> bounds_for_item(std::size_t index) const;
  Bounds viewport_bounds() const;

  // How many times rows have been measured since the state was made.
  std::size_t measure_count() const;
  // The pixel offset and its range, as a ScrollHandle gives them (for scrollbars).
  const ScrollHandle& scroll_handle() const;

  detail::ListData& data() const { return *data_; }
  friend bool operator==(const ListState& a, const ListState& b) { return a.data_ == b.data_; }

 private:
  std::shared_ptr<detail::ListData> data_;
};

using RenderItem = Fn<AnyElement(std::size_t, Window&, App&)>;

class List final : public Element, public Styled<List>, public Interactive<List> {
 public:
  List(ListState state, RenderItem render_item);

  StyleRefinement& style() { return style_; }
  Interactivity& interactivity() { return interactivity_; }
  List&& id(ElementId id) && {
    id_ = std::move(id);
    return std::move(*this);
  }

  std::optional<ElementId> id() const override { return id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  struct Row {
    std::size_t index;
    AnyElement element;
    LayoutId layout;
    float y; // from the top of the view
  };
  // Renders and lays out the rows from the scroll top; false when the view had to move
  // back because it showed room past the last row.
  bool layout_rows(float width, float viewport, Window& window, App& app);

  ListState state_;
  RenderItem render_item_;
  std::optional<ElementId> id_;
  StyleRefinement style_;
  Interactivity interactivity_;
  Style computed_;
  std::optional<Hitbox> hitbox_;
  std::vector<Row> rows_;
};

inline List list(ListState state, RenderItem render_item) {
  return List(std::move(state), std::move(render_item));
}

} // namespace ui
