// The writer requests' work. Each runs inside the writer's transaction frame: the first
// failing store operation ends it, nothing of it is kept, and no partial answer is sent.
#include <tembro_library/actor/jobs.hpp>

#include "util/text.hpp"
#include "util/try.hpp"

#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/playlists.hpp>
#include <tembro_library/store/roots.hpp>
#include <tembro_library/store/writes.hpp>

namespace tembro_library::actor::jobs {
namespace {

// Turns the arguments of each request into a WriteJob, which pairs a closure over the connection
// with an optional event. Building a job touches no data; the work is done when the writer calls
// the closure with its connection. Arguments are moved or copied into the closure, so a job does
// not depend on the caller's variables. Only the playlist edits carry an event, which the writer
// broadcasts after the commit. The other jobs carry none, and several answer with ids or counts of
// what changed.
template <class T, class F>
WriteJob<T> job(F work, std::optional<LibraryEvent> event = std::nullopt) {
  return WriteJob<T>{std::move(work), std::move(event)};
}

// The event is given no playlist id, so a subscriber has to read the playlists again to learn what
// changed.
LibraryEvent playlists_changed() {
  return LibraryEvent{LibraryEvent::PlaylistsChanged{}};
}

} // namespace

// Writes the root's row and nothing else; index_root sends this last, once the scan has been
// applied.
WriteJob<void> add_root(std::filesystem::path root) {
  return job<void>([root = std::move(root)](db::Connection& connection) -> LibraryResult<void> {
    TEMBRO_TRY_VOID(store::add_root_row(connection, root));
    return {};
  });
}

WriteJob<std::vector<std::string>> unexclude_root(std::filesystem::path root) {
  return job<std::vector<std::string>>(
      [root =
           std::move(root)](db::Connection& connection) -> LibraryResult<std::vector<std::string>> {
        TEMBRO_TRY_VOID(store::unexclude_covering(connection, root));
        // Read in the same transaction as the lift, so the answer reflects it and no other write
        // can come between the two.
        TEMBRO_TRY(std::vector<std::string> left, store::excluded_keys(connection));
        return left;
      });
}

WriteJob<std::vector<std::int64_t>> mark_missing(std::vector<std::int64_t> ids) {
  return job<std::vector<std::int64_t>>(
      [ids =
           std::move(ids)](db::Connection& connection) -> LibraryResult<std::vector<std::int64_t>> {
        // One time stamp for the whole request, so songs lost together are marked alike.
        const std::int64_t now = util::now_millis();
        std::vector<std::int64_t> changed;
        for (const std::int64_t id : ids) {
          TEMBRO_TRY(const bool marked, store::mark_missing(connection, id, now));
          // An id the store reports as not marked is left out of the answer without failing the
          // job. For ids 4, 7 and 9 where 7 gives false, the answer is 4, 9.
          if (marked) changed.push_back(id);
        }
        return changed;
      });
}

// The three lists share one transaction, so a failing move at the end also undoes the marks and
// file stats written before it. The answer covers only ids from returned that the store reports as
// marked present; stats and moves add nothing to it.
WriteJob<std::vector<std::int64_t>> apply_file_changes(std::vector<std::int64_t> returned,
                                                       std::vector<FileStats> stats,
                                                       std::vector<Relocation> moves) {
  return job<std::vector<std::int64_t>>([returned = std::move(returned), stats = std::move(stats),
                                         moves = std::move(moves)](db::Connection& connection)
                                            -> LibraryResult<std::vector<std::int64_t>> {
    std::vector<std::int64_t> cleared;
    for (const std::int64_t id : returned) {
      TEMBRO_TRY(const bool present, store::mark_present(connection, id));
      if (present) cleared.push_back(id);
    }
    for (const FileStats& entry : stats) {
      TEMBRO_TRY_VOID(store::set_file_stats(connection, entry.song_id, entry.modified, entry.size));
    }
    // Every error ends the job here, a taken path included, unlike in apply_scanned_batch, which
    // goes on after that one.
    for (const Relocation& move : moves) {
      // No folder: the song keeps its folder row.
      TEMBRO_TRY_VOID(store::move_song(connection, move.song_id, move.new_path, std::nullopt));
    }
    return cleared;
  });
}

WriteJob<std::vector<std::int64_t>> purge_missing(std::vector<std::int64_t> ids) {
  return job<std::vector<std::int64_t>>(
      [ids =
           std::move(ids)](db::Connection& connection) -> LibraryResult<std::vector<std::int64_t>> {
        std::vector<std::int64_t> deleted;
        for (const std::int64_t id : ids) {
          // The store's answer decides what is listed: an id it did not delete is skipped, and the
          // caller can tell by its absence from the result.
          TEMBRO_TRY(const bool gone, store::delete_missing_song(connection, id));
          if (gone) deleted.push_back(id);
        }
        // Pruning comes after the loop so that it sees the state all the deletes leave behind. It
        // runs even when no song was deleted, and a failure here brings the deleted songs back.
        TEMBRO_TRY_VOID(store::prune_albums(connection));
        TEMBRO_TRY_VOID(store::prune_folders(connection));
        return deleted;
      });
}

WriteJob<std::int64_t> prune_albums() {
  return job<std::int64_t>([](db::Connection& connection) -> LibraryResult<std::int64_t> {
    TEMBRO_TRY(const std::int64_t deleted, store::prune_albums(connection));
    return deleted;
  });
}

// Prunes albums and folders in one transaction, so either both take effect or neither does. The
// number of deleted albums, which prune_albums returns, is dropped here.
WriteJob<void> prune_groups() {
  return job<void>([](db::Connection& connection) -> LibraryResult<void> {
    TEMBRO_TRY_VOID(store::prune_albums(connection));
    TEMBRO_TRY_VOID(store::prune_folders(connection));
    return {};
  });
}

WriteJob<IndexCounts> index_batch(std::vector<covers::CoverInfo> covers,
                                  std::vector<store::ScannedSong> songs) {
  return job<IndexCounts>([covers = std::move(covers), songs = std::move(songs)](
                              db::Connection& connection) -> LibraryResult<IndexCounts> {
    // Covers first, so that every song's cover hash has its row.
    for (const covers::CoverInfo& cover : covers) {
      TEMBRO_TRY_VOID(store::upsert_cover(connection, cover));
    }
    // The cache lives for this one job, so folder ids from a transaction that is rolled back
    // cannot reach a later batch.
    store::FolderIdCache folders;
    IndexCounts counts;
    for (const store::ScannedSong& song : songs) {
      TEMBRO_TRY(const store::UpsertedSong upserted, store::upsert_song(connection, song, folders));
      // Each song adds to exactly one counter: five songs of which two are inserted give inserted
      // 2 and updated 3.
      ++(upserted.inserted ? counts.inserted : counts.updated);
    }
    return counts;
  });
}

WriteJob<ScannedBatchOutcome>
apply_scanned_batch(std::vector<covers::CoverInfo> covers, std::vector<ScannedEntry> entries,
                    std::map<std::int64_t, std::filesystem::path> earlier_paths) {
  return job<ScannedBatchOutcome>(
      [covers = std::move(covers), entries = std::move(entries),
       earlier_paths = std::move(earlier_paths)](
          db::Connection& connection) -> LibraryResult<ScannedBatchOutcome> {
        for (const covers::CoverInfo& cover : covers) {
          TEMBRO_TRY_VOID(store::upsert_cover(connection, cover));
        }
        store::FolderIdCache folders;
        ScannedBatchOutcome outcome;
        for (const ScannedEntry& entry : entries) {
          bool relocated = false;
          // The existing row is moved before the upsert below, so the scanned data is written once
          // that row already stands at the new path.
          if (entry.relocate) {
            auto moved =
                store::move_song(connection, *entry.relocate, entry.song.path, std::nullopt);
            if (moved) {
              relocated = true;
            } else if (moved.error().kind() != store::StoreErrorKind::PathTaken) {
              return tl::unexpected(LibraryError(std::move(moved.error())));
            }
            // A path held by another present song: the file is written as a new song.
          }
          TEMBRO_TRY(const store::UpsertedSong upserted,
                     store::upsert_song(connection, entry.song, folders));
          // Updates are not counted. With one new file, one known file and one relocated song
          // whose upsert inserts nothing, inserted is 1 and moved has one element.
          if (upserted.inserted) ++outcome.inserted;
          if (relocated) {
            // The earlier path serves only the report. If the map lacks the id, the move is still
            // listed, with an empty path as its origin.
            const auto earlier = earlier_paths.find(*entry.relocate);
            outcome.moved.push_back(reconcile::SongMove{
                earlier == earlier_paths.end() ? std::filesystem::path() : earlier->second,
                entry.song.path, *entry.relocate});
          }
        }
        return outcome;
      });
}

// The event travels with the job instead of being sent from the closure, because the writer frame
// broadcasts it only after the commit. A failed delete therefore announces nothing.
WriteJob<void> delete_playlist(std::int64_t playlist_id) {
  return job<void>(
      [playlist_id](db::Connection& connection) -> LibraryResult<void> {
        TEMBRO_TRY_VOID(store::delete_playlist(connection, playlist_id));
        return {};
      },
      playlists_changed());
}

// The event follows every commit of this job; whether a row really changed is not checked here.
WriteJob<void> add_playlist_song(std::int64_t playlist_id, std::int64_t song_id) {
  return job<void>(
      [playlist_id, song_id](db::Connection& connection) -> LibraryResult<void> {
        TEMBRO_TRY_VOID(store::add_to_playlist(connection, playlist_id, song_id));
        return {};
      },
      playlists_changed());
}

// As with adding, the store call's success is all that counts: the answer does not say whether the
// song was in the playlist.
WriteJob<void> remove_playlist_song(std::int64_t playlist_id, std::int64_t song_id) {
  return job<void>(
      [playlist_id, song_id](db::Connection& connection) -> LibraryResult<void> {
        TEMBRO_TRY_VOID(store::remove_from_playlist(connection, playlist_id, song_id));
        return {};
      },
      playlists_changed());
}

} // namespace tembro_library::actor::jobs
