// The writer requests of the library: each factory builds the WriteJob that one request
// runs; Library::send queues it. The work runs inside the writer's transaction frame,
// so a request either changes everything it lists or nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tembro_library/actor/job.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/reconcile/song_move.hpp>
#include <tembro_library/store/upsert.hpp>

namespace tembro_library::actor {

// New file facts of a song whose tags are not read again.
struct FileStats {
  std::int64_t song_id = 0;
  std::int64_t modified = 0; // milliseconds since 1970
  std::int64_t size = 0;     // bytes
};

// A song whose file is now at another path.
struct Relocation {
  std::int64_t song_id = 0;
  std::filesystem::path new_path;
};

struct IndexCounts {
  std::uint64_t inserted = 0;
  std::uint64_t updated = 0;

  friend bool operator==(const IndexCounts&, const IndexCounts&) = default;
};

// One file of the move check: the song it was matched to, if any, and what was read.
struct ScannedEntry {
  std::optional<std::int64_t> relocate;
  store::ScannedSong song;
};

struct ScannedBatchOutcome {
  std::uint64_t inserted = 0;
  std::vector<reconcile::SongMove> moved; // in entry order
};

namespace jobs {

// Records the root among the watched roots (nothing when a root covers it already).
WriteJob<void> add_root(std::filesystem::path root);
// Lifts the exclusions covering the root; answers the exclusion keys left.
WriteJob<std::vector<std::string>> unexclude_root(std::filesystem::path root);
// Marks the songs missing with one time stamp; answers the ids whose row changed.
WriteJob<std::vector<std::int64_t>> mark_missing(std::vector<std::int64_t> ids);
// Clears the missing marks, then writes the file facts, then moves the songs; answers
// the ids whose missing mark was cleared.
WriteJob<std::vector<std::int64_t>> apply_file_changes(std::vector<std::int64_t> returned,
                                                       std::vector<FileStats> stats,
                                                       std::vector<Relocation> moves);
// Deletes the songs still marked missing, then empty albums and folders; answers the ids
// deleted.
WriteJob<std::vector<std::int64_t>> purge_missing(std::vector<std::int64_t> ids);
// Deletes albums without songs; answers how many.
WriteJob<std::int64_t> prune_albums();
// Deletes albums, then folders, without songs.
WriteJob<void> prune_groups();
// Stores the cover rows, then upserts the songs with one folder cache.
WriteJob<IndexCounts> index_batch(std::vector<covers::CoverInfo> covers,
                                  std::vector<store::ScannedSong> songs);
// Stores the cover rows, then for each entry relocates its matched song (when the new
// path is free) and upserts it. earlier_paths gives the moved songs' earlier paths.
WriteJob<ScannedBatchOutcome>
apply_scanned_batch(std::vector<covers::CoverInfo> covers, std::vector<ScannedEntry> entries,
                    std::map<std::int64_t, std::filesystem::path> earlier_paths);
// The playlist requests broadcast PlaylistsChanged after their commit, also when the
// statement changed nothing.
WriteJob<void> delete_playlist(std::int64_t playlist_id);
WriteJob<void> add_playlist_song(std::int64_t playlist_id, std::int64_t song_id);
WriteJob<void> remove_playlist_song(std::int64_t playlist_id, std::int64_t song_id);

} // namespace jobs
} // namespace tembro_library::actor
