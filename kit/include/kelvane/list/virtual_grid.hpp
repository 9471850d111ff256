// kelvane/list/virtual_grid.hpp: a long collection as a grid of equal cells.
//
// The grid takes as many columns of at least min_item_width as its width allows and
// stretches the cells to fill the row; only the rows of cells on screen are built.
// When the width or height changes, the first visible row stays in place (and a
// selected cell that was in view stays in view). The selection model is the virtual
// list's: the owner passes the selected index and hears of clicks, double clicks and
// keyboard moves in two dimensions. Sizes come from the last layout: a new size is
// drawn again at once, so one frame shows the previous columns.
//
// With items_key(k), each cell is a cached view of its own, kept under its item: a cell
// that only moves (a scroll) keeps what it built and its layout. It builds again when
// the cell size, whether it is selected or k changes, or when an entity it read
// notifies; render_item and the callbacks must give the same for the same k.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <kelvane/list/handles.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/focus.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

namespace kelvane::virtual_grid {

using list::ItemCallback;
using list::RenderItem;

struct Sizing {
  float min_item_width = 160;
  float aspect_ratio = 1;  // cell height per px of cell width
  float extra_height = 0;  // added to every cell, for a caption
  float gap = 16;
  float padding_x = 16;
};

struct Metrics {
  std::size_t columns = 1;
  float cell_width = 0;
  float cell_height = 0;
  float row_pitch = 0; // a row of cells and one gap, on whole device pixels
};
// The columns and cell size for an area `width` px wide at device `scale`.
Metrics compute_metrics(float width, const Sizing& sizing, float scale);

// The scroll distance after the layout changed from `old` to `now`, from `distance`:
// the first visible row's first item stays at the top, the same part of a row above
// it; a selected item that was fully in view stays in view.
float anchored_distance(float distance, const GridLayout& old, const GridLayout& now,
                        std::optional<std::size_t> selected);

class VirtualGrid : public ui::Styled<VirtualGrid> {
 public:
  VirtualGrid(ui::ElementId id, std::uint64_t item_count, RenderItem render_item)
      : id_(std::move(id)), item_count_(item_count), render_item_(std::move(render_item)) {}
  template <class F>
  VirtualGrid(ui::ElementId id, std::uint64_t item_count, F render_item)
    requires std::is_invocable_r_v<ui::AnyElement, F&, std::size_t, ui::Window&, ui::App&>
      : VirtualGrid(std::move(id), item_count,
                    std::make_shared<ui::Fn<ui::AnyElement(std::size_t, ui::Window&, ui::App&)>>(
                        std::move(render_item))) {}

  ui::StyleRefinement& style() { return style_; }

  VirtualGrid&& selected(std::optional<std::size_t> index) && { return set(selected_, index); }
  VirtualGrid&& on_select(ItemCallback f) && { return set(on_select_, std::move(f)); }
  VirtualGrid&& on_activate(ItemCallback f) && { return set(on_activate_, std::move(f)); }
  template <class F> VirtualGrid&& on_select(F f) && {
    return set(on_select_, std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f)));
  }
  template <class F> VirtualGrid&& on_activate(F f) && {
    return set(on_activate_, std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f)));
  }
  VirtualGrid&& handle(const GridHandle& h) && { return set(handle_, h); }
  VirtualGrid&& track_focus(const ui::FocusHandle& f) && { return set(focus_, f); }
  VirtualGrid&& min_item_width(float px) && { return set(sizing_.min_item_width, px); }
  VirtualGrid&& aspect_ratio(float ratio) && { return set(sizing_.aspect_ratio, ratio); }
  VirtualGrid&& extra_height(float px) && { return set(sizing_.extra_height, px); }
  VirtualGrid&& gap(float px) && { return set(sizing_.gap, px); }
  VirtualGrid&& padding_x(float px) && { return set(sizing_.padding_x, px); }
  VirtualGrid&& cell_padding(float px) && { return set(cell_padding_, px); }
  VirtualGrid&& corner_radius(float px) && { return set(corner_radius_, px); }
  VirtualGrid&& clip(bool on) && { return set(clip_, on); }
  VirtualGrid&& scrollbar(list::ScrollbarMode mode) && { return set(scrollbar_, mode); }
  VirtualGrid&& items_key(std::uint64_t key) && { return set(items_key_, key); }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  template <class T, class V> VirtualGrid&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(*this);
  }

  ui::ElementId id_;
  std::uint64_t item_count_;
  RenderItem render_item_;
  std::optional<std::size_t> selected_;
  ItemCallback on_select_;
  ItemCallback on_activate_;
  std::optional<GridHandle> handle_;
  std::optional<ui::FocusHandle> focus_;
  ui::StyleRefinement style_;
  Sizing sizing_;
  float cell_padding_ = 0;
  float corner_radius_ = 12;
  bool clip_ = false;
  list::ScrollbarMode scrollbar_ = list::ScrollbarMode::Hover;
  std::optional<std::uint64_t> items_key_;
};

// The cells of items [start, end): fixed-size rounded boxes with a ripple, the selection
// or hover background, the click rule (a count below 2 selects, 2 or more activates) and
// the owner's content.
struct CellStep {
  std::size_t start = 0, end = 0;
  std::optional<std::size_t> selected;
  float width = 0, height = 0, padding = 0, radius = 0;
  bool clip = false;
  ui::FocusHandle focus;
  ItemCallback on_select, on_activate;
  RenderItem render_item;
};
std::vector<ui::AnyElement> build_cells(const CellStep& step, ui::Window& window, ui::App& app);

} // namespace kelvane::virtual_grid
