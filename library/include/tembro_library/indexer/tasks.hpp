// Indexing tasks: turning song files into song rows on threads of their own.
//
// Each task runs on a thread named "tembro-indexer" and answers its caller once through
// a one-shot reply, read through the task's handle; a reply that reports the sender gone
// means the thread could not start or the task ended by a fault. The handle owns the
// thread: dropping it asks the task to stop and waits for the thread to end. A task also
// stops when its library is closed. It checks between files and between chunks and then
// answers Closed, keeping what it wrote before.
//
// Every task holds the library's indexing lock for its whole run, sends its events while
// holding it and releases it just before it replies, so a caller that has the reply
// finds the lock free. Two tasks therefore run one after the other. The library
// controller's worker holds the same lock around adding a root.
//
// The tasks read and write only through the library's reader and writer threads, in
// chunks of 100 files, each chunk written in a transaction of its own: a failure keeps
// the chunks written before it. The files of one task are read by one pool of workers
// while the chunk before is being written.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <base/oneshot.hpp>
#include <base/thread.hpp>

#include <tembro_core/logging/log.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/indexer/index_batch.hpp>
#include <tembro_library/indexer/index_outcome.hpp>
#include <tembro_library/indexer/task.hpp>
#include <tembro_library/scan_error.hpp>

namespace tembro_library::indexer {

// Files per read and per write request.
inline constexpr std::size_t kChunkSize = 100;

using IndexResult = tl::expected<IndexOutcome, ScanError>;
using IndexReply = Task<IndexResult>;

// How a task's thread is started; tests replace it to make the start fail.
using ThreadStarter = tl::expected<std::thread, std::error_code> (*)(base::ThreadName,
                                                                     base::UniqueFunction<void()>);

// Starts job(library clone, reply sender) on a "tembro-indexer" thread and answers the
// task's handle at once. When the thread cannot be created the error is logged and the
// reply reports the sender gone.
template <class T, class Job>
Task<T> spawn_task(const actor::Library& library, Job job,
                   ThreadStarter start = base::spawn_thread);

// Reads the given files as songs, whatever their folder or extension, then prunes empty
// albums. Sends no event.
[[nodiscard]] IndexReply add_files(const actor::Library& library,
                                   std::vector<std::filesystem::path> files);
// Reads the songs whose tags were never read, 100 at a time by id, then prunes empty
// albums; sends Changed with the counts when it wrote anything.
[[nodiscard]] IndexReply start_backfill(const actor::Library& library);
// Reads every song again, missing ones included, then prunes empty albums; sends Changed
// with the counts after a success, or after a failure that wrote anything.
[[nodiscard]] IndexReply start_refresh(const actor::Library& library);

// The task bodies.
void add_files_job(actor::Library library, std::vector<std::filesystem::path> files,
                   base::oneshot::Sender<IndexResult> reply);
void backfill_job(actor::Library library, base::oneshot::Sender<IndexResult> reply);
void refresh_job(actor::Library library, base::oneshot::Sender<IndexResult> reply);

// Reads and writes files in chunks of 100, in order: adds each chunk's files to
// progress.done (and sends Progress when it has a phase), not-found and
// unreadable files to the outcome's lists and the written songs to its counts. Ends at
// the first failed write, leaving the earlier chunks written, or with Closed when the
// context's stop token asks. A chunk is read while the one before is written. Blocks
// until done.
[[nodiscard]] LibraryResult<void> run_steps(const actor::Library& library,
                                            const std::vector<std::filesystem::path>& files,
                                            CoverContext& context, Progress& progress,
                                            IndexOutcome& outcome);

// Deletes the albums without songs, in one writer request; blocks until it answers.
[[nodiscard]] LibraryResult<void> prune_empty_albums(const actor::Library& library);

// ---------------------------------------------------------------------------------------

template <class T, class Job>
Task<T> spawn_task(const actor::Library& library, Job job, ThreadStarter start) {
  auto [sender, receiver] = base::oneshot::channel<T>();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // A thread that cannot start destroys the body, and with it the reply sender.
  auto thread = start({"tembro-indexer", "tembro-indexer"},
                      [library = library, job = std::move(job), reply = std::move(sender),
                       flag = std::shared_ptr<const std::atomic<bool>>(cancelled)]() mutable {
                        detail::task_cancel_flag() = std::move(flag);
                        job(std::move(library), std::move(reply));
                        detail::task_cancel_flag().reset();
                      });
  if (!thread) {
    TEMBRO_LOG_ERROR("tembro_library::indexer", "could not start the indexer: {}",
                     thread.error().message());
    return Task<T>(std::move(receiver), std::move(cancelled), std::thread());
  }
  return Task<T>(std::move(receiver), std::move(cancelled), std::move(*thread));
}

} // namespace tembro_library::indexer
