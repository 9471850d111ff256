// kelvane/list/virtual_list.hpp: the kit's virtualised vertical list.
//
// Only the rows on screen are built. The owner keeps the selection: it passes the
// selected index every frame and hears of changes through on_select (a click, a key)
// and on_activate (a double click, Enter). Rows of one height go through the framework's
// fixed-height list; with variable_height they are measured one by one and keep their
// heights across frames (appending rows keeps every measurement; a new width sends
// them back to be measured). The scroll position lives in a VirtualListHandle, the
// owner's or one kept under the list's id, with the hover flag and a focus handle.
//
// With item_key(f) on rows of one height, each row is a cached view of its own, kept
// under its item: a row that only moves (a scroll) keeps what it built and its layout.
// f(index) names what render_item builds for the item; the row builds again when that
// name, the row height or whether the row is selected changes, or when an entity it read
// notifies. render_item and the callbacks must give the same for the same name. An item
// named none is built in every frame, as without item_key (a row that paints what others
// read under the view being drawn, such as an anchor).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include <kelvane/list/handles.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

namespace kelvane::list {

using RenderItem = std::shared_ptr<ui::Fn<ui::AnyElement(std::size_t, ui::Window&, ui::App&)>>;
using ItemCallback = std::shared_ptr<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>;
using ItemKey = std::shared_ptr<ui::Fn<std::optional<std::uint64_t>(std::size_t)>>;

// The colour painted behind the selected row or cell, and behind the hovered one.
ui::Hsla selected_background(ui::App& app);
ui::Hsla hover_background(ui::App& app);

class VirtualList : public ui::Styled<VirtualList> {
 public:
  VirtualList(ui::ElementId id, std::uint64_t item_count, RenderItem render_item)
      : id_(std::move(id)), item_count_(item_count), render_item_(std::move(render_item)) {}
  template <class F>
  VirtualList(ui::ElementId id, std::uint64_t item_count, F render_item)
    requires std::is_invocable_r_v<ui::AnyElement, F&, std::size_t, ui::Window&, ui::App&>
      : VirtualList(std::move(id), item_count,
                    std::make_shared<ui::Fn<ui::AnyElement(std::size_t, ui::Window&, ui::App&)>>(
                        std::move(render_item))) {}

  ui::StyleRefinement& style() { return style_; }

  VirtualList&& selected(std::optional<std::size_t> index) && { return set(selected_, index); }
  VirtualList&& on_select(ItemCallback f) && { return set(on_select_, std::move(f)); }
  VirtualList&& on_activate(ItemCallback f) && { return set(on_activate_, std::move(f)); }
  template <class F> VirtualList&& on_select(F f) && {
    return set(on_select_, std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f)));
  }
  template <class F> VirtualList&& on_activate(F f) && {
    return set(on_activate_, std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f)));
  }
  VirtualList&& handle(const VirtualListHandle& h) && { return set(handle_, h); }
  VirtualList&& track_focus(const ui::FocusHandle& f) && { return set(focus_, f); }
  // Fixed rows: the height of every row; measured rows: each row's least height and
  // the estimate for rows not measured yet.
  VirtualList&& row_height(float px) && { return set(row_height_, px); }
  VirtualList&& padding_x(float px) && { return set(padding_x_, px); }
  VirtualList&& focus_ring(bool on) && { return set(focus_ring_, on); }
  VirtualList&& variable_height(bool on) && { return set(variable_height_, on); }
  // Measured rows only: fill the container and scroll inside it, instead of taking the
  // height of the rows.
  VirtualList&& fill_height(bool on) && { return set(fill_height_, on); }
  VirtualList&& scrollbar(ScrollbarMode mode) && { return set(scrollbar_, mode); }
  VirtualList&& item_key(ItemKey f) && { return set(item_key_, std::move(f)); }
  template <class F> VirtualList&& item_key(F f) && {
    return set(item_key_, std::make_shared<ui::Fn<std::optional<std::uint64_t>(std::size_t)>>(std::move(f)));
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  template <class T, class V> VirtualList&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(*this);
  }

  ui::ElementId id_;
  std::uint64_t item_count_;
  RenderItem render_item_;
  std::optional<std::size_t> selected_;
  ItemCallback on_select_;
  ItemCallback on_activate_;
  ItemKey item_key_;
  std::optional<VirtualListHandle> handle_;
  std::optional<ui::FocusHandle> focus_;
  ui::StyleRefinement style_;
  float row_height_ = 36;
  float padding_x_ = 9;
  bool focus_ring_ = true;
  bool variable_height_ = false;
  bool fill_height_ = false;
  ScrollbarMode scrollbar_ = ScrollbarMode::Hover;
};

namespace detail {

// What the list and the grid build around their rows: the container with its key
// context, focus, press-to-focus and hover flag, and after the rows the scrollbar and
// the keyboard focus ring.
struct Frame {
  ui::ElementId id;
  ui::StyleRefinement style;
  const char* key_context;
  ui::FocusHandle focus;
  ScrollbarMode mode;
  bool hovered;
  ui::Fn<void(bool, ui::Window&, ui::App&)> set_hovered; // Hover mode only
};
// Frame::set_hovered over a keyed state with a `hovered` flag; nothing once it is gone.
template <class State>
ui::Fn<void(bool, ui::Window&, ui::App&)> hover_setter(ui::WeakEntity<State> weak) {
  return [weak = std::move(weak)](bool over, ui::Window&, ui::App& cx) {
    const std::optional<ui::Entity<State>> state = weak.upgrade();
    if (!state) return;
    state->update(cx, [over](State& s, ui::Context<State>& c) {
      if (s.hovered == over) return;
      s.hovered = over;
      c.notify();
    });
  };
}
// The Activate action runs on_activate for the selected item; without one it goes on
// to the parents.
template <class Activate>
void activate_selected(ui::Div& container, std::optional<std::size_t> selected, std::size_t count,
                       ItemCallback on_activate) {
  container.on_action<Activate>([selected, count, on_activate = std::move(on_activate)](
                                    const Activate&, ui::Window& window, ui::App& app) {
    if (selected && *selected < count && on_activate && *on_activate) {
      (*on_activate)(*selected, window, app);
      return;
    }
    app.propagate();
  });
}
ui::Div frame_container(Frame& frame);
void finish_frame(ui::Div& container, const Frame& frame, ui::ScrollHandle scroll, bool ring,
                  ui::App& app);
// One selectable row or cell: a rounded box with the ripple, the selection or hover
// background, the click rule of a list row, and the owner's content last.
ui::Div item_box(std::size_t index, bool selected, float radius, ui::FocusHandle focus,
                 const ItemCallback& on_select, const ItemCallback& on_activate, ui::App& app);

} // namespace detail

} // namespace kelvane::list
