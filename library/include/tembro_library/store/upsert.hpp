// Writing one song the scanner read from disk: its folder row, its album row, its song
// row and the group covers it gives. Runs on the writer thread inside a writer request's
// transaction and never opens or ends one itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <tembro_library/db/sqlite.hpp>
#include <tembro_library/store/store_error.hpp>
#include <tembro_library/store/writes.hpp>

namespace tembro_library::store {

// A file's tags and facts as the scanner read them.
struct ScannedSong {
  std::filesystem::path path;
  std::optional<std::string> title; // as read, not trimmed
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> lyrics;
  std::optional<std::string> timeline;
  std::optional<std::string> cover_hash; // already in the cover cache
  std::optional<std::uint32_t> track_no;
  std::optional<std::uint32_t> disc_no;
  double duration = 0.0;     // seconds
  std::int64_t modified = 0; // milliseconds since 1970
  std::uint64_t size = 0;    // bytes
};

// Folder path -> folders.id, for one writer request: each folder is looked up in the
// database once per request. Entries are only added.
using FolderIdCache = std::map<std::filesystem::path, std::int64_t>;

// Finds or creates the folder and album rows, inserts or updates the song row by path
// key, and gives a folder or album without a cover this song's cover.
[[nodiscard]] StoreResult<UpsertedSong> upsert_song(db::Connection& connection,
                                                    const ScannedSong& song, FolderIdCache& cache);

// Folders without any song row; answers how many were deleted.
[[nodiscard]] StoreResult<std::int64_t> prune_folders(db::Connection& connection);

} // namespace tembro_library::store
