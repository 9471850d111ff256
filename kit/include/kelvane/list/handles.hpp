// kelvane/list/handles.hpp: the shared handles behind the kit's virtual list and grid,
// and the keyed state each keeps (see kelvane/keyed_state.hpp).
//
// A handle is a set of shared cells: the application's views keep a copy to scroll the
// list or grid, while the component keeps the same cells in its state. Copies address
// the same list. Main thread only; an operation never holds a cell across a callback.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <ui/element_id.hpp>
#include <ui/elements/list.hpp>
#include <ui/elements/uniform_list.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/window.hpp>

namespace kelvane::list {

// Where a scroll request puts an item: its top at the view's top, centred, its bottom
// at the view's bottom, or the least scroll that shows it whole.
enum class ScrollAlign : std::uint8_t { Top = 0, Center = 1, Bottom = 2, Nearest = 3 };

enum class ListMove : std::uint8_t { Prev = 0, Next = 1, PageUp = 2, PageDown = 3, First = 4, Last = 5 };

// Hover: shown while the pointer is over the list, else the base display (while the
// content moves); Auto: the base display only; Always: always shown.
enum class ScrollbarMode : std::uint8_t { Hover = 0, Auto = 1, Always = 2 };

// A scroll request the list applies again at its next renders, so that the heights
// measured on the way are taken into account.
struct PendingScroll {
  std::uint64_t index = 0;
  std::uint8_t align = 0xFF; // 0xFF: none
  std::uint8_t remaining = 0;
  bool pending() const { return align != 0xFF; }
};

// What the last render said about the list's shape.
struct ListLayout {
  std::uint64_t item_count = 0;
  float row_height = 0;
  bool measured = false;
};

class VirtualListHandle {
 public:
  VirtualListHandle() = default;
  static VirtualListHandle make() { return {}; }

  // Rows of one height: the framework's fixed-height list scrolls through this.
  ui::UniformListScrollHandle uniform() const { return uniform_; }
  // Rows of varying height, laid out 200 px beyond each edge of the view.
  ui::ListState variable() const { return variable_; }
  std::optional<float>& last_width() const { return *last_width_; }
  PendingScroll& pending_scroll() const { return *pending_; }
  ListLayout& layout() const { return *layout_; }

  void scroll_to_item(std::size_t index, ScrollAlign align) const;
  // The new selection for `move` from `selected` among `count` items, scrolled into view.
  std::optional<std::size_t> navigate(ListMove move, std::optional<std::size_t> selected,
                                      std::size_t count) const;
  // Positive scrolls down; 0 and non-finite deltas do nothing.
  void scroll_by(float delta) const;
  // Scrolls to `distance` px from the top, within the scrollable range.
  void set_scroll_offset(float distance) const;
  // Applies a request waiting in the pending cell, as the render does before building
  // the rows; true when the request wants one more frame.
  bool apply_pending() const;
  // The height of the view in the last layout (0 before the first one).
  float viewport_height() const;

  friend bool operator==(const VirtualListHandle& a, const VirtualListHandle& b) {
    return a.layout_ == b.layout_;
  }

 private:
  // Both framework handles are shared by their copies already: the accessors give copies.
  ui::UniformListScrollHandle uniform_;
  ui::ListState variable_{0, ui::ListAlignment::Top, ui::px(200)};
  std::shared_ptr<std::optional<float>> last_width_ = std::make_shared<std::optional<float>>();
  std::shared_ptr<PendingScroll> pending_ = std::make_shared<PendingScroll>();
  std::shared_ptr<ListLayout> layout_ = std::make_shared<ListLayout>();
};

// How far the list is scrolled from its top, px.
float scroll_offset(const VirtualListHandle& handle);

// The scroll distance (px, rounded, within range) that shows row `row` of `count_rows`
// rows `h` high as `align` asks, in a view `v` high now scrolled to `current`. Sizes
// that are not finite count as 0.
float fixed_scroll_target(std::size_t row, std::size_t count_rows, float h, float v,
                          float current, ScrollAlign align);

struct KeyedState {
  VirtualListHandle handle;
  ui::FocusHandle focus; // used when the application gave the list none
  bool hovered = false;
};
// Under the list's own id.
ui::Entity<KeyedState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app);

} // namespace kelvane::list

namespace kelvane::virtual_grid {

enum class GridMove : std::uint8_t {
  Left = 0, Right = 1, Up = 2, Down = 3, PageUp = 4, PageDown = 5, First = 6, Last = 7
};

// What the last layout of the grid found; all zero before the first one.
struct GridLayout {
  std::uint64_t item_count = 0;
  std::uint64_t columns = 0;
  float row_pitch = 0; // one row of cells plus one gap
  float viewport_height = 0;
};

struct GridPending {
  std::uint64_t index = 0;
  std::uint8_t align = 0xFF; // 0xFF: none
  bool pending() const { return align != 0xFF; }
};

class GridHandle {
 public:
  GridHandle() = default;

  ui::UniformListScrollHandle scroll() const { return scroll_; }
  GridLayout& layout() const { return *layout_; }
  GridPending& pending_scroll() const { return *pending_; }

  // Scrolls the item's row into view; before the first layout the request waits for it.
  void scroll_to_item(std::size_t index, list::ScrollAlign align) const;
  std::optional<std::size_t> navigate(GridMove move, std::optional<std::size_t> selected,
                                      std::size_t count) const;
  // Applies a waiting request now that a layout is known.
  void apply_pending() const;

  friend bool operator==(const GridHandle& a, const GridHandle& b) {
    return a.layout_ == b.layout_;
  }

 private:
  ui::UniformListScrollHandle scroll_;
  std::shared_ptr<GridLayout> layout_ = std::make_shared<GridLayout>();
  std::shared_ptr<GridPending> pending_ = std::make_shared<GridPending>();
};

struct GridState {
  GridHandle grid;
  ui::FocusHandle focus; // used when the application gave the grid none
  bool hovered = false;

  // The grid-handle part, which the application's grid views hold too.
  static GridHandle make_handle() { return {}; }
};
// Under the grid's own id.
ui::Entity<GridState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app);

} // namespace kelvane::virtual_grid
