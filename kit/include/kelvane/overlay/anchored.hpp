// kelvane/overlay/anchored.hpp: a floating panel placed beside its anchor.
//
// Put inside a deferred element. It measures its children, places their union with
// compute_placement against the anchor's bounds of this frame (recorded by the bounds
// probe in the anchor) inside the window, reports where it went, and can block the
// pointer over the placed panel. Rebuilt every frame.
#pragma once

#include <vector>

#include <kelvane/overlay/bounds_probe.hpp>
#include <kelvane/overlay/placement.hpp>
#include <ui/element.hpp>
#include <ui/fn.hpp>

namespace kelvane::overlay {

using PlacedFn = ui::Fn<void(const ui::Bounds&, Align, Side, ui::Window&, ui::App&)>;

class Anchored final : public ui::Element {
 public:
  Anchored(AnchorCell anchor, PlacementOptions options)
      : anchor_(std::move(anchor)), options_(std::move(options)) {}

  template <ui::IntoElement E> Anchored&& child(E&& element) && {
    children_.push_back(ui::into_any_element(std::forward<E>(element)));
    return std::move(*this);
  }
  Anchored&& on_placed(PlacedFn f) && {
    on_placed_ = std::move(f);
    return std::move(*this);
  }
  Anchored&& block_pointer(bool on = true) && {
    block_pointer_ = on;
    return std::move(*this);
  }

  ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
  void prepaint(const ui::Bounds& bounds, ui::Window& window, ui::App& app) override;
  void paint(const ui::Bounds& bounds, ui::Window& window, ui::App& app) override;

 private:
  AnchorCell anchor_;
  PlacementOptions options_;
  std::vector<ui::AnyElement> children_;
  std::vector<ui::LayoutId> child_layouts_;
  PlacedFn on_placed_;
  bool block_pointer_ = false;
};

} // namespace kelvane::overlay
