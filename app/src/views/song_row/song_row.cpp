/*
 * Draws one row of a song list: a leading cell, the title, the duration and, when there is room,
 * the artist. The leading cell stacks a resting layer and a hover layer, and the row's hover group
 * swaps them, so hovering needs no state of its own. render() consumes the row, moving its texts
 * into the elements, so each SongRow is drawn once. duration_text() and artist_text() turn raw
 * values into texts fit to show, with a fallback where a value is absent or unusable.
 */
#include <tembro/views/song_row/song_row.hpp>

#include <cmath>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <base/ascii.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/text.hpp>

namespace tembro::views::song_row {

namespace {

// One of the leading cell's two layers, laid over the whole cell.
ui::Div cell_layer(const char* id, std::uint64_t index) {
  // The setters chain by reference on a temporary, so the finished element is moved out before
  // that temporary ends.
  return std::move(ui::div()
                       .id(ui::ElementId(id, static_cast<std::int64_t>(index)))
                       .absolute()
                       .top(ui::px(0))
                       .right(ui::px(0))
                       .bottom(ui::px(0))
                       .left(ui::px(0))
                       .flex_row()
                       .center());
}

} // namespace

// Drops fractions instead of rounding, so 59.9 reads 0:59. Hours appear only from 3600 seconds on:
// 245 gives 4:05 and 3725 gives 1:02:05.
std::string duration_text(double seconds) {
  // Tested before the cast, since converting NaN, infinity or a value such as -3.0 to an unsigned
  // integer is undefined; all of these read 0:00.
  const std::uint64_t whole =
      std::isfinite(seconds) && seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  if (whole >= 3600)
    return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

// An artist made only of blanks counts as none and gets the dash as well.
std::string artist_text(const tembro_core::Song& song) {
  if (song.artist) {
    std::string_view artist = base::ascii::trim(*song.artist);
    if (!artist.empty()) return std::string(artist);
  }
  return "\u2014";
}

ui::AnyElement SongRow::render(ui::Window& window, ui::App& app) && {
  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(app).colors;
  const ui::Hsla highlight = c.primary_on_surface;

  // Resting layer: the number, the place of the moving bars, or the still bars; hidden
  // while the pointer is over the row.
  ui::Div resting = cell_layer("song-row-index", index);
  // A missing row keeps its mark under the pointer: there is nothing to play in its place.
  if (!missing) resting.group_hover(ui::SharedString(kHoverGroup), ui::style().invisible());
  // Missing wins over the play mark: even the current song shows the cross once its file is gone.
  if (missing) {
    resting.child(kelvane::icon::icon(kelvane::icon::AssetPath{"tembro/close.svg"}, ui::px(12),
                                      c.on_surface_variant));
  } else {
    switch (mark) {
    case PlayMark::None:
      // index counts from zero, the number shown from one.
      resting.text_size(ui::px(12))
          .text_color(c.on_surface_variant.opacity(0.8f))
          .child(ui::text(ui::SharedString(std::to_string(index + 1))));
      break;
    case PlayMark::Playing:
      // Only marks the place; the moving bars are drawn over it by the window's overlay. Paused
      // bars do not move, so the row draws those itself.
      resting.child(playing_bars::anchor_element());
      break;
    case PlayMark::Paused:
      resting.child(playing_bars::PlayingBars{.size = 14.0f, .playing = false}.render(window, app));
      break;
    }
  }
  // Hover layer: what a click on the row does to this song.
  ui::Div hover = cell_layer("song-row-icon", index);
  // Transparent rather than invisible: an invisible element never paints, hovered or not.
  hover.opacity(0);
  // For a missing row this layer stays empty and transparent, as a click has nothing to play.
  if (!missing) {
    // The icon follows what SongList does on a click: pause for the song that is sounding, play
    // for a paused one or any other.
    hover.group_hover(ui::SharedString(kHoverGroup), ui::style().opacity(1))
        .child(kelvane::icon::icon(kelvane::icon::AssetPath{mark == PlayMark::Playing
                                                                ? "tembro/pause.svg"
                                                                : "tembro/play.svg"},
                                   ui::px(12), highlight));
  }

  // The minimum height of 44 is the leading cell's 20 plus 12 of padding above and below. The zero
  // minimum width on the title lets it shrink below its text's own width; without it, a long title
  // would push the duration out instead of being truncated.
  ui::Div row =
      std::move(ui::div()
                    .id(ui::ElementId("song-row", static_cast<std::int64_t>(index)))
                    .group(ui::SharedString(kHoverGroup))
                    .w_full()
                    .min_h(ui::px(44))
                    .p_t(ui::px(12))
                    .p_b(ui::px(12))
                    .flex_row()
                    .items_start()
                    .text_size(ui::px(14))
                    .child(ui::div()
                               .relative()
                               .w(ui::px(32))
                               .h(ui::px(20))
                               .flex_none()
                               .flex_row()
                               .center()
                               .child(std::move(resting))
                               .child(std::move(hover)))
                    .child(ui::div()
                               .flex_1()
                               .min_w(ui::px(0))
                               .p_x(ui::px(16))
                               .truncate()
                               .text_color(mark != PlayMark::None ? highlight
                                                                  : c.on_surface.opacity(0.85f))
                               .child(ui::text(std::move(title))))
                    .child(ui::div()
                               .w(ui::px(96))
                               .flex_none()
                               .min_w(ui::px(0))
                               .p_x(ui::px(16))
                               .truncate()
                               .text_color(c.on_surface_variant)
                               .child(ui::text(std::move(duration)))));
  // Set on the row as a whole, so the cross and all the texts dim together.
  if (missing) row.opacity(0.5f);
  // The artist comes after the duration and grows at the same rate as the title, so the two share
  // the width left over.
  if (wide) {
    row.child(ui::div()
                  .flex_1()
                  .min_w(ui::px(0))
                  .p_x(ui::px(16))
                  .truncate()
                  .text_color(c.on_surface_variant)
                  .child(ui::text(std::move(artist))));
  }
  // The handler keeps its own copy of the callback, since it runs after this SongRow has been
  // consumed. Without a callback the row takes no right press at all.
  if (on_secondary_press) {
    row.on_mouse_down(ui::MouseButton::Right,
                      [press = on_secondary_press](const ui::MouseDownEvent&, ui::Window& w,
                                                   ui::App& a) { (*press)(w, a); });
  }
  return ui::into_any_element(std::move(row));
}

} // namespace tembro::views::song_row
