// Playlist writes: create, delete, add one song, remove one song. Listing is
// categories.hpp's playlists(), the songs of one are songs_in() with a playlist key.
#pragma once

#include <cstdint>
#include <string_view>

#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/store_error.hpp>

namespace tembro_library::store {

// The name is trimmed of white space; EmptyPlaylistName when nothing is left,
// PlaylistExists when a playlist has exactly the trimmed name.
[[nodiscard]] StoreResult<std::int64_t>
create_playlist(db::Connection& connection, std::string_view name, std::string_view color);
// The playlist's entries go with it.
[[nodiscard]] StoreResult<bool> delete_playlist(db::Connection& connection, std::int64_t id);
// Appends after the playlist's last position; false when the song is already there.
[[nodiscard]] StoreResult<bool> add_to_playlist(db::Connection& connection,
                                                std::int64_t playlist_id, std::int64_t song_id);
[[nodiscard]] StoreResult<bool>
remove_from_playlist(db::Connection& connection, std::int64_t playlist_id, std::int64_t song_id);

} // namespace tembro_library::store
