/*
 * Gathers small helpers that turn settings, library records and theme colours into what the views
 * show. The colour functions derive tints from the current theme, and the element builders use
 * them or the theme directly to make messages, backgrounds and buttons. The text functions share
 * one pattern: trim a tag, and fall back to something else if it is missing or blank. The queue
 * rows build on the song texts, so a file whose tags are not at hand still gets a title from its
 * name.
 */
#include <tembro/views/common/view_helpers.hpp>

#include <cmath>

#include <fmt/format.h>

#include <base/ascii.hpp>
#include <kelvane/color.hpp>
#include <kelvane/icon.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/paths/paths.hpp>
#include <ui/elements/text.hpp>
#include <ui/style.hpp>

namespace tembro::views {

using base::ascii::trim;

// Converts red, green and blue bytes to hue, saturation and lightness, each from 0 to 1, with full
// opacity. For 255, 128, 0 the extremes are 1 and 0, so lightness is 0.5, saturation 1 and hue
// about 0.502 / 6 = 0.084. Text that does not parse gives no value.
std::optional<ui::Hsla> parse_hex_color(std::string_view text) {
  const std::optional<std::array<std::uint8_t, 3>> rgb = kelvane::color::parse_hex(trim(text));
  if (!rgb) return std::nullopt;
  const float r = (*rgb)[0] / 255.0f, g = (*rgb)[1] / 255.0f, b = (*rgb)[2] / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float lightness = (max + min) / 2.0f;
  const float delta = max - min;
  float saturation = 0.0f;
  // Pure black and pure white are left out because the divisor below would be zero for them. Their
  // saturation stays 0.
  if (lightness > 0.0f && lightness < 1.0f) {
    saturation = lightness < 0.5f ? delta / (2.0f * lightness) : delta / (2.0f - 2.0f * lightness);
  }
  float hue = 0.0f;
  // Greys have no spread between the channels, so they skip the division and keep hue 0.
  if (delta > 0.0f) {
    if (max == r) {
      // fmod keeps the sign of its first argument, so a red with more blue than green comes out
      // negative. For 255, 0, 128 it is about -0.502, and adding 6 gives 5.498, a hue of about
      // 0.916.
      float h = std::fmod((g - b) / delta, 6.0f);
      if (h < 0.0f) h += 6.0f;
      hue = h / 6.0f;
    } else if (max == g) {
      // Green starts at two sixths of the circle and blue, below, at four. Pure green thus gives 2
      // / 6, about 0.333.
      hue = ((b - r) / delta + 2.0f) / 6.0f;
    } else {
      hue = ((r - g) / delta + 4.0f) / 6.0f;
    }
  }
  return ui::Hsla{hue, saturation, lightness, 1.0f};
}

// Builds a text from the kind and the id, such as "Album(7)". The kind names are fixed and not
// translated, so the text does not change with the language.
std::string category_key_text(const tembro_library::store::SongListKey& key) {
  using tembro_library::store::LibraryCategoryKind;
  std::string_view name;
  switch (key.kind) {
  case LibraryCategoryKind::Album:
    name = "Album";
    break;
  case LibraryCategoryKind::Folder:
    name = "Folder";
    break;
  case LibraryCategoryKind::Playlist:
    name = "Playlist";
    break;
  }
  return fmt::format("{}({})", name, key.id);
}

// Chooses the second line by kind: the artist for an album, the path for a folder, the song count
// for a playlist. A blank artist gets a translated replacement, while a folder without a path
// gives an empty string.
std::string category_subtitle(const tembro_library::store::CategoryRow& row) {
  using tembro_core::i18n::t;
  using tembro_library::store::LibraryCategoryKind;
  switch (row.kind) {
  case LibraryCategoryKind::Album: {
    std::string_view artist = row.artist ? trim(*row.artist) : std::string_view();
    if (artist.empty()) return std::string(t("library.card.unknown_artist"));
    return std::string(artist);
  }
  case LibraryCategoryKind::Folder:
    return row.path ? tembro_core::paths::path_text(*row.path) : std::string();
  case LibraryCategoryKind::Playlist:
    return tembro_core::i18n::t_with("library.card.items",
                                     {{"count", std::to_string(row.song_count)}});
  }
  return std::string();
}

// Blends two theme colours into a new one, whereas state_tone below keeps the text colour and
// changes only its opacity, so what lies beneath shows through.
ui::Hsla surface_tone(const kelvane::theme::Theme& theme, float share) {
  return kelvane::color::mix_oklab(theme.colors.on_surface, theme.colors.surface, share);
}

ui::Hsla state_tone(const kelvane::theme::Theme& theme, float share) {
  return theme.colors.on_surface.opacity(share);
}

// Modifier combinations are refused, and so are repeats, so holding the key down counts once.
bool is_plain_space(const ui::KeyDownEvent& event) {
  return event.keystroke.key == "space" && !event.keystroke.modifiers.any() && !event.is_repeat;
}

// Without a settings store the answer is false, tested first so that the store is not read when
// absent.
bool layout_is_grid(const ui::App& app) {
  if (!app.has_global<state::SettingsStore>()) return false;
  return state::SettingsStore::global(app).read(app).layout_style ==
         tembro_core::settings::LayoutStyle::Grid;
}

ui::Div message_state(const char* icon, std::string_view title, std::string_view hint,
                      MessageSizes sizes, const ui::App& app,
                      std::optional<ui::AnyElement> below) {
  const kelvane::theme::ThemeColors& t = kelvane::theme::Theme::global(app).colors;
  // Centred by its auto margins, which give way when the message is taller than its box:
  // it then starts at the box's top and is cut at the bottom, never drawn over what
  // stands above it.
  ui::Div message =
      std::move(ui::div()
                    .id("page-message")
                    .w_full()
                    .m_y(ui::auto_length)
                    .flex_none()
                    .flex_col()
                    .items_center()
                    .gap(ui::px(8))
                    .text_center()
                    .child(kelvane::icon::icon(kelvane::icon::AssetPath{icon}, ui::px(sizes.icon),
                                               t.on_surface_variant.opacity(0.6f)))
                    .child(ui::div()
                               .text_size(ui::px(sizes.title))
                               .text_color(t.on_surface_variant)
                               .child(ui::text(ui::SharedString(std::string(title)))))
                    .child(ui::div()
                               .text_size(ui::px(12))
                               .max_w(ui::px(420))
                               .text_color(t.on_surface_variant.opacity(0.8f))
                               .child(ui::text(ui::SharedString(std::string(hint))))));
  // The optional element becomes the last child, so it is centred together with the texts above
  // it.
  if (below) message.child(std::move(*below));
  // The zero minimum height lets this box shrink below its message, and the hidden overflow does
  // the cutting.
  return std::move(ui::div()
                       .flex_1()
                       .min_h(ui::px(0))
                       .flex_col()
                       .overflow_hidden()
                       .p_x(ui::px(24))
                       .child(std::move(message)));
}

// Paints surface_variant over a layer of surface, so a translucent variant blends with the surface
// and not with what is behind the page. The caller has to size the outer div, which the inner one
// fills.
ui::Div page_background(const ui::App& app) {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app);
  ui::Div outer = ui::div();
  outer.flex_none().bg(theme.colors.surface);
  outer.child(ui::div().size_full().bg(theme.colors.surface_variant));
  return outer;
}

