/*
 * Draws the current song's lyrics under a header with action buttons. The player is the source:
 * current_lyrics reduces it to one of three states, and lyrics_lines cuts the text into rows. On a
 * player notification the panel compares song and lyrics with what it remembers and asks for a
 * redraw only on a difference. Rendering then reads the player afresh and rebuilds the rows when
 * the text differs from the last text split. A song change reaches the list through
 * scroll_to_top_, which waits until a text is drawn. Buttons only emit a LyricsAction.
 */
#include <tembro/views/lyrics_panel/lyrics_panel.hpp>

#include <kelvane/scroll/scroll_area.hpp>
#include <kelvane/state_records.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro/views/queue_panel/queue_panel.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/text/unicode.hpp>
#include <ui/elements/text.hpp>
#include <ui/widgets/scrollbar.hpp>

#include "views/now_playing/pieces.hpp"

namespace tembro::views::lyrics_panel {

namespace {

using tembro_core::i18n::t;
namespace pieces = now_playing::pieces;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

ui::Div empty_state(std::string_view text, ui::Hsla colour) {
  ui::Div box = ui::div();
  box.flex_1()
      .items_center()
      .justify_center()
      .p_x(ui::rems(1.5f))
      .text_center()
      .text_color(colour)
      .child(ui::div().w_full().child(ui::text(ui::SharedString(text))));
  return box;
}

} // namespace

// The missing song is tested first, so leftover text cannot show without one. Text that trims to
// nothing counts as no lyrics, but other text is returned untrimmed, since lyrics_lines trims each
// line itself.
LyricsState current_lyrics(const player::Player& player) {
  if (!player.queue().current) return {};
  const std::optional<std::string>& text = player.lyrics_text();
  if (!text || tembro_core::text::trim(*text).empty()) return {LyricsState::Kind::NoLyrics, {}};
  return {LyricsState::Kind::Text, *text};
}

// A blank line becomes nullopt, so rows keep their spacing. For example "A\r\n\nB\n\n" is first
// cut into A, nullopt, B, nullopt; the trailing nullopt is then dropped, leaving three lines.
// Leading blank lines stay, and an entirely blank text gives an empty vector.
std::vector<std::optional<std::string>> lyrics_lines(std::string_view text) {
  while (text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());
  std::vector<std::optional<std::string>> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // When the text ends in a newline, end + 1 equals its size; substr then gives an empty view
    // and the loop stops without adding a further line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = tembro_core::text::trim(line);
    lines.push_back(trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
  }
  while (!lines.empty() && !lines.back())
    lines.pop_back();
  return lines;
}

// The song and lyrics are recorded before observing starts, so a first notification that changes
// neither causes no redraw.
ui::Entity<LyricsPanel> LyricsPanel::create(ui::App& app, ui::Entity<player::Player> player) {
  return app.new_entity<LyricsPanel>([&](Cx& cx) {
    LyricsPanel panel(player);
    const player::Player& p = player.read(cx);
    panel.song_ = p.queue().current;
    panel.lyrics_ = current_lyrics(p);
    panel.observation_ = cx.observe(player, [](LyricsPanel& lp, ui::Entity<player::Player>,
                                               Cx& lcx) { lp.on_player_changed(lcx); });
    return panel;
  });
}

void LyricsPanel::set_flat(bool flat, Cx& cx) {
  if (flat == flat_) return;
  flat_ = flat;
  cx.notify();
}

// Song and lyrics are compared separately because either can change alone: two songs with
// identical lyrics must still scroll to the top, and lyrics that appear later for the same song
// must still redraw.
void LyricsPanel::on_player_changed(Cx& cx) {
  const player::Player& player = player_.read(cx);
  const std::optional<tembro_core::queue::SongRef>& song = player.queue().current;
  if (song != song_) {
    song_ = song;
    scroll_to_top_ = true;
    cx.notify();
  }
  LyricsState lyrics = current_lyrics(player);
  if (!(lyrics == lyrics_)) {
    lyrics_ = std::move(lyrics);
    cx.notify();
  }
}

ui::Div LyricsPanel::render(ui::Window& window, Cx& cx) {
  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(cx).colors;
  const LyricsState lyrics = current_lyrics(player_.read(cx));

  ui::Div root = ui::div();
  root.id("lyrics-panel")
      .size_full()
      .min_w(ui::px(0))
      .flex_col()
      .overflow_hidden()
      .text_color(c.on_surface);
  if (!flat_) queue_panel::card_style(root, cx);

  ui::Div header = ui::div();
  header.flex_row()
      .flex_wrap()
      .items_center()
      .justify_between()
      .p_y(ui::rems(0.5f))
      .p_x(ui::rems(1))
      .gap(ui::rems(0.5f))
      .flex_none();
  header.child(ui::div()
                   .text_size(ui::rems(1.125f))
                   .font_weight(ui::kNormal)
                   .child(ui::text(ui::SharedString(t("now_playing.lyrics.title")))));
  if (lyrics.kind != LyricsState::Kind::NoSong) {
    const ui::WeakEntity<LyricsPanel> self = cx.weak_entity();
    // The reference captures are used only while render runs. The click handler outlives it, and
    // therefore holds its own copies of the weak handle and the action.
    auto action_pill = [&](const char* id, std::string_view label, const char* icon,
                           LyricsAction action) {
      return views::pill_button(id, ui::SharedString(label), ui::SharedString(icon), cx)
          .on_click([self, action](const ui::ClickEvent&, ui::Window&, ui::App& app) {
            (void)self.update(app, [action](LyricsPanel&, Cx& pcx) { pcx.emit(action); });
          })
          .into_any_element();
    };
    ui::Div pills = ui::div();
    pills.flex_row().flex_wrap().items_center().gap(ui::rems(0.5f));
    pills.child(action_pill("np-metadata", t("now_playing.actions.metadata"), "tembro/album.svg",
                            LyricsAction::Metadata));
    pills.child(action_pill("np-timeline", t("now_playing.actions.timeline"), "tembro/loop.svg",
                            LyricsAction::Timeline));
    pills.child(
        action_pill("np-lyrics",
                    t(lyrics.kind == LyricsState::Kind::Text ? "now_playing.actions.edit_lyrics"
                                                             : "now_playing.actions.add_lyrics"),
                    "tembro/edit.svg", LyricsAction::Lyrics));
    header.child(std::move(pills));
  }
  root.child(std::move(header));

  // The early returns leave scroll_to_top_ set. If a new song has no lyrics at first, the list
  // still starts at the top once its text arrives.
  switch (lyrics.kind) {
  case LyricsState::Kind::NoSong:
    root.child(empty_state(t("now_playing.lyrics.no_song"), c.on_surface_variant));
    return root;
  case LyricsState::Kind::NoLyrics:
    root.child(empty_state(t("now_playing.lyrics.empty"), c.on_surface_variant));
    return root;
  case LyricsState::Kind::Text:
    break;
  }

  if (lyrics.text != lines_text_ || scroll_to_top_) {
    // Taken before lines_ is replaced, because splice needs the old row count: going from 40 lines
    // to 42 calls splice({0, 40}, 42).
    const std::size_t before = lines_->size();
    if (lyrics.text != lines_text_) {
      lines_text_ = lyrics.text;
      // A new vector is made instead of changing the old one, which an earlier list's row callback
      // may still share.
      lines_ = std::make_shared<const std::vector<std::optional<std::string>>>(
          lyrics_lines(lines_text_));
    }
    // A new song starts at the top; new lyrics of the same song keep the place.
    if (scroll_to_top_) {
      lines_state_.reset(lines_->size());
    } else {
      lines_state_.splice({0, before}, lines_->size());
    }
    scroll_to_top_ = false;
  }

  // The column's padding (1 rem) and gap (0.25 rem) are the rows' own: the first and the
  // last row carry the padding at the ends.
  const std::size_t count = lines_->size();
  // The callback owns a share of the lines and indexes them unchecked, so the row count in
  // lines_state_ must equal lines_->size().
  ui::List list = ui::list(lines_state_, [lines = lines_, count](std::size_t i, ui::Window&,
                                                                 ui::App&) {
    ui::Div row = ui::div();
    row.w_full().p_x(ui::rems(1));
    row.p_t(ui::rems(i == 0 ? 1.0f : 0.0f));
    // With three lines the bottom paddings are 0.25, 0.25 and 1 rem; a single line is both first
    // and last and gets 1 rem at each end.
    row.p_b(ui::rems(i + 1 == count ? 1.0f : 0.25f));
    const std::optional<std::string>& line = (*lines)[i];
    if (line) {
      row.child(
          ui::div().w_full().text_size(ui::rems(0.875f)).child(ui::text(ui::SharedString(*line))));
    } else {
      row.child(ui::div().w_full().h(ui::px(16)));
    }
    return ui::into_any_element(std::move(row));
  });
  list.size_full();

  const ui::WeakEntity<LyricsPanel> self = cx.weak_entity();
  ui::Div area = ui::div();
  area.id("np-lyrics-scroll")
      .relative()
      .flex_1()
      .min_h(ui::px(0))
      .overflow_hidden()
      .on_hover([self](bool over, ui::Window&, ui::App& app) {
        (void)self.update(app, [over](LyricsPanel& p, Cx& pcx) {
          // Without this test, a repeated report of the same hover state would redraw the panel
          // for nothing.
          if (p.hovered_ == over) return;
          p.hovered_ = over;
          pcx.notify();
        });
      })
      .child(std::move(list).id(ui::ElementId("np-lyrics-lines")));
  // Shares the list's scroll handle, so both follow one position.
  area.child(ui::widgets::scrollbar(lines_state_.scroll_handle(), ui::widgets::Axis::Vertical)
                 .id(ui::ElementId("np-lyrics-scrollbar"))
                 .visibility(hovered_ ? ui::widgets::ScrollbarVisibility::Always
                                      : ui::widgets::ScrollbarVisibility::Scrolling)
                 .style(kelvane::scroll::scrollbar_style(cx)));
  root.child(std::move(area));
  return root;
}

} // namespace tembro::views::lyrics_panel
