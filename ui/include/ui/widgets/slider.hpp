// ui/widgets/slider.hpp: a slider's value and the elements that move it with the pointer.
//
// SliderState holds a single value or a range (start, end) between min and max, snapped
// to the step. Its fractions, (v - min) / (max - min) clamped to [0, 1] and 0 when max <= min
// or a value is NaN, are computed on every write. The pointer moves it through
// slider_track: a press jumps the nearer thumb to the pointer and takes the pointer (on
// two coinciding thumbs, the first move away picks the one that follows), a drag follows
// it, and each value change meanwhile emits Change; the release emits Release. Writes
// by the owner (set_value, set_range, configure) notify but emit nothing, so a value the
// owner pushes in never echoes back. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/shared_string.hpp>

namespace ui::widgets {

struct SliderEvent {
  enum class Kind : std::uint8_t { Change, Release };
  Kind kind = Kind::Change;
  friend bool operator==(const SliderEvent&, const SliderEvent&) = default;
};

class SliderState {
 public:
  explicit SliderState(bool range = false) : range_(range) {}
  static Entity<SliderState> make(App& app, bool range = false);

  bool is_range() const { return range_; }
  float min() const { return min_; }
  float max() const { return max_; }
  float step() const { return step_; }
  float value() const { return end_; } // a single slider's value; a range's end
  std::pair<float, float> range_value() const { return {start_, end_}; }
  // Where the thumbs are, 0 to 1: a single slider has only the end.
  float start_fraction() const { return start_fraction_; }
  float end_fraction() const { return end_fraction_; }
  bool disabled() const { return disabled_; }
  const SharedString& label() const { return label_; }
  bool dragging() const { return dragging_.has_value(); }

  void configure(float min, float max, float step, Context<SliderState>& cx);
  void set_value(float value, Context<SliderState>& cx);
  void set_range(float start, float end, Context<SliderState>& cx);
  void set_disabled(bool disabled, Context<SliderState>& cx);
  void set_label(SharedString label, Context<SliderState>& cx);

  // Pointer interaction, in fractions of the track.
  void press(float fraction, Context<SliderState>& cx);
  void drag(float fraction, Context<SliderState>& cx);
  void release(Context<SliderState>& cx);

 private:
  enum class Thumb : std::uint8_t { Start, End };
  float snap(float value) const;
  float value_at(float fraction) const;
  void place(Thumb thumb, float value);
  void update_fractions();

  bool range_ = false;
  float min_ = 0, max_ = 1, step_ = 0;
  float start_ = 0, end_ = 0;
  float start_fraction_ = 0, end_fraction_ = 0;
  bool disabled_ = false;
  SharedString label_;
  std::optional<Thumb> dragging_;
  bool tie_ = false; // pressed on coinciding thumbs, no direction yet
};

// The whole slider: its track, the filled part and the thumbs, at a height of 20 px.
// Style the track and thumbs yourself with slider_track and slider_thumb.
Div slider(const Entity<SliderState>& state, ElementId id, App& app);
// The track that takes the pointer; put the thumbs inside it.
Div slider_track(const Entity<SliderState>& state, ElementId id);
// A thumb placed at its fraction along the track (absolute, centred on it); the end thumb
// unless `start`. `group` names the hover group the thumb belongs to.
Div slider_thumb(const Entity<SliderState>& state, SharedString group, App& app,
                 bool start = false);

} // namespace ui::widgets
