// The timeline box of the now-playing page: the current song's timed sections.
//
// TimelineBox lists the sections ("0:00 Intro", "1:30 Chorus") of the song the Player
// holds, highlights the one that holds the playback position, keeps that row centred
// while playback moves on, and shows "position / duration" in its header. A click on a
// row or Enter seeks there and plays; moving the selection with the arrow keys seeks to
// each section it lands on without starting a paused song, so browsing the sections of
// a paused song stays silent. It follows the Player's clock, redrawing only when the
// whole second or the section changes. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <kelvane/list/handles.hpp>
#include <tembro/player/player.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/window.hpp>

namespace tembro::views::timeline_box {

// The section that holds `position`: the first whose start <= position < end, the last
// one also at its very end; none before the first start or for NaN.
std::optional<std::size_t> section_at(const std::vector<player::TimedLine>& sections,
                                      double position);

// How a row seeks: the pointer and Enter play from there, the arrow keys only move.
enum class SeekMode : std::uint8_t { AndPlay, Only };

class TimelineBox {
 public:
  using Cx = ui::Context<TimelineBox>;

  // Observes the Player and, in `window`, its clock; the first frame already shows the
  // section at the current position.
  static ui::Entity<TimelineBox> create(ui::App& app, ui::Window& window,
                                        ui::Entity<player::Player> player);

  // Updates the current section, the whole second and the list's scroll from the Player;
  // true when the box must be drawn again.
  bool follow_position(Cx& cx);
  void on_player_changed(Cx& cx);
  void on_clock_tick(ui::Window& window, Cx& cx);
  // Seeks to the start of section `index`; an index beyond the sections does nothing.
  void seek_to_row(std::size_t index, SeekMode mode, Cx& cx);

  ui::Div render(ui::Window& window, Cx& cx);

  std::optional<std::size_t> current() const { return current_; }
  std::int64_t last_second() const { return last_second_; }
  const kelvane::list::VirtualListHandle& list() const { return list_; }
  const ui::FocusHandle& focus() const { return focus_; }

 private:
  explicit TimelineBox(ui::Entity<player::Player> player) : player_(std::move(player)) {}

  std::optional<std::size_t> current_;
  std::optional<std::size_t> selected_;
  ui::Entity<player::Player> player_;
  kelvane::list::VirtualListHandle list_;
  ui::FocusHandle focus_ = ui::FocusHandle().tab_stop(true);
  std::uint64_t rows_hash_ = 0;
  std::int64_t last_second_ = -1;
  ui::Subscription player_observation_;
  ui::Subscription clock_observation_;
};

} // namespace tembro::views::timeline_box
