// One row of a song list: number (or the playing mark), title, duration and, in a wide
// window, the artist.
#pragma once

#include <cstdint>
#include <string>

#include <tembro/views/common/view_helpers.hpp> // display_title
#include <tembro_core/song.hpp>

namespace tembro::views::song_row {

// Not the current song; the current song playing; the current song paused.
enum class PlayMark : std::uint8_t { None = 0, Playing = 1, Paused = 2 };

// "3:07", or "1:02:03" from an hour on; a negative or non-finite duration counts as 0.
std::string duration_text(double seconds);
// The trimmed artist, or "—" when there is none.
std::string artist_text(const tembro_core::Song& song);

} // namespace tembro::views::song_row
