// Write statements of song, album, folder and cover rows. They run inside the writer
// request's transaction, which rolls everything back when one of them fails. See
// songs.hpp for the rules all store operations follow.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/store_error.hpp>

namespace tembro_library::store {

// What upsert_song_row writes for one song; absent values are bound as NULL.
struct SongRowValues {
  std::filesystem::path path; // gives file_path, path_key and filename
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album_artist;
  std::optional<std::int64_t> album_id;
  std::int64_t folder_id = 0;
  double duration = 0.0; // seconds
  std::optional<std::uint32_t> track_no;
  std::optional<std::uint32_t> disc_no;
  std::optional<std::string> lyrics;
  std::optional<std::string> timeline;
  std::optional<std::string> cover_hash;
  std::optional<std::int64_t> file_mtime;
  std::optional<std::int64_t> file_size;
  std::optional<std::int64_t> tags_read_at;
};

struct UpsertedSong {
  std::int64_t id = 0;
  bool inserted = false; // no song row had the path key before

  friend bool operator==(const UpsertedSong&, const UpsertedSong&) = default;
};

// The two song texts the user can clear.
enum class SongTextColumn { Lyrics, Timeline };

// Whether a cover comes from the songs' files or the user chose it.
enum class CoverOrigin { Found, ChosenByUser };

// Inserts or updates the row with the path's key. An update keeps stored lyrics and
// timeline when the new ones are absent or empty, and clears the missing mark.
[[nodiscard]] StoreResult<UpsertedSong> upsert_song_row(db::Connection& connection,
                                                        const SongRowValues& values);
// The album with this name and group key; an existing album keeps its artist.
[[nodiscard]] StoreResult<std::int64_t> upsert_album(db::Connection& connection,
                                                     std::string_view name,
                                                     std::string_view group_key,
                                                     const std::optional<std::string>& artist);
// The folder whose stored path has the path's key, else a new folder row.
[[nodiscard]] StoreResult<std::int64_t> ensure_folder(db::Connection& connection,
                                                      std::string_view name,
                                                      const std::filesystem::path& folder_path);
// Gives the song a new path (and folder, when given). A missing song holding the new key
// is deleted; a present one fails with PathTaken. The song is present afterwards.
[[nodiscard]] StoreResult<void> move_song(db::Connection& connection, std::int64_t id,
                                          const std::filesystem::path& new_path,
                                          std::optional<std::int64_t> folder_id);
// True when the row changed; a song already marked keeps its first time.
[[nodiscard]] StoreResult<bool> mark_missing(db::Connection& connection, std::int64_t id,
                                             std::int64_t time);
[[nodiscard]] StoreResult<bool> mark_present(db::Connection& connection, std::int64_t id);
[[nodiscard]] StoreResult<void> set_file_stats(db::Connection& connection, std::int64_t id,
                                               std::optional<std::int64_t> mtime,
                                               std::optional<std::int64_t> size);
// Sets the column to NULL; fails with SongMissing when no row has the id.
[[nodiscard]] StoreResult<void> clear_song_column(db::Connection& connection, SongTextColumn column,
                                                  std::int64_t id);
[[nodiscard]] StoreResult<bool> delete_song(db::Connection& connection, std::int64_t id);
// Deletes only a song that is marked missing.
[[nodiscard]] StoreResult<bool> delete_missing_song(db::Connection& connection, std::int64_t id);
[[nodiscard]] StoreResult<bool> delete_album(db::Connection& connection, std::int64_t id);
[[nodiscard]] StoreResult<bool> delete_folder(db::Connection& connection, std::int64_t id);
// Albums without any song row; an album whose songs are all missing stays.
[[nodiscard]] StoreResult<std::int64_t> prune_albums(db::Connection& connection);
// A picture stored again refreshes its accent colour and size.
[[nodiscard]] StoreResult<void> upsert_cover(db::Connection& connection,
                                             const covers::CoverInfo& cover);
// A found cover never replaces one the user chose; a chosen one (even NULL) marks the
// album's cover as the user's.
[[nodiscard]] StoreResult<void> set_album_cover(db::Connection& connection, std::int64_t album_id,
                                                const std::optional<std::string>& hash,
                                                CoverOrigin origin);
[[nodiscard]] StoreResult<void> set_folder_cover(db::Connection& connection, std::int64_t folder_id,
                                                 const std::optional<std::string>& hash);

} // namespace tembro_library::store
