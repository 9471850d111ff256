/*
 * Draws a track cut into segments along the song's timed lines and turns pointer positions on it
 * into seeks. layout_segments maps seconds to pixels and time_at maps them back, and each paint
 * gives its listeners the segments it drew, so a press hits what is on screen. A press starts a
 * drag, moves shift it, and only the release seeks the Player; until then the drag just overrides
 * the shown position. Player notices end a drag or hover that no longer fits the song, and clock
 * ticks redraw only when tick_look differs from drawn_. The track's width is measured while
 * painting and serves the next render.
 */
#include <tembro/views/seek_bar/seek_bar.hpp>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <kelvane/focus.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/timeline/timeline.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/input.hpp>
#include <ui/scene.hpp>

namespace tembro::views::seek_bar {

namespace {

using tembro_core::timeline::format_time;

// Returns a copy, which SeekBar can keep in song_ and compare with the Player's later one.
std::optional<tembro_core::queue::SongRef> current_ref(const player::Player& player) {
  return player.queue().current;
}

// What the canvas's prepaint hands its paint and the listeners.
struct TrackFrame {
  ui::Hitbox hitbox;
  // Shared because the mouse listeners go on using the segments after the paint that drew them.
  std::shared_ptr<const std::vector<Segment>> segments;
  ui::GlobalElementId track_id;
};

} // namespace

// layout_rows stacks rows from top to bottom; the track's width is passed as the height to fill,
// and each row's y and height are read back as x and width.
std::vector<Segment> layout_segments(const std::vector<player::TimedLine>& lines, double duration,
                                     float width) {
  std::vector<Segment> segments;
  for (const tembro_core::timeline::Row& row :
       tembro_core::timeline::layout_rows(lines, duration, width, kSegmentGap)) {
    // Overlapping sections make the rows add up to more than the track: keep every row
    // inside it.
    const float x = std::clamp(row.y, 0.0f, width);
    const float w = std::clamp(row.height, 0.0f, width - x);
    segments.push_back(Segment{row.section, row.start, row.end, x, w});
  }
  return segments;
}

// Turns an x measured from the track's left edge into seconds. A segment at x 50, 100 wide,
// running from 20 to 60 seconds gives 30 for x 75. An x in the gap before a segment gives that
// segment's start, an x past the last one gives its end, and no segments give 0.
double time_at(const std::vector<Segment>& segments, float x) {
  for (const Segment& s : segments) {
    if (x < s.x) return s.start;
    if (x <= s.x + s.width) {
      // A segment squeezed to nothing would otherwise divide by zero.
      if (s.width <= 0.0f) return s.start;
      const float ratio = (x - s.x) / s.width;
      return s.start + (s.end - s.start) * static_cast<double>(ratio);
    }
  }
  return segments.empty() ? 0.0 : segments.back().end;
}

// Picks the first segment whose right edge, plus one pixel, reaches x, so the rest of a gap
// belongs to the next segment. With segments at 0 to 50 and 54 to 100, x 51 is the first and x 52
// the second. The result points into the given vector and must not outlive it.
const Segment* segment_under(const std::vector<Segment>& segments, float x) {
  for (const Segment& s : segments) {
    if (s.x + s.width + 1.0f >= x) return &s;
  }
  return segments.empty() ? nullptr : &segments.back();
}

// With show_times on, the label holds only the section, and is empty where there is none. With it
// off, the label starts with the time under the pointer and adds the section if there is one.
std::optional<std::string> hover_label(const std::vector<player::TimedLine>& lines, double duration,
                                       float track_width, float hover_x, bool show_times) {
  // Written as negated comparisons so that a duration that is not a number is turned away along
  // with zero and negative ones.
  if (!(duration > 0.0) || !(track_width > 0.0f)) return std::nullopt;
  const std::vector<Segment> segments = layout_segments(lines, duration, track_width);
  const Segment* under = segment_under(segments, hover_x);
  std::optional<std::string> section;
  // Stretches of the song that belong to no line have no section index; one that is present is
  // checked before it is used on lines.
  if (under && under->section && *under->section < lines.size()) {
    const player::TimedLine& line = lines[*under->section];
    section =
        fmt::format("{} ({} - {})", line.name, format_time(line.start), format_time(line.end));
  }
  if (show_times) return section;
  const std::string time = format_time(time_at(segments, hover_x));
  if (section) return fmt::format("{} \u00b7 {}", time, *section);
  return time;
}

// The fixed width without growing or shrinking keeps the track from changing size as the digits
// change. The left label is aligned right and the right one left, so both texts sit against the
// track.
ui::Div time_label(ui::SharedString text, ui::Hsla color, bool align_left) {
  ui::Div box = ui::div();
  box.w(ui::px(48))
      .flex_grow(0)
      .flex_shrink(0)
      .flex_basis(ui::auto_length)
      .text_size(ui::rems(0.75f))
      .text_color(color);
  if (align_left) {
    box.text_left();
  } else {
    box.text_right();
  }
  box.child(std::move(text));
  return box;
}

// The engine's own length wins once it is known; before that the song's record is used. Zero means
// no usable length, which callers test for before they divide or seek.
double shown_duration(const player::Player& player) {
  if (player.engine_duration() > 0.0) return player.engine_duration();
  if (!player.current_song()) return 0.0;
  return player.current_song()->duration;
}

// A drag takes the place of the Player's position. The result stays between 0 and the duration:
// 185 seconds of a 180 second song shows as 180, and without a length it is 0.
double shown_position(const player::Player& player, std::optional<double> drag, double duration) {
  const double position = drag ? *drag : player.position();
  return std::min(std::max(duration, 0.0), std::max(position, 0.0));
}

SeekBar SeekBar::new_state(ui::Window& window, ui::Context<SeekBar>& cx) {
  SeekBar bar(player::PlayerHandle::get(cx.app()));
  const ui::Entity<player::PlaybackClock> clock = bar.player.read(cx.app()).clock();
  // Set before the observers, so that the first notice for the same song isn't taken for a change
  // that would end a drag.
  bar.song_ = current_ref(bar.player.read(cx.app()));
  bar.window_active_ = window.is_window_active();
  bar.focus_ = cx.app().focus_handle();
  bar.focus_.tab_stop(true);
  bar.player_observer_ =
      cx.observe(bar.player, [](SeekBar& s, ui::Entity<player::Player>, ui::Context<SeekBar>& scx) {
        s.on_player_changed(scx);
      });
  bar.clock_observer_ = cx.observe(
      clock, [](SeekBar& s, ui::Entity<player::PlaybackClock> c, ui::Context<SeekBar>& scx) {
        s.on_clock_tick(c.read(scx.app()).ticks(), scx);
      });
  // Redraws on each activation change, which also catches up on ticks skipped while the window was
  // inactive.
  bar.activation_observer_ = cx.observe_window_activation(
      window, [](SeekBar& s, ui::Window& w, ui::Context<SeekBar>& scx) {
        s.window_active_ = w.is_window_active();
        scx.notify();
      });
  return bar;
}

void SeekBar::on_player_changed(ui::Context<SeekBar>& cx) {
  const player::Player& p = player.read(cx.app());
  std::optional<tembro_core::queue::SongRef> now = current_ref(p);
  // A drag or hover of another song, or of a song without a length, would seek the next
  // song to an unrelated point at the next release: they end here.
  if (now != song_ || !(shown_duration(p) > 0.0)) {
    drag.reset();
    hover.reset();
  }
  // Stored only after the comparison above; the other way round no song change would be noticed.
  song_ = std::move(now);
  cx.notify();
}

// Holds what a tick can change on screen: the written time, if shown, and the fill in whole
// pixels. For 240 seconds on 480 pixels, positions 10.1 and 10.2 give 20.2 and 20.4, both rounded
// to 20, so the fill counts as unmoved.
TickLook tick_look(double position, double duration, float track_width, bool show_times) {
  TickLook look;
  if (show_times) look.time = format_time(position);
  if (duration > 0.0 && track_width > 0.0f)
    look.fill_px = std::lround(position / duration * static_cast<double>(track_width));
  return look;
}

// In an inactive window only every fourth tick is considered. Before the first render drawn_ is
// empty, and the tick then always asks for a frame.
void SeekBar::on_clock_tick(std::uint64_t ticks, ui::Context<SeekBar>& cx) {
  if (!window_active_ && ticks % 4 != 0) return;
  // A tick that moves nothing on screen (a long song's fill creeps by less than a pixel
  // and the time shows the same second) draws no frame.
  const player::Player& p = player.read(cx.app());
  // These inputs must match the ones render uses for drawn_, the drag included, or the comparison
  // would skip needed frames or draw useless ones.
  const double duration = shown_duration(p);
  if (drawn_ &&
      *drawn_ == tick_look(shown_position(p, drag, duration), duration, track_width, show_times))
    return;
  cx.notify();
}

// Acts only when the pointer leaves; entering is handled by move, which knows the x. During a drag
// the hover stays, since the label follows the pointer beyond the track.
void SeekBar::on_track_hover(bool hovered, ui::Context<SeekBar>& cx) {
  if (hovered || drag || !hover) return;
  hover.reset();
  cx.notify();
}

// Nothing is sought yet: the drag only changes the shown position. Setting the hover as well
// brings up the label without waiting for a move.
void SeekBar::press(float x, const std::vector<Segment>& segments, ui::Context<SeekBar>& cx) {
  drag = time_at(segments, x);
  hover = x;
  cx.notify();
}

// dragging_at_paint tells whether the frame that owns this listener was drawn during a drag. If
// the drag has ended since, the move still shifts the hover but doesn't start the drag again.
void SeekBar::move(float x, bool over_track, bool dragging_at_paint,
                   const std::vector<Segment>& segments, ui::Context<SeekBar>& cx) {
  if (dragging_at_paint || drag) {
    if (drag) drag = time_at(segments, x);
    hover = x;
    cx.notify();
  } else if (over_track) {
    // A move that leaves x unchanged asks for no frame.
    if (!hover || *hover != x) {
      hover = x;
      cx.notify();
    }
  } else if (hover) {
    hover.reset();
    cx.notify();
  }
}

// Runs for each left release, wherever it happens, so without a drag it only tidies the hover. The
// drag is cleared before the seek, and the target comes from the release point, not from the last
// move.
void SeekBar::release(float x, bool over_track, const std::vector<Segment>& segments,
                      ui::Context<SeekBar>& cx) {
  if (drag) {
    drag.reset();
    const double to = time_at(segments, x);
    player.update(cx.app(), [&](player::Player& p, player::Player::Cx& pcx) { p.seek(to, pcx); });
  }
  if (!over_track) hover.reset();
  cx.notify();
}

ui::Div SeekBar::render(ui::Window& window, ui::Context<SeekBar>& cx) {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(cx.app());
  const player::Player& p = player.read(cx.app());
  const double duration = shown_duration(p);
  // A release may come after the song changed and before the Player's notice reached
  // this view: the same rule as on_player_changed.
  if (current_ref(p) != song_ || !(duration > 0.0)) {
    drag.reset();
    hover.reset();
    song_ = current_ref(p);
  }
  const double position = shown_position(p, drag, duration);
  // Records what this render shows, for on_clock_tick to compare with.
  drawn_ = tick_look(position, duration, track_width, show_times);
  const std::vector<player::TimedLine> lines = p.timed_lines();
  std::optional<std::string> label;
  if (hover) label = hover_label(lines, duration, track_width, *hover, show_times);

  ui::Div row = ui::div();
  row.id("seek-bar").size_full().flex_row().items_center().gap(ui::rems(0.5f));
  if (drag) row.cursor_pointer();
  if (show_times)
    row.child(time_label(format_time(position), theme.colors.on_surface_variant, false));

  const ui::WeakEntity<SeekBar> self = cx.weak_entity();
  ui::Div track = ui::div();
  track.id("seek-bar-track")
      .relative()
      .flex_1()
      .min_w(ui::px(0))
      .h(ui::px(16))
      .track_focus(focus_);
  if (kelvane::focus::is_focus_visible(focus_, window, cx.app())) {
    // The ring is taken out of the layout and lies three pixels outside the track, so that gaining
    // focus moves nothing.
    track.child(ui::div()
                    .absolute()
                    .inset(ui::px(-3))
                    .border(3)
                    .border_color(kelvane::theme::half_alpha(cx.app()))
                    .rounded(ui::px(8)));
  }
  track.on_hover([self](bool hovered, ui::Window&, ui::App& app) {
    (void)self.update(
        app, [&](SeekBar& s, ui::Context<SeekBar>& scx) { s.on_track_hover(hovered, scx); });
  });

  ui::Hsla track_color = theme.colors.neutral_alpha_300;
  if (!(duration > 0.0)) track_color.a *= 0.6f;
  const ui::Hsla fill = theme.colors.primary;
  // Copied so that the paint and its listeners describe the state of this render, even if the
  // bar's own fields change before an event arrives.
  const std::optional<float> hover_x = hover;
  const bool dragging = drag.has_value();
  // The first callback lays out the segments for the real width and the second paints them and
  // registers the listeners, so both work from one layout.
  auto canvas = ui::canvas(
      [self, lines, duration](ui::Bounds bounds, ui::Window& window, ui::App& app) {
        TrackFrame frame{window.insert_hitbox(bounds, ui::HitboxBehavior::Normal),
                         std::make_shared<const std::vector<Segment>>(
                             layout_segments(lines, duration, bounds.size.width)),
                         window.current_global_id()};
        // Measuring the track never redraws it: the width is read by the next render.
        (void)self.update(
            app, [&](SeekBar& s, ui::Context<SeekBar>&) { s.track_width = bounds.size.width; });
        return frame;
      },
      [self, duration, position, track_color, fill, hover_x,
       dragging](ui::Bounds bounds, TrackFrame& frame, ui::Window& window, ui::App&) {
        const std::vector<Segment>& segments = *frame.segments;
        const Segment* under = hover_x ? segment_under(segments, *hover_x) : nullptr;
        for (const Segment& s : segments) {
          // The hovered segment is found by its address, which works because under points into
          // this same vector.
          const float height = !hover_x ? 3.4f : (&s == under ? 6.8f : 5.1f);
          ui::PaintQuad bar;
          // Centred in the track's height: in 16 pixels a bar 6.8 high starts 4.6 from the top.
          bar.bounds = ui::Bounds{
              {bounds.origin.x + s.x, bounds.origin.y + (bounds.size.height - height) / 2.0f},
              {s.width, height}};
          bar.corner_radii = ui::Corners<float>::all(height / 2.0f);
          bar.background = ui::Fill(track_color);
          window.paint_quad(bar);
          if (duration > 0.0 && s.start < position) {
            // Position 30 in a segment from 20 to 60 seconds fills 0.25 of it. The division is
            // reached only when start is below position and position below end, so the divisor
            // can't be zero.
            const double share = position >= s.end ? 1.0 : (position - s.start) / (s.end - s.start);
            const float share_f = static_cast<float>(share);
            if (share_f > 0.0f) {
              // The same quad is narrowed and painted again over the track colour, so the fill
              // keeps the bar's place, height and rounding.
              bar.bounds.size.width = s.width * share_f;
              bar.background = ui::Fill(fill);
              window.paint_quad(bar);
            }
          }
        }
        // Without a length no listeners are registered, so such a track can't start a drag.
        if (!(duration > 0.0)) return;
        window.set_cursor_style(ui::CursorStyle::PointingHand, frame.hitbox);
        const float left = bounds.origin.x;
        const ui::Hitbox hitbox = frame.hitbox;
        const std::shared_ptr<const std::vector<Segment>> shared = frame.segments;
        const ui::GlobalElementId track_id = frame.track_id;
        window.on_mouse_event<ui::MouseDownEvent>(
            [self, left, hitbox, shared, track_id](
                const ui::MouseDownEvent& e, ui::DispatchPhase phase, ui::Window& w, ui::App& app) {
              if (phase != ui::DispatchPhase::Bubble || e.button != ui::MouseButton::Left) return;
              // Only the press asks for the pointer to be over the track; moves and the release do
              // without it, because a drag may go on outside.
              if (!hitbox.is_hovered(w)) return;
              (void)self.update(app, [&](SeekBar& s, ui::Context<SeekBar>& scx) {
                s.press(e.position.x - left, *shared, scx);
              });
              // Moves and the release outside the window still reach the bar.
              w.capture_pointer(track_id);
              app.stop_propagation();
            });
        window.on_mouse_event<ui::MouseMoveEvent>(
            [self, left, hitbox, shared, dragging](
                const ui::MouseMoveEvent& e, ui::DispatchPhase phase, ui::Window& w, ui::App& app) {
              if (phase != ui::DispatchPhase::Bubble) return;
              (void)self.update(app, [&](SeekBar& s, ui::Context<SeekBar>& scx) {
                s.move(e.position.x - left, hitbox.is_hovered(w), dragging, *shared, scx);
              });
            });
        window.on_mouse_event<ui::MouseUpEvent>(
            [self, left, hitbox, shared](const ui::MouseUpEvent& e, ui::DispatchPhase phase,
                                         ui::Window& w, ui::App& app) {
              if (phase != ui::DispatchPhase::Bubble || e.button != ui::MouseButton::Left) return;
              bool was_dragging = false;
              (void)self.update(app, [&](SeekBar& s, ui::Context<SeekBar>& scx) {
                // Read before release clears the drag, since it decides whether the captured
                // pointer is let go.
                was_dragging = s.drag.has_value();
                s.release(e.position.x - left, hitbox.is_hovered(w), *shared, scx);
              });
              if (was_dragging) w.release_pointer();
            });
      });
  canvas.absolute().inset(ui::px(0));
  track.child(std::move(canvas));

  if (label && hover) {
    ui::Div tip = ui::div();
    tip.absolute()
        .bottom(ui::px(16))
        .max_w(ui::px(280))
        .p_y(ui::rems(0.25f))
        .p_x(ui::rems(0.5f))
        .border(1)
        .border_color(theme.colors.surface_variant)
        .rounded(ui::rems(0.375f))
        .bg(theme.colors.surface)
        .text_size(ui::rems(0.75f))
        .text_color(theme.colors.on_surface)
        .whitespace_nowrap();
    // The tip is pinned by the edge nearer its end of the track, so it grows towards the middle.
    // On a track 400 wide, hover 100 puts its left edge at 100, and hover 300 puts its right edge
    // 100 from the right. A drag past either end stops at 0.
    if (*hover <= track_width / 2.0f) {
      tip.left(ui::px(std::max(*hover, 0.0f)));
    } else {
      tip.right(ui::px(std::max(track_width - *hover, 0.0f)));
    }
    tip.child(ui::SharedString(*label));
    track.child(std::move(tip));
  }
  row.child(std::move(track));
  if (show_times)
    row.child(time_label(format_time(duration), theme.colors.on_surface_variant, true));
  return row;
}

} // namespace tembro::views::seek_bar
