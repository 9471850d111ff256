// Small functions that many views share: the colour of a stored colour text, the title and
// artist texts of a song, the rows of the play queue, the subtitle of a category card, the
// log form of a category key, the theme's surface tones, the layout-style test, the divider
// block and the pill buttons of the now-playing page. None keeps state; main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kelvane/button/button.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/queue/song_ref.hpp>
#include <tembro_core/song.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/keys.hpp>
#include <ui/app.hpp>
#include <ui/color.hpp>
#include <ui/elements/div.hpp>
#include <ui/keystroke.hpp>

namespace tembro::views {

// "#rrggbb" or "#rgb", white space around it allowed, as HSLA (hue in [0, 1), alpha 1);
// nothing for any other text.
std::optional<ui::Hsla> parse_hex_color(std::string_view text);

// "Album(12)", "Folder(3)", "Playlist(7)": how log records name a category.
std::string category_key_text(const tembro_library::store::SongListKey& key);

// Album: its trimmed artist, else "Unknown artist"; folder: its path as shown, or nothing;
// playlist: "{count} items".
std::string category_subtitle(const tembro_library::store::CategoryRow& row);

// The opaque surface tone with `share` of on_surface mixed into surface (0.04, 0.09,
// 0.165, 0.562 are the tones the views name).
ui::Hsla surface_tone(const kelvane::theme::Theme& theme, float share);
// The translucent state tone: on_surface at `share` alpha, laid over whatever is below.
ui::Hsla state_tone(const kelvane::theme::Theme& theme, float share);

// True when the settings' layout style is grid; false while the settings store does not
// exist yet.
bool layout_is_grid(const ui::App& app);

// Space on its own and not held down: the key with which focused rows or cards play the
// selected one, as a click on it does.
bool is_plain_space(const ui::KeyDownEvent& event);

// A block filled with surface holding a full-size block of surface_variant: a divider once
// the caller gives it a size (1 px by 100 %, or 100 % by 1 px).
ui::Div page_background(const ui::App& app);

// What a page shows in place of its content (empty, failed, gone): a centred column of an
// icon ("tembro/album.svg"), a title and a hint, texts already translated. It fills the
// space left (flex 1); the caller may add children below the hint, such as buttons.
struct MessageSizes {
  float icon = 48;
  float title = 14;
};
// `below` (buttons) goes under the hint, centred with it.
ui::Div message_state(const char* icon, std::string_view title, std::string_view hint,
                      MessageSizes sizes, const ui::App& app,
                      std::optional<ui::AnyElement> below = std::nullopt);

// A kit button restyled as the now-playing page's pills; `icon` is an asset path such as
// "tembro/lyrics.svg".
kelvane::button::Button pill_button(ui::ElementId id, ui::SharedString label, ui::SharedString icon,
                                    const ui::App& app);

} // namespace tembro::views

namespace tembro::views::song_row {

// The trimmed title when it holds anything, else the file name without its last extension.
std::string display_title(const tembro_core::Song& song);

// (display title, trimmed artist or "—").
std::pair<std::string, std::string> title_and_artist(const tembro_core::Song& song);

} // namespace tembro::views::song_row

namespace tembro::views::queue_rows {

// Title and artist of one queue entry; none while a library song's texts are not known.
using QueueRow = std::optional<std::pair<std::string, std::string>>;
using SongTexts = std::unordered_map<std::int64_t, std::pair<std::string, std::string>>;
// Texts of files from outside the library that the Player has read, by path.
using FileTexts = std::map<std::filesystem::path, std::pair<std::string, std::string>>;

// One row per entry, in order: a library song from `texts` (none when missing there), an
// external file from what the Player read of it in `files`, else from its path alone.
std::vector<QueueRow> build_rows(const std::vector<tembro_core::queue::SongRef>& entries,
                                 const SongTexts& texts, const FileTexts& files = {});

} // namespace tembro::views::queue_rows
