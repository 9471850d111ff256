/*
 * Runs three indexing jobs: reading given files, filling in untagged rows and rereading the files
 * of all rows. A job with work to do loads a cover context under the indexing lock and hands its
 * paths to run_steps, which reads them in chunks, sends the songs to the library in batches and
 * adds the replied counts to an IndexOutcome. Reading and writing overlap by one chunk, so at most
 * one batch is waiting for its reply. Albums left empty are pruned after a complete run, and the
 * result travels back through a oneshot sender.
 */
#include <tembro_library/indexer/tasks.hpp>

#include <algorithm>
#include <deque>
#include <mutex>

#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/fs/normal_path.hpp>

namespace tembro_library::indexer {
namespace {

using actor::LibraryEvent;

// Sends totals only: the summary's first member stays empty, so the event doesn't say which songs
// changed.
void send_counts(const actor::Library& library, const IndexOutcome& outcome) {
  library.subscribers()->broadcast(LibraryEvent{
      LibraryEvent::Changed{actor::ChangeSummary{{}, outcome.added, outcome.updated}}});
}

ScanError scan_error(LibraryError error) {
  return ScanError(std::move(error));
}

} // namespace

// Hands out a reference to the calling thread's own slot, so a flag can be installed through it.
// The slot starts out null on each thread.
std::shared_ptr<const std::atomic<bool>>& detail::task_cancel_flag() {
  thread_local std::shared_ptr<const std::atomic<bool>> flag;
  return flag;
}

// Reads the slot of the calling thread, so the token must be made on the thread that runs the
// task; elsewhere it would pick up another flag or null.
StopToken current_stop(const actor::Library& library) {
  return StopToken(library, detail::task_cancel_flag());
}

namespace {

// One chunk's songs and covers for the writer, its missing and unreadable files taken
// into the outcome.
struct ChunkWrite {
  std::vector<ScannedSong> songs;
  std::vector<covers::CoverInfo> covers;
  // Size of the whole chunk, missing and unreadable files included, so that progress can still add
  // up to the total.
  std::size_t files = 0;
};

// Results are matched to paths by index, so results must be in chunk order and no longer than the
// chunk.
ChunkWrite sort_results(const std::vector<std::filesystem::path>& chunk,
                        std::vector<FileResult> results, IndexOutcome& outcome) {
  ChunkWrite write;
  write.files = chunk.size();
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (std::holds_alternative<NotFound>(results[i])) {
      outcome.missing.push_back(chunk[i]);
    } else if (std::holds_alternative<Unreadable>(results[i])) {
      outcome.unreadable.push_back(chunk[i]);
    } else {
      ReadSong& read = std::get<ReadSong>(results[i]);
      write.songs.push_back(std::move(read.song));
      // Only songs with a cover add an entry, so covers and songs don't line up by index.
      if (read.cover) write.covers.push_back(std::move(*read.cover));
    }
  }
  return write;
}

} // namespace

// With chunks A, B and C: A is read and sent, B is read while A is being written, then A's reply
// is awaited, A's progress reported and B sent. The outcome is filled in place, so after an error
// it still holds the counts of the batches that were confirmed.
LibraryResult<void> run_steps(const actor::Library& library,
                              const std::vector<std::filesystem::path>& files,
                              CoverContext& context, Progress& progress, IndexOutcome& outcome) {
  // The written chunk's reply and size, answered while the next one is read.
  std::optional<actor::Reply<actor::IndexCounts>> writing;
  std::size_t writing_files = 0;
  const auto finish_write = [&]() -> LibraryResult<void> {
    // Nothing is in flight on the first turn, or when the chunk before held no songs; both count
    // as success.
    if (!writing) return {};
    if (writing_files != 0) {
      auto counts = actor::reply_blocking(std::move(*writing));
      // Moving from the reply leaves the optional engaged, so without this reset the next call
      // would wait on a used-up reply.
      writing.reset();
      if (!counts) return tl::unexpected(std::move(counts.error()));
      outcome.added += counts->inserted;
      outcome.updated += counts->updated;
    }
    writing.reset();
    return {};
  };
  const auto report = [&](std::size_t done) {
    progress.done += done;
    // Without a phase the count still advances, but no event goes out.
    if (progress.phase) {
      library.subscribers()->broadcast(
          LibraryEvent{LibraryEvent::Progress{progress.done, progress.total, *progress.phase}});
    }
  };

  // Size of the last chunk read, held back until its write is confirmed. It is set for a chunk
  // without songs too, so skipped files also count as done.
  std::optional<std::size_t> unreported;
  if (context.stop_requested()) return tl::unexpected(LibraryError::closed());
  ChunkReader reader(files, kChunkSize, context);
  while (true) {
    // A stop still waits for the batch in flight, so its counts reach the outcome before the
    // caller looks at it. That batch's own error is dropped, as the run ends with closed either
    // way.
    if (context.stop_requested()) {
      (void)finish_write();
      return tl::unexpected(LibraryError::closed());
    }
    std::optional<ChunkReader::Chunk> chunk = reader.next();
    if (!chunk) break;
    ChunkWrite write = sort_results(chunk->files, std::move(chunk->results), outcome);
    // The chunk before is written by now, or failed: its progress goes out first.
    if (auto written = finish_write(); !written) return written;
    if (unreported) report(*unreported);
    unreported = write.files;
    if (!write.songs.empty()) {
      writing =
          library.send(actor::jobs::index_batch(std::move(write.covers), std::move(write.songs)));
      writing_files = write.files;
    }
  }
  // The last chunk has no later turn to settle it, so its reply and progress are handled here.
  if (auto written = finish_write(); !written) return written;
  if (unreported) report(*unreported);
  return {};
}

