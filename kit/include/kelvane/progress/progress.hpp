// kelvane/progress/progress.hpp: the kit's progress bar and progress ring, determinate
// (a fraction) or indeterminate (an endless animation whose phase counts from the first
// indeterminate frame, kept under the indicator's id). Both paint on a canvas and stop
// asking for frames while they are clipped out of sight.
#pragma once

#include <cstdint>
#include <optional>

#include <ui/clock.hpp>
#include <ui/color.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/geometry.hpp>
#include <ui/window.hpp>

namespace kelvane::progress {

enum class Mode : std::uint8_t { Indeterminate = 0, Determinate = 1 };

struct PaintRecord {
  Mode mode = Mode::Determinate;
  float value = 0;
  std::optional<ui::Instant> start;
  ui::Hsla track, indicator;
  bool reversed = false;
};

// One of the indeterminate bar's two bars (0 the primary, 1 the secondary) at `phase`
// (0..1 of the 2 s cycle), from its keyframe tracks of position and scale: its left
// edge and length as fractions of the width, before clipping to the bar.
struct Segment {
  float position, length;
};
Segment bar_segment(int which, float phase);

// The indeterminate ring at `elapsed`: where the arc starts and how far it sweeps, in
// degrees, its turning included. The sweep grows from 10 to 280 degrees in the first
// half of each 1333 ms cycle and shrinks back in the second.
struct Arc {
  float start, sweep;
};
Arc ring_arc(ui::Duration elapsed);

void paint_bar(const ui::Bounds& bounds, const PaintRecord& record, ui::Window& window,
               ui::App& app);
void paint_circular(const ui::Bounds& bounds, const PaintRecord& record, ui::Window& window,
                    ui::App& app);

class ProgressBar {
 public:
  explicit ProgressBar(ui::ElementId id) : id_(std::move(id)) {}
  ProgressBar&& mode(Mode m) && { mode_ = m; return std::move(*this); }
  ProgressBar&& value(float v) && { value_ = v; return std::move(*this); }
  ProgressBar&& height(float px) && { height_ = px; return std::move(*this); }
  ProgressBar&& reversed(bool on) && { reversed_ = on; return std::move(*this); }
  ProgressBar&& tone(std::uint8_t t) && { tone_ = t; return std::move(*this); }

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  Mode mode_ = Mode::Determinate;
  float value_ = 0;
  float height_ = 4;
  bool reversed_ = false;
  std::uint8_t tone_ = 0;
};

class ProgressCircular {
 public:
  explicit ProgressCircular(ui::ElementId id) : id_(std::move(id)) {}
  ProgressCircular&& mode(Mode m) && { mode_ = m; return std::move(*this); }
  ProgressCircular&& value(float v) && { value_ = v; return std::move(*this); }
  // The canvas side is 64 px × this.
  ProgressCircular&& size(float factor) && { size_ = factor; return std::move(*this); }
  ProgressCircular&& tone(std::uint8_t t) && { tone_ = t; return std::move(*this); }

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
  ui::AnyElement into_any_element() &&;

 private:
  ui::ElementId id_;
  Mode mode_ = Mode::Determinate;
  float value_ = 0;
  float size_ = 0.5f;
  std::uint8_t tone_ = 0;
};

} // namespace kelvane::progress
