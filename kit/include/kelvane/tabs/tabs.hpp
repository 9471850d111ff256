// kelvane/tabs/tabs.hpp: the kit's tab strip.
//
// A row (or column) of tabs with an ink bar that glides under the active one. The strip
// is one Tab stop; the arrow keys, Home and End ask for the next enabled tab, wrapping
// around, and a click asks for the tab clicked (the selected one too, so an owner can
// treat "the tab shown again" as a change). A disabled tab is never asked for. The owner
// keeps the selection. Keyed state under the strip's id: the focus handle ("focus") and
// the tabs' measured bounds ("layout"). Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <kelvane/icon.hpp>
#include <kelvane/radio/roving_group.hpp>
#include <kelvane/state_records.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/shared_string.hpp>
#include <ui/style.hpp>
#include <ui/window.hpp>

namespace kelvane::tabs {

struct TabItem {
  ui::SharedString label;
  std::optional<icon::IconName> icon;
  bool disabled = false;
};

// The tab drawn as active: the selected one when it is enabled, else the first enabled.
std::optional<std::size_t> active_index(const std::vector<TabItem>& items,
                                        std::optional<std::size_t> selected);

// Stores `bounds` at `index`, growing the list with empty rectangles; true when the
// stored rectangle changed (NaN counts as a change).
bool record_tab_bounds(Layout& layout, std::size_t index, ui::Bounds bounds);
// Stores the strip's bounds and cuts the list to `count` tabs; true when anything changed.
bool record_strip_bounds(Layout& layout, std::size_t count, ui::Bounds bounds);

class Tabs {
 public:
  explicit Tabs(ui::ElementId id) : id_(std::move(id)) {}

  Tabs&& items(std::vector<TabItem> items) && { return set(items_, std::move(items)); }
  Tabs&& selected(std::optional<std::size_t> index) && { return set(selected_, index); }
  Tabs&& vertical(bool on) && { return set(vertical_, on); }
  // No focus ring and no hover tint on the active tab; no divider on a vertical strip.
  Tabs&& minimal(bool on) && { return set(minimal_, on); }
  Tabs&& font_weight(float weight) && { return set(font_weight_, weight); }
  // The caller's styles, applied to the strip last so that they win.
  Tabs&& style(ui::StyleRefinement refinement) && { return set(style_, std::move(refinement)); }
  Tabs&& on_change(radio::ChangeCallback f) && { return set(on_change_, std::move(f)); }
  template <class F> Tabs&& on_change(F f) && {
    return set(on_change_, std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f)));
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  template <class T, class V> Tabs&& set(T& field, V&& v) {
    field = std::forward<V>(v);
    return std::move(*this);
  }

  ui::ElementId id_;
  std::vector<TabItem> items_;
  std::optional<std::size_t> selected_;
  bool vertical_ = false;
  bool minimal_ = false;
  std::optional<float> font_weight_;
  ui::StyleRefinement style_;
  radio::ChangeCallback on_change_;
};

} // namespace kelvane::tabs
