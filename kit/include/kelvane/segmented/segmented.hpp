// kelvane/segmented/segmented.hpp: a row of mutually exclusive text segments.
//
// A compact alternative to a radio group for a few short choices. One Tab stop (the
// selected segment, else the first); the radio group's keys move the focus with a ring
// and ask for the segment they land on, wrapping around; a click asks for the segment
// clicked, the selected one too. Every segment has a press ripple, also for Enter and
// Space. The owner keeps the selection. Keyed state under the group's child "state":
// one focus handle and one ripple trigger per segment. Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <kelvane/radio/roving_group.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/shared_string.hpp>
#include <ui/window.hpp>

namespace kelvane::button::segmented {

class SegmentedButtons {
 public:
  explicit SegmentedButtons(ui::ElementId id) : id_(std::move(id)) {}

  SegmentedButtons&& items(std::vector<ui::SharedString> labels) && {
    items_ = std::move(labels);
    return std::move(*this);
  }
  // An index at or beyond the number of segments counts as none.
  SegmentedButtons&& selected(std::optional<std::size_t> index) && {
    selected_ = index;
    return std::move(*this);
  }
  // Fills the parent's width, the segments sharing it equally.
  SegmentedButtons&& full_width(bool on) && {
    full_width_ = on;
    return std::move(*this);
  }
  SegmentedButtons&& on_change(radio::ChangeCallback f) && {
    on_change_ = std::move(f);
    return std::move(*this);
  }
  template <class F> SegmentedButtons&& on_change(F f) && {
    on_change_ = std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(std::move(f));
    return std::move(*this);
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  std::vector<ui::SharedString> items_;
  std::optional<std::size_t> selected_;
  bool full_width_ = false;
  radio::ChangeCallback on_change_;
};

} // namespace kelvane::button::segmented
