/*
 * Shows the timed sections of the current song as a list that follows playback. Two observations
 * drive it: a player change always redraws, a clock tick only when the section or the whole second
 * has changed. follow_position() turns the position into current_, which render() merely reads.
 * Choices go the other way: seek_to_row() sends a section's start to the player, and the highlight
 * moves only once the position has been read again. selected_ is the user's own choice and lasts
 * until the current section changes.
 */
#include <tembro/views/timeline_box/timeline_box.hpp>

#include <cmath>
#include <limits>
#include <memory>

#include <base/hash.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/timeline/timeline.hpp>
#include <ui/elements/text.hpp>

#include "views/now_playing/pieces.hpp"

namespace tembro::views::timeline_box {

namespace {

namespace pieces = now_playing::pieces;

// Both the least height of a row and the height given to the list, whose rows may grow beyond it.
constexpr float kRowHeight = 34;

struct Row {
  ui::SharedString time;
  ui::SharedString name;
};

// Rounds down, so 12.9 gives 12 and -0.5 gives -1. Values outside the integer's range are clamped
// before the cast, which would be undefined for them. The upper test uses >= because the largest
// 64-bit integer becomes 2^63 as a double, and that no longer fits.
std::int64_t whole_second(double position) {
  if (std::isnan(position)) return 0;
  const double floor = std::floor(position);
  if (floor >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  if (floor <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(floor);
}

// FNV-1a over each row's time text, 0xFF, name, 0xFF.
std::uint64_t hash_rows(const std::vector<Row>& rows) {
  // The 0xFF marks the end of each text, as valid UTF-8 never contains that byte. Without it,
  // "1:0" with "5a" would hash the same as "1:05" with "a".
  base::Fnv1a64 h;
  for (const Row& row : rows)
    h.text(row.time.view()).byte(0xFF).text(row.name.view()).byte(0xFF);
  return h.value();
}

} // namespace

// A section holds its start but not its end, so a shared border belongs to the later one; only the
// last also holds its end. With sections 0 to 30 and 30 to 60, position 30 gives 1, 60 gives 1 and
// 61 gives none. A gap between sections gives none too, and where sections overlap the first match
// wins.
std::optional<std::size_t> section_at(const std::vector<player::TimedLine>& sections,
                                      double position) {
  if (std::isnan(position)) return std::nullopt;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const player::TimedLine& s = sections[i];
    const bool last = i + 1 == sections.size();
    if (s.start <= position && (position < s.end || (last && position <= s.end))) return i;
  }
  return std::nullopt;
}

// Follows the position once before returning, so the box opens with the current section already
// found and centred.
ui::Entity<TimelineBox> TimelineBox::create(ui::App& app, ui::Window& window,
                                            ui::Entity<player::Player> player) {
  return app.new_entity<TimelineBox>([&](Cx& cx) {
    TimelineBox box(player);
    box.player_observation_ = cx.observe(player, [](TimelineBox& b, ui::Entity<player::Player>,
                                                    Cx& bcx) { b.on_player_changed(bcx); });
    // The clock's callback runs after create() has returned, so it keeps a handle and not the
    // window reference.
    const ui::AnyWindowHandle handle = window.handle();
    box.clock_observation_ =
        cx.observe(player.read(cx).clock(), [handle](TimelineBox& b,
                                                     ui::Entity<player::PlaybackClock>, Cx& bcx) {
          // A window that is gone no longer shows the box.
          (void)handle.update(bcx, [&](ui::Window& w, ui::App&) { b.on_clock_tick(w, bcx); });
        });
    (void)box.follow_position(cx);
    return box;
  });
}

// Brings current_ in line with the player and returns whether anything shown has changed.
// last_second_ is stored before any return, so each new second is reported once.
bool TimelineBox::follow_position(Cx& cx) {
  const player::Player& player = player_.read(cx);
  const double position = player.position();
  const std::optional<std::size_t> found = section_at(player.timed_lines(), position);
  const std::int64_t second = whole_second(position);
  const bool second_changed = second != last_second_;
  last_second_ = second;
  if (found) {
    // Still in the same section: the list keeps its scroll and selection, and only the time in the
    // header may need drawing.
    if (current_ == found) return second_changed;
    current_ = found;
    // Entering another section drops the user's selection, so the list's selected row falls back
    // to the one now playing.
    selected_.reset();
    list_.scroll_to_item(*found, kelvane::list::ScrollAlign::Center);
    return true;
  }
  // The position has moved into a gap or past the end. This reports a change once; after that only
  // the seconds do.
  if (current_) {
    current_.reset();
    selected_.reset();
    return true;
  }
  return second_changed;
}

void TimelineBox::on_player_changed(Cx& cx) {
  (void)follow_position(cx);
  // Redraws whatever follow_position() says, since the sections, the song or the silence flag may
  // have changed while the position did not.
  cx.notify();
}

void TimelineBox::on_clock_tick(ui::Window& window, Cx& cx) {
  const std::uint64_t ticks = player_.read(cx).clock().read(cx).ticks();
  // A window in the background handles one tick in four: tick 8 is handled, 9 to 11 are not.
  // Skipped ticks leave last_second_ alone, so the next one handled still sees the change.
  if (!window.is_window_active() && ticks % 4 != 0) return;
  if (follow_position(cx)) cx.notify();
}

// The index comes from rows drawn earlier, and the sections may have changed since, so it is
// checked against the present ones.
void TimelineBox::seek_to_row(std::size_t index, SeekMode mode, Cx& cx) {
  const std::vector<player::TimedLine>& sections = player_.read(cx).timed_lines();
  if (index >= sections.size()) return;
  // Copied before the update, because sections refers into the player that the update is about to
  // change.
  const double start = sections[index].start;
  player_.update(cx, [&](player::Player& p, player::Player::Cx& pcx) {
    switch (mode) {
    case SeekMode::AndPlay:
      p.seek_and_play(start, pcx);
      return;
    case SeekMode::Only:
      p.seek(start, pcx);
      return;
    }
  });
}

ui::Div TimelineBox::render(ui::Window& window, Cx& cx) {
  // The header puts the entry back while it is painted.
  playing_bars::Anchors::remove(cx.app(), cx.entity_id());
  const player::Player& player = player_.read(cx);
  const std::vector<player::TimedLine>& sections = player.timed_lines();
  // Comes after the old anchor was removed, so a song without sections leaves no place behind for
  // the moving bars.
  if (sections.empty()) return ui::div();

  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(cx).colors;
  const double position = player.position();
  double duration = player.engine_duration();
  // Written as a negated test so that NaN fails it too. The song's own duration then stands in, or
  // 0 when there is no song.
  if (!(duration > 0)) duration = player.current_song() ? player.current_song()->duration : 0.0;

  // Shared with the row builder below, which runs after render() has returned.
  auto rows = std::make_shared<std::vector<Row>>();
  rows->reserve(sections.size());
  for (const player::TimedLine& s : sections)
    rows->push_back(
        {ui::SharedString(tembro_core::timeline::format_time(s.start)), ui::SharedString(s.name)});
  const std::uint64_t hash = hash_rows(*rows);
  // render() runs at least once a second during playback, and resetting the list each time would
  // throw away its measured heights. The hash limits that to a real change of texts.
  if (hash != rows_hash_) {
    rows_hash_ = hash;
    // New texts are measured again.
    list_.variable().reset(rows->size());
  }

  ui::Div root = ui::div();
  root.id("timeline-box")
      .size_full()
      .flex_col()
      .overflow_hidden()
      .text_color(c.on_surface)
      .rounded(ui::rems(0.75f))
      .border(1)
      .border_color(c.surface_variant.opacity(0.4f))
      .bg(c.neutral_alpha_100.opacity(0.5f));

  ui::Div header = ui::div();
  header.flex_none()
      .h(ui::px(36))
      .p_x(ui::rems(0.75f))
      .flex_row()
      .items_center()
      .gap(ui::rems(0.5f))
      .border_b(1)
      .border_color(c.surface_variant.opacity(0.4f));
  // While it sounds the window's bars overlay draws the moving bars here, in step with
  // every other mark; still bars are the box's own.
  if (!player.silence()) {
    header.child(playing_bars::anchor_element());
  } else {
    header.child(playing_bars::PlayingBars{"playing-bars", 14, false}.render(window, cx));
  }
  header.child(ui::div()
                   .text_size(ui::rems(0.875f))
                   .text_color(c.on_surface_variant)
                   .child(ui::text(ui::SharedString(tembro_core::i18n::t_with(
                       "now_playing.timeline.current",
                       {{"position", tembro_core::timeline::format_time(position)},
                        {"duration", tembro_core::timeline::format_time(duration)}})))));
  root.child(std::move(header));

  // Copied into locals because the row builder captures by value; naming current_ inside it would
  // capture this instead.
  const std::optional<std::size_t> current = current_;
  const ui::Hsla on_surface = c.on_surface.opacity(0.85f);
  const ui::Hsla secondary = c.on_surface_variant;
  const ui::Hsla highlight = pieces::highlight(cx);
  const ui::WeakEntity<TimelineBox> self = cx.weak_entity();
  kelvane::list::VirtualList list(
      "timeline-box-rows", rows->size(), [=](std::size_t i, ui::Window&, ui::App&) {
        const bool is_current = current && *current == i;
        ui::Div row = ui::div();
        row.id(ui::ElementId("timeline-row", static_cast<std::int64_t>(i)))
            .w_full()
            .min_h(ui::px(kRowHeight))
            .p_y(ui::px(6))
            .p_x(ui::px(3))
            .flex_row()
            .items_center()
            .gap(ui::rems(0.5f))
            .text_size(ui::rems(0.875f))
            .cursor_pointer()
            .on_click([self, i](const ui::ClickEvent& e, ui::Window&, ui::App& app) {
              // Enter reaches the list's Activate; a click plays from the section.
              if (e.from_keyboard) return;
              (void)self.update(
                  app, [i](TimelineBox& b, Cx& bcx) { b.seek_to_row(i, SeekMode::AndPlay, bcx); });
            });
        row.child(ui::div()
                      .flex_none()
                      .min_w(ui::px(40))
                      .text_color(is_current ? highlight : secondary)
                      .child(ui::text((*rows)[i].time)));
        row.child(ui::div()
                      .flex_1()
                      .min_w(ui::px(0))
                      .text_color(is_current ? highlight : on_surface)
                      .child(ui::text((*rows)[i].name)));
        return ui::into_any_element(std::move(row));
      });
  // The user's selection goes before the current section; without one, the list's selected row is
  // the section being played.
  list = std::move(list)
             .handle(list_)
             .track_focus(focus_)
             .row_height(kRowHeight)
             .padding_x(9)
             .variable_height(true)
             .fill_height(true)
             .focus_ring(true)
             .selected(selected_ ? selected_ : current_)
             .on_select([self](std::size_t i, ui::Window&, ui::App& app) {
               (void)self.update(app, [i](TimelineBox& b, Cx& bcx) {
                 // Moving the selection seeks without starting playback. Once the position enters
                 // that section, follow_position() clears selected_ and current_ names the same
                 // row, so the selection does not jump.
                 b.selected_ = i;
                 b.seek_to_row(i, SeekMode::Only, bcx);
                 bcx.notify();
               });
             })
             .on_activate([self](std::size_t i, ui::Window&, ui::App& app) {
               (void)self.update(
                   app, [i](TimelineBox& b, Cx& bcx) { b.seek_to_row(i, SeekMode::AndPlay, bcx); });
             })
             .flex_1()
             .min_h(ui::px(0))
             .p_y(ui::rems(0.25f));
  root.child(std::move(list).into_any_element());
  return root;
}

} // namespace tembro::views::timeline_box
