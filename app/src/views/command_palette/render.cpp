// The palette's drawing: a kit dialog with the search field in its header, the rows or
// an explanatory text in its body, and a footer of key hints.
#include <tembro/views/command_palette/palette.hpp>

#include <algorithm>
#include <memory>
#include <variant>

#include <kelvane/badge/badge.hpp>
#include <kelvane/kbd/kbd.hpp>
#include <kelvane/list/virtual_list.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/text/unicode.hpp>
#include <ui/elements/div.hpp>
#include <ui/elements/svg.hpp>

#include "views/command_palette/internal.hpp"

namespace tembro::views::command_palette {

namespace i18n = tembro_core::i18n;
using tembro_core::keymap::Command;

namespace {

// Trails the song row whose id equals the queue's current entry. When sounding is false the bars
// are still drawn, so the row stays marked, but they are told not to play.
struct PlayingMark {
  bool sounding = false;
};
struct KeyText {
  std::string keys;
};

// The display form of one row, built anew every frame.
struct PaletteItem {
  // Selects the heading layout in render_item, which then reads only the title and ignores the
  // other fields.
  bool heading = false;
  std::string title;
  std::string subtitle;
  // Holds at most one trailing element: the playing bars or a key text. The monostate default
  // draws nothing at the row's end.
  std::variant<std::monostate, PlayingMark, KeyText> trailing;
  // Null draws no icon. The pointers set in build_items are string literals, so nothing has to own
  // or free them.
  const char* icon = nullptr;
};

// The theme colours the drawing needs, copied by value so that the list's row callback can keep
// them without referring to the theme.
struct Colors {
  ui::Hsla divider, message, muted;
};

Colors colors_of(const ui::App& app) {
  const kelvane::theme::ThemeColors& t = kelvane::theme::Theme::global(app).colors;
  return {t.surface_variant, t.primary_on_surface, t.on_surface_variant};
}

// Ties a command to translation keys, not to finished text. build_items looks the keys up on each
// call, so the rows follow whatever the translation returns at that moment.
struct QuickTexts {
  Command command;
  const char* title;
  const char* subtitle;
};
// A command that has no entry here still gets a row with its icon and key hint, but its title and
// subtitle stay empty. A new quick command therefore needs its texts added.
constexpr QuickTexts kQuickTexts[] = {
    {Command::PlayRandom, "palette.quick.play_random", "palette.quick.play_random_desc"},
    {Command::GoToLibrary, "palette.quick.go_to_library", "palette.quick.go_to_library_desc"},
    {Command::GoToNowPlaying, "palette.quick.go_to_now_playing",
     "palette.quick.go_to_now_playing_desc"},
};

// Joins the kind, artist and album with bullets. If the kind text is "Song", the artist is " Ana "
// and the album is absent, the result is "Song • Ana".
std::string song_subtitle(const tembro_core::Song& song) {
  std::string text(i18n::t("palette.song_kind"));
  // The loop walks pointers to the two optionals, so neither string is copied just to be tested.
  for (const std::optional<std::string>* part : {&song.artist, &song.album}) {
    if (!*part) continue;
    std::string_view trimmed = tembro_core::text::trim(**part);
    // A tag of nothing but white space counts as absent. Each bullet is added only together with a
    // text, so none is left dangling.
    if (trimmed.empty()) continue;
    text += " \u2022 ";
    text += trimmed;
  }
  return text;
}

// Turns each palette row into exactly one item, in the same order. The list position is later
// handed to hover_row and click_row as a row index, so dropping or adding an item here would make
// them act on the wrong row.
std::vector<PaletteItem> build_items(const CommandPalette& palette, const KeyHintFor& key_hint_for,
                                     const ui::App& app) {
  // Without a player (a palette drawn on its own) no row is marked.
  std::optional<tembro_core::queue::SongRef> current;
  bool sounding = false;
  if (const player::PlayerHandle* handle = app.try_global<player::PlayerHandle>()) {
    const player::Player& player = handle->player.read(app);
    current = player.queue().current;
    sounding = !player.silence();
  }
  std::vector<PaletteItem> items;
  items.reserve(palette.rows().size());
  for (const PaletteRow& row : palette.rows()) {
    PaletteItem item;
    switch (row.kind) {
    case PaletteRow::Kind::Group:
      item.heading = true;
      item.title = row.heading;
      break;
    case PaletteRow::Kind::Command:
      for (const QuickTexts& q : kQuickTexts) {
        if (q.command != row.command) continue;
        item.title = i18n::t(q.title);
        item.subtitle = i18n::t(q.subtitle);
      }
      // Both the holder and the callable it leads to may be empty, so both are tested before the
      // call. A command for which no keys come back simply keeps an empty trailing part.
      if (key_hint_for && *key_hint_for) {
        if (std::optional<std::string> keys = (*key_hint_for)(row.command, app))
          item.trailing = KeyText{std::move(*keys)};
      }
      item.icon = "tembro/action.svg";
      break;
    case PaletteRow::Kind::Song: {
      // The row stores an index into the results. If it is out of range, this break leaves only
      // the switch, so a blank item is still pushed and the positions after it stay aligned.
      if (row.song >= palette.results().size()) break;
      const tembro_core::Song& song = palette.results()[row.song];
      item.title = song.display_title();
      item.subtitle = song_subtitle(song);
      if (current && *current == song.id) item.trailing = PlayingMark{sounding};
      item.icon = "tembro/song.svg";
      break;
    }
    case PaletteRow::Kind::Slash:
      // A Slash row must have its slash pointer set, as it is followed here without a test.
      item.title = row.slash->name;
      item.subtitle = i18n::t(row.slash->description_key);
      item.trailing = KeyText{"Tab"};
      item.icon = "tembro/command.svg";
      break;
    }
    items.push_back(std::move(item));
  }
  return items;
}

ui::AnyElement key_caps(std::string_view keys) {
  return ui::into_any_element(kelvane::kbd::Kbd(keys));
}

// Draws one item at its list position. Headings return early without an id or a mouse handler, so
// moving over one never calls hover_row. Other rows hold the palette weakly and do not keep it
// alive.
ui::AnyElement render_item(const PaletteItem& item, std::size_t index,
                           const ui::WeakEntity<CommandPalette>& palette, const Colors& colors) {
  if (item.heading) {
    return ui::into_any_element(ui::div()
                                    .w_full()
                                    .h(ui::px(kRowHeight))
                                    .flex_row()
                                    .items_end()
                                    .p_x(ui::rems(0.75f))
                                    .p_b(ui::rems(0.25f))
                                    .text_size(ui::px(12))
                                    .text_color(colors.muted)
                                    .child(ui::SharedString(item.title)));
  }
  // The setters change the div in place, so their results can be dropped and the optional children
  // added in separate statements. The order of the child calls is the order from left to right.
  ui::Div row = ui::div();
  row.id(ui::ElementId("palette-row", index))
      .flex_row()
      .w_full()
      .min_h(ui::px(kRowHeight))
      .p_y(ui::rems(0.375f))
      .p_x(ui::rems(0.75f))
      .gap(ui::rems(0.75f))
      .items_center()
      .on_mouse_move([palette, index](const ui::MouseMoveEvent&, ui::Window&, ui::App& app) {
        (void)palette.update(
            app, [&](CommandPalette& p, CommandPalette::Cx& cx) { p.hover_row(index, cx); });
      });
  if (item.icon) {
    row.child(ui::svg().path(item.icon).size(ui::px(16)).flex_none().text_color(colors.muted));
  }
  // The zero minimum width lets this column shrink below the width of its text. Without it a long
  // title could push the trailing mark out instead of being truncated.
  row.child(
      ui::div()
          .flex_col()
          .flex_1()
          .min_w(ui::px(0))
          .child(ui::div().text_size(ui::px(14)).truncate().child(ui::SharedString(item.title)))
          .child(ui::div()
                     .text_size(ui::px(12))
                     .text_color(colors.muted)
                     .truncate()
                     .child(ui::SharedString(item.subtitle))));
  if (const auto* mark = std::get_if<PlayingMark>(&item.trailing)) {
    row.child(views::playing_bars::PlayingBars{.size = 14.0f, .playing = mark->sounding});
  } else if (const auto* keys = std::get_if<KeyText>(&item.trailing)) {
    row.child(key_caps(keys->keys));
  }
  return ui::into_any_element(std::move(row));
}

// Picks the text for a palette without rows, and the order of the tests is the priority: an
// explicit message wins over a running search, and both win over the unknown-command and
// no-results texts.
std::string empty_text(const CommandPalette& palette) {
  if (palette.message()) return *palette.message();
  if (palette.searching()) return std::string(i18n::t("palette.searching"));
  if (palette.command_mode()) {
    const std::vector<std::string_view> words =
        tembro_core::text::split_white_space(palette.query());
    // Only the first word is reported: in command mode "/foo bar" gives "/foo". A query without
    // words falls back to "/", since front() on an empty vector is undefined.
    const std::string name = words.empty() ? std::string("/") : std::string(words.front());
    return i18n::t_with("palette.error.unknown", {{"name", name}});
  }
  return i18n::t_with("palette.no_results", {{"query", trim(palette.query())}});
}

} // namespace

ui::AnyElement render_key_hint(std::string_view keys, std::string_view label) {
  return ui::into_any_element(ui::div()
                                  .flex_row()
                                  .items_center()
                                  .gap(ui::rems(0.375f))
                                  .child(key_caps(keys))
                                  .child(ui::SharedString(std::string(label))));
}

ui::AnyElement CommandPalette::render(ui::Window& window, Cx& cx) {
  // The kit dialog closes itself on a press outside: a pending search or command line
  // must not outlive it.
  if (!dialog_->is_open() && (search_task_ || followup_task_)) {
    // The flag is cleared along with the tasks. Otherwise empty_text could go on announcing a
    // search that no longer runs.
    drop_tasks();
    searching_ = false;
  }
  const Colors colors = colors_of(cx.app());
  // Read once, so the badge in the header and the key hints in the footer agree within a frame.
  const bool cli = command_mode();

  ui::Div header = ui::div();
  header.flex_row()
      .items_center()
      .gap(ui::rems(0.75f))
      .p_l(ui::px(16))
      .p_r(ui::px(20))
      .h(ui::px(56))
      .flex_none()
      .border_b(1)
      .border_color(colors.divider)
      .child(ui::div().flex_1().min_w(ui::px(0)).child(input_));
  if (cli) {
    header.child(
        kelvane::badge::Badge{.label = ui::SharedString(std::string(i18n::t("palette.mode_cli")))});
  }

  ui::Div body = ui::div();
  body.flex_col().gap(ui::rems(0.5f)).p_y(ui::px(16));
  // A message shows in one of two places: as a small line above the rows when there are any, or
  // through empty_text as the whole body when there are none.
  if (!rows_.empty()) {
    if (message_) {
      body.child(ui::div()
                     .p_x(ui::px(16))
                     .text_size(ui::px(12))
                     .text_color(colors.message)
                     .child(ui::SharedString(*message_)));
    }
    // Shared ownership lets the row callback keep the items after this function returns, and
    // copying the callback does not copy the items.
    auto items =
        std::make_shared<std::vector<PaletteItem>>(build_items(*this, key_hint_for_, cx.app()));
    // The list is as tall as its rows until the cap. With a row height of 50 and a cap of 300,
    // four rows would give 200 and ten would give 300. Headings count as full rows.
    const float height = std::min(kListMaxHeight, kRowHeight * static_cast<float>(items->size()));
    ui::WeakEntity<CommandPalette> self = cx.weak_entity();
    // Positions given to the list, selected_ included, count the heading rows too, because they
    // index the same sequence as rows_.
    body.child(
        kelvane::list::VirtualList("palette-list", items->size(),
                                   [items, self, colors](std::size_t i, ui::Window&, ui::App&) {
                                     if (i >= items->size()) return ui::into_any_element(ui::div());
                                     return render_item((*items)[i], i, self, colors);
                                   })
            .handle(list_)
            .row_height(kRowHeight)
            .focus_ring(false)
            .selected(selected_)
            .on_select([self](std::size_t i, ui::Window& w, ui::App& app) {
              (void)self.update(app, [&](CommandPalette& p, Cx& pcx) { p.click_row(i, w, pcx); });
            })
            .h(ui::px(height))
            .w_full());
  } else {
    body.child(ui::div()
                   .p_y(ui::rems(2))
                   .p_x(ui::px(16))
                   .flex_row()
                   .justify_center()
                   .text_center()
                   .text_size(ui::px(14))
                   .text_color(colors.muted)
                   .child(ui::SharedString(empty_text(*this))));
  }

  ui::Div left = ui::div();
  left.flex_row().items_center().gap(ui::rems(0.5f));
  left.child(render_key_hint("\u2191 \u2193", i18n::t("palette.footer.move"))).child("\u2022");
  // Command mode adds the Tab hint and labels Enter as running the line rather than choosing a
  // row.
  if (cli) {
    left.child(render_key_hint("Tab", i18n::t("palette.footer.choose_command")))
        .child("\u2022")
        .child(render_key_hint("Enter", i18n::t("palette.footer.run")));
  } else {
    left.child(render_key_hint("Enter", i18n::t("palette.footer.choose")));
  }
  ui::Div footer = ui::div();
  footer.p_x(ui::px(16))
      .flex_none()
      .child(ui::div()
                 .w_full()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .p_t(ui::rems(0.75f))
                 .p_b(ui::px(12))
                 .text_size(ui::px(11))
                 .text_color(colors.muted)
                 .child(std::move(left))
                 .child(render_key_hint("Esc", i18n::t("palette.footer.close"))));

  // The three parts are moved into one column and must not be used afterwards. The dialog gets the
  // same dialog_ handle whose open state was tested at the top.
  return std::move(kelvane::overlay::dialog::Dialog("command-palette", dialog_)
                       .width(600)
                       .align_top()
                       .flush_body()
                       .child(ui::div()
                                  .flex_col()
                                  .child(std::move(header))
                                  .child(std::move(body))
                                  .child(std::move(footer))))
      .render(window, cx.app());
}

} // namespace tembro::views::command_palette
