// What a player view last drew, and the rule that decides whether it must draw again.
//
// The player bar and the picture-in-picture view rebuild a snapshot after every
// notification of the Player and of the picture-in-picture state, and redraw only when
// the new one differs: the Player notifies on every change of its state, most of which
// change nothing these views show.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <tembro/player/player.hpp>
#include <tembro_core/song.hpp>
#include <ui/app.hpp>

namespace tembro::views::player_bar {

// (volume 0..100, muted) as a view reads it; the picture-in-picture view has none.
using VolumeReader = std::function<std::pair<std::uint8_t, bool>(const ui::App&)>;

struct BarSnapshot {
  std::optional<tembro_core::Song> song;
  std::uint8_t volume = 0;
  bool muted = false;
  bool playing = false; // the engine is not silent
  bool shuffle = false;
  bool repeat_one = false;
  bool pip_open = false;

  static BarSnapshot build(const player::Player& player, const VolumeReader* volume,
                           const ui::App& app);
};

// Every field of the two records, the duration as a floating-point number (so a NaN
// never equals itself).
bool same_song(const tembro_core::Song& a, const tembro_core::Song& b);

bool snapshot_eq(const BarSnapshot& a, const BarSnapshot& b);

} // namespace tembro::views::player_bar
