// What the now-playing views share among themselves beyond the common view helpers: the
// accent colour of a list's current row and the cached cover file of a song. Private to
// the now-playing views; UI thread only.
#pragma once

#include <filesystem>
#include <optional>

#include <tembro_core/song.hpp>
#include <ui/app.hpp>
#include <ui/color.hpp>

namespace tembro::views::now_playing::pieces {

// The accent colour of the current row of a list.
ui::Hsla highlight(const ui::App& app);

// The cached cover file of a song: none without a hash or a covers folder, or when the
// hash is not a cover hash (it names a file).
std::optional<std::filesystem::path>
cover_file(const std::optional<std::filesystem::path>& covers_dir, const tembro_core::Song* song,
           bool large);

} // namespace tembro::views::now_playing::pieces