LibraryResult<void> prune_empty_albums(const actor::Library& library) {
  auto pruned = actor::reply_blocking(library.send(actor::jobs::prune_albums()));
  if (!pruned) return tl::unexpected(std::move(pruned.error()));
  return {};
}

// ---------------------------------------------------------------------------------------
// Tasks

IndexReply add_files(const actor::Library& library, std::vector<std::filesystem::path> files) {
  // Opened files are keyed in one spelling.
  for (std::filesystem::path& file : files)
    file = fs::normal_path(file);
  // The lambda is mutable so that the captured paths can be moved on into the job instead of
  // copied.
  return spawn_task<IndexResult>(
      library, [files = std::move(files)](actor::Library clone,
                                          base::oneshot::Sender<IndexResult> reply) mutable {
        add_files_job(std::move(clone), std::move(files), std::move(reply));
      });
}

IndexReply start_backfill(const actor::Library& library) {
  return spawn_task<IndexResult>(library, &backfill_job);
}

IndexReply start_refresh(const actor::Library& library) {
  return spawn_task<IndexResult>(library, &refresh_job);
}

void add_files_job(actor::Library library, std::vector<std::filesystem::path> files,
                   base::oneshot::Sender<IndexResult> reply) {
  IndexResult result = [&]() -> IndexResult {
    const actor::IndexingLock lock = library.lock_indexing_blocking();
    auto context = load_cover_context(library);
    if (!context) return tl::unexpected(scan_error(std::move(context.error())));
    // With no phase set, run_steps broadcasts no progress for this job; its counts are returned in
    // the reply alone.
    Progress progress{0, 0, std::nullopt};
    IndexOutcome outcome;
    if (auto ran = run_steps(library, files, **context, progress, outcome); !ran) {
      return tl::unexpected(scan_error(std::move(ran.error())));
    }
    if (auto pruned = prune_empty_albums(library); !pruned) {
      return tl::unexpected(scan_error(std::move(pruned.error())));
    }
    return outcome;
  }();
  // The lock is released above: a caller holding the reply finds it free.
  reply.send(std::move(result));
}

void backfill_job(actor::Library library, base::oneshot::Sender<IndexResult> reply) {
  IndexResult result = [&]() -> IndexResult {
    const actor::IndexingLock lock = library.lock_indexing_blocking();
    auto count = actor::reply_blocking(library.untagged_count());
    if (!count) return tl::unexpected(scan_error(std::move(count.error())));
    // With nothing untagged the job ends early: no cover context is loaded, nothing is pruned and
    // no event is sent.
    if (*count == 0) return IndexOutcome{};
    auto context = load_cover_context(library);
    if (!context) return tl::unexpected(scan_error(std::move(context.error())));

    // The total is taken once; the pages are not counted again while they are read.
    Progress progress{0, static_cast<std::uint64_t>(*count), ProgressPhase::Backfill};
    IndexOutcome outcome;
    // Cursor for the paging. Taking the id of a page's last row as the next start relies on pages
    // being ordered by rising id.
    std::int64_t last_id = 0;
    // The paging runs in its own lambda so that an early return lands in paged, and the counts
    // below can still be sent before the error is passed on.
    LibraryResult<void> paged = [&]() -> LibraryResult<void> {
      while (true) {
        if ((**context).stop_requested()) return tl::unexpected(LibraryError::closed());
        auto page = actor::reply_blocking(library.untagged_page(last_id));
        if (!page) return tl::unexpected(std::move(page.error()));
        // An empty page is the normal end of the loop; the result of pruning then becomes the
        // result of the whole paging.
        if (page->empty()) return prune_empty_albums(library);
        // A file that stays unreadable keeps its row untagged; the cursor moves past it,
        // so this run does not try it again.
        last_id = page->back().id;
        std::vector<std::filesystem::path> files;
        files.reserve(page->size());
        for (actor::UntaggedSong& song : *page)
          files.push_back(std::move(song.file_path));
        if (auto ran = run_steps(library, files, **context, progress, outcome); !ran) return ran;
      }
    }();
    // Comes before the error check because batches confirmed before a stop or failure are already
    // in the library, and subscribers need to hear of them.
    if (outcome.added + outcome.updated != 0) send_counts(library, outcome);
    if (!paged) return tl::unexpected(scan_error(std::move(paged.error())));
    return outcome;
  }();
  reply.send(std::move(result));
}

void refresh_job(actor::Library library, base::oneshot::Sender<IndexResult> reply) {
  IndexResult result = [&]() -> IndexResult {
    const actor::IndexingLock lock = library.lock_indexing_blocking();
    auto rows = actor::reply_blocking(library.song_files());
    if (!rows) return tl::unexpected(scan_error(std::move(rows.error())));
    // Every row, unchanged files and missing songs too: a refresh reads them all again.
    std::vector<std::filesystem::path> files;
    files.reserve(rows->size());
    for (store::SongFile& row : *rows)
      files.push_back(std::move(row.file_path));
    auto context = load_cover_context(library);
    if (!context) return tl::unexpected(scan_error(std::move(context.error())));

    Progress progress{0, files.size(), ProgressPhase::Refresh};
    IndexOutcome outcome;
    LibraryResult<void> ran = run_steps(library, files, **context, progress, outcome);
    // Pruning waits for a complete run; after a failed one, ran keeps its first error.
    if (ran) ran = prune_empty_albums(library);
    // A complete refresh is announced even with zero added and zero updated, unlike a backfill. A
    // failed one is announced only if some batch was confirmed.
    if (ran || outcome.added + outcome.updated != 0) send_counts(library, outcome);
    if (!ran) return tl::unexpected(scan_error(std::move(ran.error())));
    return outcome;
  }();
  reply.send(std::move(result));
}

} // namespace tembro_library::indexer
