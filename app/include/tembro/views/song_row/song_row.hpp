// One row of a song list: number (or the playing mark), title, duration and, in a wide
// window, the artist. Built for each visible row on every frame; it keeps nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tembro/views/common/view_helpers.hpp> // display_title
#include <tembro_core/song.hpp>
#include <ui/app.hpp>
#include <ui/element.hpp>
#include <ui/fn.hpp>
#include <ui/shared_string.hpp>
#include <ui/window.hpp>

namespace tembro::views::song_row {

// Not the current song; the current song playing; the current song paused.
enum class PlayMark : std::uint8_t { None = 0, Playing = 1, Paused = 2 };

// "3:07", or "1:02:03" from an hour on; a negative or non-finite duration counts as 0.
std::string duration_text(double seconds);
// The trimmed artist, or "—" when there is none.
std::string artist_text(const tembro_core::Song& song);

// The hover group every row belongs to: its leading cell swaps number and icon on it.
inline constexpr const char* kHoverGroup = "song-row";

struct SongRow {
  // Run on a right-button press on the row, before the menu host opens the menu.
  std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>> on_secondary_press;
  std::uint64_t index = 0; // 0-based; the row shows index + 1
  ui::SharedString title;
  ui::SharedString duration;
  ui::SharedString artist;
  PlayMark mark = PlayMark::None;
  bool wide = false;
  // The file was not found: the row is drawn dimmed, with a mark in place of its number,
  // and offers no play icon.
  bool missing = false;

  // The playing row's resting layer is an anchor of the playing-bars overlay: the moving
  // bars are drawn there by the overlay, over the view being rendered.
  ui::AnyElement render(ui::Window& window, ui::App& app) &&;
};

} // namespace tembro::views::song_row
