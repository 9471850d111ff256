// The writer requests of a metadata edit: one song's rows after its file was saved, and
// a group's cover. Each runs in one writer transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <tembro_core/song.hpp>
#include <tembro_library/actor/job.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/keys.hpp>
#include <tembro_library/store/upsert.hpp>

namespace tembro_library::metadata_ops {

struct SavedRows {
  std::int64_t song_id = 0;
  std::filesystem::path final_path;
  std::optional<covers::CoverInfo> cover; // a picture newly stored in the cache
  store::ScannedSong scanned;             // read back from the written file
  bool lyrics_cleared = false;            // the user cleared them
  bool timeline_cleared = false;
  std::optional<std::int64_t> album_before;
};

// Moves the row to the final path, writes the scanned values, clears the texts the user
// cleared, hands a custom album cover on to the new album; answers the row as stored.
[[nodiscard]] actor::WriteJob<tembro_core::Song> save_song_rows(SavedRows rows);

// Sets (with a hash) or removes the album's or folder's cover. A cover set on an album is
// marked as the user's; removing it clears that mark too.
[[nodiscard]] actor::WriteJob<void> set_group_cover(store::SongListKey group,
                                                    std::optional<std::string> hash,
                                                    std::optional<covers::CoverInfo> info);

// The new album takes the old album's custom cover when the edit emptied the old one.
[[nodiscard]] db::SqliteResult<void> copy_group_cover(db::Connection& connection,
                                                      std::optional<std::int64_t> album_before,
                                                      std::optional<std::int64_t> album_after);

} // namespace tembro_library::metadata_ops
