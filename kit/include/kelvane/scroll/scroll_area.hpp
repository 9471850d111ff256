// kelvane/scroll/scroll_area.hpp: a clipped viewport that scrolls its children
// vertically, horizontally or both, with the kit's thin scrollbar over it.
//
// The scroll position lives in keyed state under the area's id (a new id starts at the
// top again), with the hover flag that the Hover scrollbar mode reads.
#pragma once

#include <optional>
#include <vector>

#include <kelvane/list/handles.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/style.hpp>
#include <ui/widgets/scrollbar.hpp>
#include <ui/window.hpp>

namespace kelvane::scroll {

// The kit's scrollbar look, shared with the virtual list and grid: a thumb in
// on_surface_variant at alpha 0.45, 0.6075 while hovered or dragged; 6 px wide, 9 px
// while hovered, 3 px from the edge, at least 60 px long.
ui::widgets::ScrollbarStyle scrollbar_style(ui::App& app);

class ScrollArea : public ui::Styled<ScrollArea> {
 public:
  explicit ScrollArea(ui::ElementId id) : id_(std::move(id)) {}

  ui::StyleRefinement& style() { return style_; }

  template <class E> ScrollArea&& child(E&& element) && {
    children_.push_back(ui::into_any_element(std::forward<E>(element)));
    return std::move(*this);
  }
  // Padding on the viewport's left and right, px.
  ScrollArea&& padding_x(float px) && { return set(padding_x_, px); }
  ScrollArea&& vertical(bool on) && { return set(vertical_, on); }
  ScrollArea&& horizontal(bool on) && { return set(horizontal_, on); }
  ScrollArea&& scrollbar(list::ScrollbarMode mode) && { return set(mode_, mode); }
  // The owner's scroll position in place of the kept one, for an owner that scrolls the
  // area itself (ScrollHandle::scroll_to_item brings one of the children into view).
  ScrollArea&& scroll_handle(ui::ScrollHandle handle) && { return set(handle_, std::move(handle)); }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  template <class T, class V> ScrollArea&& set(T& field, V&& value) {
    field = std::forward<V>(value);
    return std::move(*this);
  }

  ui::ElementId id_;
  ui::StyleRefinement style_;
  std::vector<ui::AnyElement> children_;
  float padding_x_ = 0;
  bool vertical_ = true;
  bool horizontal_ = false;
  list::ScrollbarMode mode_ = list::ScrollbarMode::Hover;
  std::optional<ui::ScrollHandle> handle_;
};

} // namespace kelvane::scroll
