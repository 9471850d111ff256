// kelvane/slider/slider.hpp: the kit's one-thumb slider.
//
// A pill track with a filled part up to the value and a round thumb, moved by the
// pointer (the framework's slider state tracks presses and drags on the track) and by
// the keyboard on the focused thumb. The owner keeps the value: it passes it every frame
// and hears of the user's changes through on_change (during a drag, once per distinct
// snapped value; once per key step) and on_commit (at the drag's release, after each key
// step). A value the owner pushes in is never reported back. What outlives a frame is the
// Control, keyed under the slider's child "control". Main thread only.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include <kelvane/slider/value.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/fn.hpp>
#include <ui/shared_string.hpp>
#include <ui/style.hpp>
#include <ui/subscription.hpp>
#include <ui/widgets/slider.hpp>
#include <ui/window.hpp>

namespace kelvane::slider {

using ValueCallback = std::shared_ptr<ui::Fn<void(float, ui::Window&, ui::App&)>>;

// Two steps are the same setting when they are equal or both NaN, so a NaN step does not
// look like a new configuration on every frame.
bool same_step(float a, float b);

// The sizes of a thumb and of the track it runs on, in px.
struct ThumbGeometry {
  float track = 2;
  float active_track = 3;
  float thumb = 10;
  float hover_thumb = 11;
  float halo = 21.25f;
};

// The per-slider record (keyed state). The state's value is the truth while a drag runs;
// `value` is what the kit last put there, so a change the kit did not make can be told.
struct Control {
  ui::Entity<ui::widgets::SliderState> state;
  ui::Subscription events;   // the state's change and release reports
  ui::Subscription observed; // every notification of the state
  ValueCallback on_change;
  ValueCallback on_commit;
  float min = 0;
  float max = 100;
  float step = 1;
  float value = 0;
  ui::FocusHandle focus;
  float last_emitted = std::numeric_limits<float>::quiet_NaN();
  bool dragging = false;
  // The window that rendered the slider last; the callbacks are called with it.
  std::optional<ui::AnyWindowHandle> window;

  // One keyboard step: nothing while dragging; a new value is stored, written into the
  // state and reported to both callbacks.
  void step_by(StepKind kind, ui::App& app);
};

// Calls on_change and then on_commit with `value`, each when set, in `window`.
void apply_value(const Control& control, float value, ui::Window& window, ui::App& app);
// Puts one number into the state (it recomputes its thumb position and notifies).
void write_value(const ui::Entity<ui::widgets::SliderState>& state, float value, ui::App& app);

// The control under `key` (the slider's child "control"), made on first use with a
// state of 0 to 100, step 1, value 0, and a thumb focus handle that is a tab stop.
ui::Entity<Control> use_control(const ui::ElementId& key, ui::Window& window, ui::App& app);

// The framework's track turns horizontal pointer positions into fractions; this one
// does the same upwards, from the bottom edge, for a vertical slider.
ui::Div vertical_track(const ui::Entity<ui::widgets::SliderState>& state, ui::ElementId id);

// A thumb: a halo box of `halo` px (id "state" on the halo) with the dot in its middle;
// the halo shows while dragging or with a focus ring, and on hover of `group`; the dot
// carries the focus ring and grows while the "kelvane-slider" group is hovered.
ui::Div render_thumb(ui::ElementId id, ui::Hsla color, bool enabled, bool focus_visible,
                     bool dragging, const ThumbGeometry& geometry, ui::SharedString group);

class Slider {
 public:
  explicit Slider(ui::ElementId id) : id_(std::move(id)) {}

  Slider&& label(ui::SharedString text) && { return set(label_, std::move(text)); }
  Slider&& value(float v) && { return set(value_, v); }
  Slider&& min(float v) && { return set(min_, v); }
  Slider&& max(float v) && { return set(max_, v); }
  Slider&& step(float v) && { return set(step_, v); }
  Slider&& geometry(ThumbGeometry g) && { return set(geometry_, g); }
  Slider&& disabled(bool on) && { return set(disabled_, on); }
  Slider&& tone(std::uint8_t t) && { return set(tone_, t); }
  // False: a vertical slider whose value grows upwards.
  Slider&& horizontal(bool on) && { return set(horizontal_, on); }
  // The length along the track (the width, or the height of a vertical slider); none
  // fills the parent.
  Slider&& length(ui::Length l) && { return set(length_, l); }
  Slider&& width(ui::Length w) && { return set(length_, w); }
  // The caller's styles (margins and the like), applied to the root last.
  Slider&& style(ui::StyleRefinement refinement) && { return set(style_, std::move(refinement)); }
  Slider&& on_change(ValueCallback f) && { return set(on_change_, std::move(f)); }
  Slider&& on_commit(ValueCallback f) && { return set(on_commit_, std::move(f)); }
  template <class F> Slider&& on_change(F f) && {
    return set(on_change_, std::make_shared<ui::Fn<void(float, ui::Window&, ui::App&)>>(std::move(f)));
  }
  template <class F> Slider&& on_commit(F f) && {
    return set(on_commit_, std::make_shared<ui::Fn<void(float, ui::Window&, ui::App&)>>(std::move(f)));
  }

  ui::Div render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  template <class T, class V> Slider&& set(T& field, V&& v) {
    field = std::forward<V>(v);
    return std::move(*this);
  }

  ui::ElementId id_;
  std::optional<ui::SharedString> label_;
  float value_ = 0, min_ = 0, max_ = 100, step_ = 1;
  ThumbGeometry geometry_;
  bool disabled_ = false;
  bool horizontal_ = true;
  std::uint8_t tone_ = 0;
  std::optional<ui::Length> length_;
  ui::StyleRefinement style_;
  ValueCallback on_change_, on_commit_;
};

} // namespace kelvane::slider
