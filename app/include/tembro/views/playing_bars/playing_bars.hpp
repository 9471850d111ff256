// The playing-bars mark: four rounded bars that rise and fall, marking the song that plays.
//
// paint_bars is the stateless painter: the same box, time and colour always give the same
// picture, so every mark on screen moves in step. Phase is the one application-wide clock
// the moving marks share; it stops while nothing moving is drawn in an active window and
// goes on from where it stopped. PlayingBars is the inline mark a view places like any
// element; BarsView is its per-site entity. Main thread only.
//
// Anchors maps a view's entity id to the rectangles its anchor elements painted this
// frame (the painted bounds and the content mask in force); the bars overlay draws moving
// bars there. A view that places anchors removes its own entry at the start of every
// render, so an anchor that is no longer drawn disappears the same frame. The Shell clears
// every entry when the page shown changes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <ui/app.hpp>
#include <ui/clock.hpp>
#include <ui/color.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/entity.hpp>
#include <ui/entity_id.hpp>
#include <ui/geometry.hpp>
#include <ui/scene.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::playing_bars {

// The least common multiple of the four bar periods: the phase wraps here, so the float
// milliseconds handed to the painter stay exact however long the program runs.
inline constexpr std::chrono::milliseconds kPhaseWrap{2'713'200};

// Level (0..1) of each bar at `t` ms.
std::array<float, 4> bar_levels(float t);

// The four bars' rectangles in a square box at `origin` with side `side`, at `t` ms.
std::array<ui::Bounds, 4> bar_rects(ui::Point origin, float side, float t);

// Paints the four bars in the box (its width is the side) at `t` ms.
void paint_bars(const ui::Bounds& box, float t, ui::Hsla color, ui::Window& window);

// How long after `t` ms the bars painted in these boxes at `scale` device pixels per
// pixel first look different (an edge reaches another device pixel), in whole ms; at
// most kBarsLookAhead.
inline constexpr std::chrono::milliseconds kBarsLookAhead{100};
ui::Duration until_bars_change(std::span<const ui::Bounds> boxes, float t, float scale);

// The shared animation phase (an application global).
struct Phase {
  std::optional<ui::Instant> since; // none while stopped
  ui::Duration offset{0};           // accumulated before `since`, below kPhaseWrap

  // Folds the running time into the offset and stops.
  void freeze(ui::Instant now);
  // Starts when stopped.
  void run(ui::Instant now);
  // The phase time at `now` without changing anything, in ms.
  float time_ms(ui::Instant now) const;
};

// Advances or freezes the phase for a mark drawn now: moving when `moving`, the window is
// active and motion is not reduced. Answers whether it moves (the caller then asks for the
// next frame).
bool step_phase(bool moving, ui::Window& window, ui::App& app);

// Notified when the bars' picture next changes, further than a frame away: the drawings
// that paint moving bars read it, so a timed step walks them again and nothing around
// them renders.
struct BarsStep {};

// When a drawing of moving bars next walks: a timer that notifies its BarsStep.
struct BarsStepClock {
  std::optional<ui::Entity<BarsStep>> signal;
  std::optional<ui::Instant> at;
  ui::Task<void> task;

  // The signal, made on first use.
  ui::Entity<BarsStep> step_signal(ui::App& app);
  // Asks for the step at `due`, or at the next frame time when that is later; a step
  // already due by then stands.
  void ask(ui::Instant due, ui::Window& window, ui::App& app);
  void cancel();
};

class BarsView {
 public:
  float size = 14.0f;
  bool playing = false;
  BarsStepClock clock; // its own next step, while its bars move

  ui::AnyElement render(ui::Window& window, ui::Context<BarsView>& cx);
};

// Built every frame; the id is "playing-bars" at every use site.
struct PlayingBars {
  ui::ElementId id{"playing-bars"};
  float size = 14.0f;
  bool playing = false;

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
};

struct AnchorRect {
  ui::Bounds bounds;
  std::optional<ui::ContentMask> content_mask; // none: nothing clipped it

  friend bool operator==(const AnchorRect&, const AnchorRect&) = default;
};

struct Anchors {
  std::map<ui::EntityId, std::vector<AnchorRect>> entries;
  // Moves on whenever an entry may change this frame: an entry removed, or an anchor
  // walked (not taken over from the last frame). The overlay's drawing is taken over only
  // while it stands.
  std::uint64_t generation = 0;

  // Adds the rectangle under the view unless an equal one is there; creates the global on
  // first use. Changes nothing else (no notification).
  static void add(ui::App& app, ui::EntityId view, AnchorRect rect);
  // Removes the view's entry; nothing when the global or the entry is missing.
  static void remove(ui::App& app, ui::EntityId view);
  // Removes every entry; nothing when the global is missing.
  static void clear(ui::App& app);
  // None when the global is missing.
  static const Anchors* get(const ui::App& app);
};

// The empty 14 x 14 px anchor a view places where moving bars belong: its paint records
// its bounds and clip in the Anchors global under the view being drawn, and the overlay
// draws the bars there. The view removes its entry at the start of each render. Its
// prepaint moves the anchors' generation on: the overlay, drawn later in the frame,
// then draws again instead of taking its last drawing over.
ui::AnyElement anchor_element();

// What the bars overlay draws: one full-size absolute canvas painting the bars at every
// anchor, moving while the window is active and motion is not reduced. It belongs in a
// cached view of its own: a step of the bars walks that view alone (through a BarsStep
// it reads), and its last drawing is taken over while the anchors' generation stands.
ui::AnyElement overlay_canvas();

} // namespace tembro::views::playing_bars
