// kelvane/slider/range.hpp: the kit's two-thumb slider, a start and an end on one track.
//
// Like the one-thumb slider, with a pair: the filled stretch lies between the thumbs,
// each thumb takes the focus and the keys, and the thumbs never pass each other (a thumb
// pushed against the other stops there). Reports carry (start, end) with start ≤ end.
// When the thumbs coincide, the one that can move away (leftwards in the right half,
// rightwards in the left half) is drawn on top. Main thread only.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <kelvane/slider/slider.hpp>

namespace kelvane::slider::range {

using Pair = std::pair<float, float>;
using PairCallback = std::shared_ptr<ui::Fn<void(Pair, ui::Window&, ui::App&)>>;

struct Control {
  ui::FocusHandle start_focus;
  ui::FocusHandle end_focus;
  ui::Entity<ui::widgets::SliderState> state;
  PairCallback on_change;
  PairCallback on_change_end;
  ui::Subscription events;
  float min = 0;
  float max = 100;
  float step = 1;
  std::optional<Pair> last_reported; // within the current drag
  bool dragging = false;
  std::optional<ui::AnyWindowHandle> window;

  // Stores the render's callbacks; a disabled slider ends any drag it had.
  void set_callbacks(PairCallback change, PairCallback change_end, bool enabled);
  void set_bounds(float min, float max, float step);
  // One keyboard step of thumb 0 (start) or 1 (end), stopping at the other thumb. A
  // changed pair is written into the state and reported to both callbacks.
  void step_thumb(int thumb, StepKind kind, ui::Window& window, ui::App& app);
};

// Replaces the state's bounds and pair; it recomputes its thumb fractions.
void reset_state(const ui::Entity<ui::widgets::SliderState>& state, float min, float max,
                 Pair pair, ui::App& app);
// Puts a pair into the state.
void write_pair(const ui::Entity<ui::widgets::SliderState>& state, Pair pair, ui::App& app);

// The control under `key` (the slider's child "range-control"): a range state of 0 to
// 100 with both ends at 0, and two focus handles that are tab stops.
ui::Entity<Control> use_control(const ui::ElementId& key, ui::Window& window, ui::App& app);

// True when the end thumb must be drawn first (below): the thumbs coincide in the right
// half, so the start thumb, which can move left, lies on top.
bool end_thumb_first(float end_fraction, float start, float end);

class RangeSlider {
 public:
  explicit RangeSlider(ui::ElementId id) : id_(std::move(id)) {}

  RangeSlider&& label(ui::SharedString text) && { return set(label_, std::move(text)); }
  RangeSlider&& start(float v) && { return set(start_, v); }
  RangeSlider&& end(float v) && { return set(end_, v); }
  RangeSlider&& min(float v) && { return set(min_, v); }
  RangeSlider&& max(float v) && { return set(max_, v); }
  RangeSlider&& step(float v) && { return set(step_, v); }
  RangeSlider&& geometry(ThumbGeometry g) && { return set(geometry_, g); }
  RangeSlider&& disabled(bool on) && { return set(disabled_, on); }
  RangeSlider&& tone(std::uint8_t t) && { return set(tone_, t); }
  RangeSlider&& width(ui::Length w) && { return set(width_, w); }
  // The caller's styles, applied to the root last.
  RangeSlider&& style(ui::StyleRefinement refinement) && { return set(style_, std::move(refinement)); }
  RangeSlider&& on_change(PairCallback f) && { return set(on_change_, std::move(f)); }
  RangeSlider&& on_change_end(PairCallback f) && { return set(on_change_end_, std::move(f)); }
  template <class F> RangeSlider&& on_change(F f) && {
    return set(on_change_, std::make_shared<ui::Fn<void(Pair, ui::Window&, ui::App&)>>(std::move(f)));
  }
  template <class F> RangeSlider&& on_change_end(F f) && {
    return set(on_change_end_,
               std::make_shared<ui::Fn<void(Pair, ui::Window&, ui::App&)>>(std::move(f)));
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  template <class T, class V> RangeSlider&& set(T& field, V&& v) {
    field = std::forward<V>(v);
    return std::move(*this);
  }

  ui::ElementId id_;
  std::optional<ui::SharedString> label_;
  float start_ = 0, end_ = 0, min_ = 0, max_ = 100, step_ = 1;
  ThumbGeometry geometry_{4, 6, 16, 17.6f, 34};
  bool disabled_ = false;
  std::uint8_t tone_ = 0;
  std::optional<ui::Length> width_;
  ui::StyleRefinement style_;
  PairCallback on_change_, on_change_end_;
};

} // namespace kelvane::slider::range
