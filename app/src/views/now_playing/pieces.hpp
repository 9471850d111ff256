// Small drawing pieces the now-playing views share among themselves: the song-row texts,
// the layout-style test, the list highlight colour, the still playing mark, the pill
// button and the cover placeholder. Private to the now-playing views; UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <kelvane/list/image_cache.hpp>
#include <tembro_core/song.hpp>
#include <ui/app.hpp>
#include <ui/color.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/fn.hpp>
#include <ui/image.hpp>
#include <ui/input.hpp>
#include <ui/shared_string.hpp>

namespace tembro::views::now_playing::pieces {

// The trimmed title, else the file name cut before its last dot (a leading dot does not
// count; a name without a dot stays whole).
std::string display_title(const tembro_core::Song& song);
// The display title, and the trimmed artist or an em dash when it is missing or blank.
std::pair<std::string, std::string> title_and_artist(const tembro_core::Song& song);
// The texts of a file outside the library, read from its path alone.
std::pair<std::string, std::string> file_title_and_artist(const std::filesystem::path& path);

// True when the settings ask for the flat grid look; false before the settings exist.
bool layout_is_grid(const ui::App& app);

// The accent colour of the current row of a list.
ui::Hsla highlight(const ui::App& app);

// Four still bars in a square of `size` px, the mark of the current song while it does
// not sound.
ui::Div still_bars(float size, ui::Hsla colour);
// The mark of the current row: the still bars, playing or not.
// FIXME: while the song sounds, an anchor for the moving bars of the bars overlay belongs
// here, once the overlay exists.
ui::Div playing_mark(bool playing, float size, ui::Hsla colour);

using ClickFn = ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)>;
// A pill-shaped button, 28 px high: an application icon and a label.
ui::Div pill_button(ui::ElementId id, ui::SharedString label, std::string icon_path,
                    ClickFn on_click, ui::App& app);

// A cover picture that covers its box, clipped to `radius`: the decoded picture when
// given, else the file through the image cache, else (and while the file loads) the
// placeholder.
ui::Div cover(std::shared_ptr<const ui::RenderImage> picture,
              const std::optional<std::filesystem::path>& file,
              const ui::Entity<kelvane::virtual_grid::LruImageCache>& cache, float radius,
              ui::Div placeholder, ui::App& app);

// The cached cover file of a song: none without a hash, a covers folder, or when the
// hash is not hexadecimal (it names a file).
std::optional<std::filesystem::path>
cover_file(const std::optional<std::filesystem::path>& covers_dir, const tembro_core::Song* song,
           bool large);

// The album icon centred in its box at `icon_px`, in the secondary text colour at 90 %.
ui::Div album_placeholder(float icon_px, ui::App& app);

} // namespace tembro::views::now_playing::pieces
