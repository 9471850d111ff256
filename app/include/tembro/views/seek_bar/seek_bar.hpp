// The seek bar: how far the current song has played, as a track cut into the song's
// timeline sections, and seeking by a click or a drag on it.
//
// A view entity; the player bar and the picture-in-picture window each own one and draw it
// as a cached child, so it redraws only when the Player notifies, the playback clock ticks
// (every tick while its window is active, every fourth otherwise) or its drag or hover
// changes. The only command it sends is Player::seek, when a drag ends. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tembro/player/player.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <ui/app.hpp>
#include <ui/color.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/shared_string.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace tembro::views::seek_bar {

inline constexpr float kSegmentGap = 2.0f;

struct Segment {
  std::optional<std::size_t> section; // index in the timed lines; none before the first
  double start = 0.0;
  double end = 0.0;
  float x = 0.0f; // from the track's left edge
  float width = 0.0f;
};

// The track's segments for `width` px: the timeline's rows laid out left to right with a
// 2 px gap, fitted into the track (overlapping sections never reach past its right edge).
std::vector<Segment> layout_segments(const std::vector<player::TimedLine>& lines, double duration,
                                     float width);
// The time under x: a gap or the space left of the first segment snaps to the start of
// the segment that follows, past the last segment is its end, no segments is 0.
double time_at(const std::vector<Segment>& segments, float x);
// The first segment whose right end plus one pixel reaches x, else the last.
const Segment* segment_under(const std::vector<Segment>& segments, float x);

// The label over the track at hover x: the section text "{} ({} - {})"; in the compact
// variant (no time texts) "{time} · {section}" or the time alone. Nothing over a segment
// that is no section, in the main variant.
std::optional<std::string> hover_label(const std::vector<player::TimedLine>& lines, double duration,
                                       float track_width, float hover_x, bool show_times);

// A 48 px time text box, still open to further styling.
ui::Div time_label(ui::SharedString text, ui::Hsla color, bool align_left);

// Duration and position as the bar shows them.
double shown_duration(const player::Player& player);
double shown_position(const player::Player& player, std::optional<double> drag, double duration);

// What a tick of the clock can move in the bar's picture: the time text and the right end
// of the fill, in whole pixels (-1 while there is no length or no measured track).
struct TickLook {
  std::string time;
  long fill_px = -1;
  friend bool operator==(const TickLook&, const TickLook&) = default;
};
TickLook tick_look(double position, double duration, float track_width, bool show_times);

class SeekBar {
 public:
  // Observes the Player and its clock; show_times is true (the picture-in-picture window
  // turns it off before making its entity).
  static SeekBar new_state(ui::Window& window, ui::Context<SeekBar>& cx);
  explicit SeekBar(ui::Entity<player::Player> source) : player(std::move(source)) {}

  std::optional<double> drag;
  std::optional<float> hover;
  ui::Entity<player::Player> player;
  float track_width = 0.0f;
  bool show_times = true;

  void on_player_changed(ui::Context<SeekBar>& cx);
  void on_clock_tick(std::uint64_t ticks, ui::Context<SeekBar>& cx);
  void on_track_hover(bool hovered, ui::Context<SeekBar>& cx);

  // The listeners' steps; x is relative to the track's left edge.
  void press(float x, const std::vector<Segment>& segments, ui::Context<SeekBar>& cx);
  void move(float x, bool over_track, bool dragging_at_paint, const std::vector<Segment>& segments,
            ui::Context<SeekBar>& cx);
  void release(float x, bool over_track, const std::vector<Segment>& segments,
               ui::Context<SeekBar>& cx);

  ui::Div render(ui::Window& window, ui::Context<SeekBar>& cx);

 private:
  // A tab stop: reached with Tab, the arrow keys seek (the application's seek keys).
  ui::FocusHandle focus_;
  ui::Subscription player_observer_;
  ui::Subscription clock_observer_;
  ui::Subscription activation_observer_;
  bool window_active_ = true;
  // The song the drag and hover belong to.
  std::optional<tembro_core::queue::SongRef> song_;
  // What the last render showed of the position.
  std::optional<TickLook> drawn_;
};

} // namespace tembro::views::seek_bar