kelvane::button::Button pill_button(ui::ElementId id, ui::SharedString label, ui::SharedString icon,
                                    const ui::App& app) {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app);
  ui::Hsla fill = state_tone(theme, 0.09f);
  // With an opaque text colour the fill ends at 0.09 * 0.5 = 0.045 opacity. Fill and border are
  // local copies, so the theme keeps its own values.
  fill.a *= 0.5f;
  ui::Hsla border = theme.colors.surface_variant;
  border.a *= 0.3f;
  // The highlight that marks current rows: the primary colour, lifted towards the text
  // colour in the dark mode.
  const ui::Hsla content = theme.colors.primary_on_surface;
  kelvane::button::Button button(std::move(id), std::move(label));
  button.text_size(ui::px(12))
      .h(ui::px(28))
      .p_x(ui::px(12))
      .rounded_full()
      .bg(fill)
      .border_color(border);
  return std::move(button)
      .icon(kelvane::icon::AssetPath{std::move(icon)})
      .label_color(content)
      .active_label_color(content)
      // A ghost tint over its own fill when hovered: the filled kind's solid hover would
      // take the label's contrast away.
      .kind(kelvane::button::ButtonKind::Text)
      .variant(kelvane::button::ButtonVariant{});
}

} // namespace tembro::views

namespace tembro::views::song_row {

// Prefers the trimmed title tag, then the stored file name, then the name in the path. Only the
// last extension is dropped: "01.Intro.flac" becomes "01.Intro".
std::string display_title(const tembro_core::Song& song) {
  if (song.title) {
    std::string_view title = trim(*song.title);
    if (!title.empty()) return std::string(title);
  }
  std::filesystem::path name =
      song.filename.empty() ? song.file_path.filename() : std::filesystem::path(song.filename);
  return tembro_core::paths::path_text(name.stem());
}

// A missing or blank artist becomes a dash, so the second text is never empty.
std::pair<std::string, std::string> title_and_artist(const tembro_core::Song& song) {
  std::string_view artist = song.artist ? trim(*song.artist) : std::string_view();
  return {display_title(song), artist.empty() ? std::string("\u2014") : std::string(artist)};
}

} // namespace tembro::views::song_row

namespace tembro::views::queue_rows {

// Makes one row per entry in queue order, so a row's index is also its entry's index. An entry
// without a library id must have an external path, which is followed without a test.
std::vector<QueueRow> build_rows(const std::vector<tembro_core::queue::SongRef>& entries,
                                 const SongTexts& texts, const FileTexts& files) {
  std::vector<QueueRow> rows;
  rows.reserve(entries.size());
  for (const tembro_core::queue::SongRef& entry : entries) {
    if (std::optional<std::int64_t> id = entry.library_id()) {
      auto found = texts.find(*id);
      // A library song whose texts are not in the map gets a blank row instead of being skipped,
      // which keeps the indices aligned.
      rows.push_back(found == texts.end() ? QueueRow() : QueueRow(found->second));
    } else if (auto read = files.find(*entry.external_path()); read != files.end()) {
      rows.push_back(read->second);
    } else {
      // For a file that has not been read, a temporary song with only path and name goes through
      // the usual fallbacks: "/music/Intro.flac" shows as "Intro" with a dash for the artist.
      tembro_core::Song song;
      song.file_path = *entry.external_path();
      song.filename = tembro_core::paths::path_text(song.file_path.filename());
      rows.push_back(song_row::title_and_artist(song));
    }
  }
  return rows;
}

} // namespace tembro::views::queue_rows
