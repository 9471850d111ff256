// The comparison key of human text: song titles, artists, album names, file names,
// playlist names and search queries.
//
// fold_key ignores letter case, accents and other combining marks, and runs of white
// space, so that "Đàn Ông" and "dan   ong" meet. Some keys are stored (songs.search_key,
// albums.group_key) and compared later with keys computed on the fly, so the rules are
// fixed: changing them makes stored keys stale. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tembro_library::store {

// Canonical decomposition, marks (Mn, Mc, Me) dropped, full lower case one character at a
// time (no final sigma, no language rules), "đ" taken as "d", canonical composition, and
// every run of White_Space made one U+0020 with none at either end. Ill-formed UTF-8 is
// read as U+FFFD.
std::string fold_key(std::string_view text);

// The folds of title, artist, album name and file name that are present and not empty,
// in that order, joined by line feeds; the empty text when none is left.
std::string song_search_key(const std::optional<std::string>& title,
                            const std::optional<std::string>& artist,
                            const std::optional<std::string>& album, std::string_view file_name);

} // namespace tembro_library::store
