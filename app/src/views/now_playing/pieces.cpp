#include "views/now_playing/pieces.hpp"

#include <kelvane/icon.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/app/settings_store.hpp>
#include <tembro_core/text/unicode.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <ui/elements/img.hpp>
#include <ui/elements/svg.hpp>
#include <ui/elements/text.hpp>

namespace tembro::views::now_playing::pieces {

namespace {

constexpr std::string_view kEmDash = "\u2014";

std::string file_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

} // namespace

std::string display_title(const tembro_core::Song& song) {
  if (song.title) {
    const std::string_view trimmed = tembro_core::text::trim(*song.title);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  const std::string name =
      song.filename.empty() ? song.file_path.filename().string() : song.filename;
  return file_stem(name);
}

std::pair<std::string, std::string> title_and_artist(const tembro_core::Song& song) {
  std::string artist(kEmDash);
  if (song.artist) {
    const std::string_view trimmed = tembro_core::text::trim(*song.artist);
    if (!trimmed.empty()) artist = std::string(trimmed);
  }
  return {display_title(song), std::move(artist)};
}

std::pair<std::string, std::string> file_title_and_artist(const std::filesystem::path& path) {
  return {file_stem(path.filename().string()), std::string(kEmDash)};
}

bool layout_is_grid(const ui::App& app) {
  if (!app.has_global<app::SettingsStore>()) return false;
  return app::SettingsStore::global(app).read(app).layout_style ==
         tembro_core::settings::LayoutStyle::Grid;
}

ui::Hsla highlight(const ui::App& app) {
  return kelvane::theme::Theme::global(app).colors.primary_on_surface;
}

ui::Div still_bars(float size, ui::Hsla colour) {
  // The resting levels of the four bars, on a 14-unit square.
  constexpr float kLevels[] = {0.25f, 0.15f, 0.3f, 0.2f};
  constexpr float kLeft[] = {1.5f, 4.5f, 7.5f, 10.5f};
  const float unit = size / 14.0f;
  ui::Div box = ui::div();
  box.id("playing-bars").relative().w(ui::px(size)).h(ui::px(size)).flex_none();
  for (int k = 0; k < 4; ++k) {
    const float level = kLevels[k];
    ui::Div bar = ui::div();
    bar.absolute()
        .left(ui::px(kLeft[k] * unit))
        .top(ui::px((14.0f - 12.0f * level) * unit))
        .w(ui::px(2.0f * unit))
        .h(ui::px(10.0f * level * unit))
        .rounded(ui::px(unit))
        .bg(colour);
    box.child(std::move(bar));
  }
  return box;
}

ui::Div playing_mark(bool, float size, ui::Hsla colour) {
  return still_bars(size, colour);
}

ui::Div pill_button(ui::ElementId id, ui::SharedString label, std::string icon_path,
                    ClickFn on_click, ui::App& app) {
  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(app).colors;
  ui::Div pill = ui::div();
  pill.id(std::move(id))
      .h(ui::px(28))
      .rounded_full()
      .p_x(ui::px(12))
      .flex_row()
      .items_center()
      .gap(ui::px(6))
      .flex_none()
      .text_size(ui::px(12))
      .whitespace_nowrap()
      .bg(c.neutral_alpha_200.opacity(0.5f))
      .border(1)
      .border_color(c.surface_variant.opacity(0.3f))
      .cursor_pointer()
      .text_color(c.on_surface)
      .hover(ui::style().bg(c.neutral_alpha_300.opacity(0.6f)))
      .on_click(std::move(on_click));
  pill.child(kelvane::icon::icon(kelvane::icon::AssetPath{ui::SharedString(std::move(icon_path))},
                                 ui::px(14), c.on_surface))
      .child(ui::text(std::move(label)));
  return pill;
}

ui::Div cover(std::shared_ptr<const ui::RenderImage> picture,
              const std::optional<std::filesystem::path>& file,
              const ui::Entity<kelvane::virtual_grid::LruImageCache>& cache, float radius,
              ui::Div placeholder, ui::App& app) {
  if (!picture && file) {
    using Cache = kelvane::virtual_grid::LruImageCache;
    Cache::Answer answer =
        cache.update(app, [&](Cache& c, ui::Context<Cache>& ccx) { return c.get(*file, ccx); });
    if (auto* found = std::get_if<std::shared_ptr<const ui::RenderImage>>(&answer))
      picture = *found;
  }
  ui::Div box = ui::div();
  box.size_full().rounded(ui::px(radius)).overflow_hidden();
  if (!picture) return std::move(box.child(std::move(placeholder)));
  box.child(
      ui::img(ui::ImageSource(std::move(picture))).size_full().object_fit(ui::ObjectFit::Cover));
  return box;
}

std::optional<std::filesystem::path>
cover_file(const std::optional<std::filesystem::path>& covers_dir, const tembro_core::Song* song,
           bool large) {
  if (!covers_dir || !song || !song->cover_hash) return std::nullopt;
  using tembro_library::covers::CoverSize;
  return tembro_library::covers::cover_file_path(*covers_dir, *song->cover_hash,
                                                 large ? CoverSize::Large : CoverSize::Small);
}

ui::Div album_placeholder(float icon_px, ui::App& app) {
  const kelvane::theme::ThemeColors& c = kelvane::theme::Theme::global(app).colors;
  ui::Div box = ui::div();
  box.size_full().items_center().justify_center().overflow_hidden().bg(c.neutral_alpha_100);
  box.child(kelvane::icon::icon(kelvane::icon::AssetPath{ui::SharedString("tembro/album.svg")},
                                ui::px(icon_px), c.on_surface_variant.opacity(0.9f)));
  return box;
}

} // namespace tembro::views::now_playing::pieces
