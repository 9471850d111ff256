// Reading one chunk of song files into song rows, with their embedded covers.
//
// read_chunk spreads the files over the task's pool of workers, one per processor; each
// reads a file's tags and turns the file into a ScannedSong for the writer. A picture new
// to the task goes to the task's cover workers, which store it in the cover cache at most
// once per indexing task while the readers go on with the next files. The results come
// back in file order, their covers settled, whatever the threads' timing.
//
// Workers that cannot be started, or a file whose reading ends by a fault (an
// exception), make read_chunk rethrow it: such a fault ends the whole indexing task. The tag reader
// and the cover store turn their own faults into errors, so this is rare.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <base/thread.hpp>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/indexer/task.hpp>
#include <tembro_library/store/upsert.hpp>
#include <tembro_library/tags/tag_record.hpp>

namespace tembro_library::indexer {

// A file's tags and facts as the library's writer stores them.
using ScannedSong = store::ScannedSong;

// A pool of worker threads that run jobs in the order they were handed over. Destroying
// it drops the jobs not yet started and joins the workers.
class WorkerPool {
 public:
  // Starts threads workers (at least one), "tembro-index-worker" unless named otherwise.
  // With a bound above 0, submit waits while the jobs waiting to start weigh that much
  // together. Throws std::system_error when not even one thread can be created.
  explicit WorkerPool(std::size_t threads);
  WorkerPool(std::size_t threads, base::ThreadName name, std::size_t bound = 0);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // A job is let in when it fits under the bound or nothing waits before it, so one heavy
  // job cannot wait for ever. One handed over while the pool is being destroyed is dropped.
  void submit(std::function<void()> job, std::size_t weight = 1);
  std::size_t size() const { return threads_.size(); }

 private:
  void run();

  struct Job {
    std::function<void()> run;
    std::size_t weight = 1;
  };
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::deque<Job> jobs_;
  std::size_t waiting_weight_ = 0;
  std::size_t bound_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Shared by the workers of one indexing task: the covers folder, the hashes the task
// knows, the pictures being stored, the task's stop token and its pool of workers.
class CoverContext {
 public:
  CoverContext(std::filesystem::path covers_dir, std::unordered_set<std::string> known,
               StopToken stop = StopToken());
  CoverContext(const CoverContext&) = delete;
  CoverContext& operator=(const CoverContext&) = delete;
  ~CoverContext();

  const std::filesystem::path& covers_dir() const { return covers_dir_; }
  const StopToken& stop() const { return stop_; }
  bool stop_requested() const { return stop_.stop_requested(); }

  // A picture's fate for one song: its hash at once, or a store under way whose outcome
  // resolve() waits for.
  struct Claim {
    std::optional<std::string> hash;
    std::shared_future<bool> stored; // valid while the store is under way
  };
  // Within one task a picture is stored at most once however many songs carry it, by
  // a cover worker and with no lock held; one that failed is not tried again, and one
  // the database knows is not stored again while both its cache files exist. Returns
  // once the picture is hashed and, when it is new, handed to the cover workers.
  [[nodiscard]] Claim claim(const std::filesystem::path& path, tags::Cover cover);
  // The hash to give the song, and the covers row when this song is the first to ask
  // for a picture this task stored. Waits while the store is under way.
  struct Settled {
    std::optional<std::string> hash;
    std::optional<covers::CoverInfo> info;
  };
  [[nodiscard]] Settled resolve(Claim claim);

  // The workers that read files, started on first use: reader_count() of the processors
  // this process may run on.
  WorkerPool& pool();
  // The workers that store new pictures, started when the first one is met, one per
  // processor. The pictures waiting for them are bounded (kCoverQueueBytes); a reader
  // that meets a new picture when the queue is full waits for room.
  WorkerPool& cover_pool();
  // The threads that put a stored picture's files in place (kCoverFileWriters): each
  // file and the folder wait for the disk, while the cover workers go on computing the
  // next pictures.
  WorkerPool& file_pool();

  // Copies for tests and for the task's end.
  std::unordered_set<std::string> known() const;
  std::unordered_set<std::string> failed() const;
  // The pictures whose hash was computed, for tests: one met again among the last few
  // distinct ones is found by comparing its bytes instead.
  std::size_t hashed() const { return hashed_.load(); }

 private:
  struct Storing {
    std::shared_future<bool> done;
    std::optional<covers::CoverInfo> info; // set before done, taken by the first resolve
  };
  using PictureBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  // The last distinct pictures met, newest first, with their hashes: the songs of an
  // album come one after another and carry one picture, and comparing its bytes costs a
  // small part of hashing them.
  // A picture goes in before it is hashed, so that the readers that meet it meanwhile
  // (the songs of one album are read side by side) wait for its hash instead of
  // computing it again.
  struct Recent {
    PictureBytes bytes;
    std::shared_future<std::string> hash;
  };
  // The picture's hash: a recent picture's of the same bytes, or computed here.
  std::string hash_of(const PictureBytes& bytes);
  // A new picture on its way through the cover workers and the file writers; the songs
  // that carry it wait on done.
  struct StoreJob {
    std::filesystem::path path;
    PictureBytes bytes;
    std::string hash;
    std::promise<bool> done;
  };
  void store(const std::shared_ptr<StoreJob>& job);
  // Records the outcome (a failure as its message) and wakes the songs waiting.
  void settle(StoreJob& job, tl::expected<covers::CoverInfo, std::string> stored);

  std::filesystem::path covers_dir_;
  StopToken stop_;
  mutable std::mutex mutex_;
  std::unordered_set<std::string> known_;            // has a covers row, or was stored by this task
  std::unordered_set<std::string> failed_;           // failed to store during this task
  std::unordered_map<std::string, Storing> storing_; // stored (or storing) by this task
  std::deque<Recent> recent_;
  std::size_t recent_bytes_ = 0;
  std::uint64_t recent_added_ = 0; // pictures put into recent_ so far
  std::atomic<std::size_t> hashed_{0};
  std::unique_ptr<WorkerPool> pool_;
  std::once_flag cover_pool_started_;
  std::unique_ptr<WorkerPool> cover_pool_;
  std::once_flag file_pool_started_;
  std::unique_ptr<WorkerPool> file_pool_;
};

// Threads that write the cache files of stored pictures.
inline constexpr std::size_t kCoverFileWriters = 2;
// The encoded bytes of the new pictures that may wait for the cover workers at a time.
inline constexpr std::size_t kCoverQueueBytes = 32 * 1024 * 1024;
// The distinct pictures a task keeps to compare with the next ones, and their bytes
// together at most.
inline constexpr std::size_t kRecentPictures = 4;
inline constexpr std::size_t kRecentPictureBytes = 16 * 1024 * 1024;

// The folder of the cover cache: "covers" in the cache folder, where the library's
// start-up also puts its cover sink. Fails (Other) when the system reports no cache folder.
[[nodiscard]] LibraryResult<std::filesystem::path> covers_folder();

// Reads the hashes of the covers table and starts a task's context over covers_dir, or
// over covers_folder().
[[nodiscard]] LibraryResult<std::unique_ptr<CoverContext>>
load_cover_context(const actor::Library& library, std::filesystem::path covers_dir);
[[nodiscard]] LibraryResult<std::unique_ptr<CoverContext>>
load_cover_context(const actor::Library& library);

// The result of one file.
struct NotFound {
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
struct Unreadable {
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};
struct ReadSong {
  ScannedSong song;
  // Present only when this task stored the file's picture.
  std::optional<covers::CoverInfo> cover;
};
using FileResult = std::variant<NotFound, Unreadable, ReadSong>;

// The processors this process may run on (its affinity mask, as nproc reports them),
// at least 1.
[[nodiscard]] std::size_t available_processors();
// Workers: the processors given (at least 1), or the files when fewer.
[[nodiscard]] std::size_t worker_count(std::size_t files, std::size_t processors);
// Tag readers for the processors given: kReadersPerProcessor for each, at most
// kMostReaders, and never fewer than one per processor. Reading waits on the disk while
// the files are not in the page cache, so the readers outnumber the cores; the cover
// workers, whose work is all computing, stay at one per processor.
inline constexpr std::size_t kReadersPerProcessor = 4;
inline constexpr std::size_t kMostReaders = 32;
[[nodiscard]] std::size_t reader_count(std::size_t processors);

// A chunk handed to the context's workers; take() waits for its results.
class PendingChunk {
 public:
  struct State;
  PendingChunk(std::shared_ptr<State> state, CoverContext& context)
      : state_(std::move(state)), context_(&context) {}
  // One result per file, in the order of the files, the covers settled in that order.
  // Rethrows a worker's fault. Call once.
  [[nodiscard]] std::vector<FileResult> take();

 private:
  std::shared_ptr<State> state_;
  CoverContext* context_;
};

// Hands the files to the context's workers and returns at once.
[[nodiscard]] PendingChunk start_chunk(std::vector<std::filesystem::path> files,
                                       CoverContext& context);

// Reads a list of files chunk after chunk, keeping two chunks per reading worker with the
// workers, so that a chunk waiting for its new covers holds back neither the readers nor
// the cover workers. A chunk waiting in memory is its song rows only.
class ChunkReader {
 public:
  // The files and the context must outlive the reader.
  ChunkReader(const std::vector<std::filesystem::path>& files, std::size_t chunk_size,
              CoverContext& context);

  struct Chunk {
    std::vector<std::filesystem::path> files;
    std::vector<FileResult> results; // one per file, in their order
  };
  // The next chunk, read; nullopt after the last. Rethrows a worker's fault.
  [[nodiscard]] std::optional<Chunk> next();

 private:
  void top_up();

  const std::vector<std::filesystem::path>& files_;
  std::size_t chunk_size_;
  CoverContext& context_;
  std::size_t ahead_;
  std::size_t next_ = 0;
  std::deque<std::pair<std::vector<std::filesystem::path>, PendingChunk>> reading_;
};

// One result per file, in the order of files. Blocks until every file was read.
[[nodiscard]] std::vector<FileResult> read_chunk(const std::vector<std::filesystem::path>& files,
                                                 CoverContext& context);

// The song row of a tag record whose cover has been taken out.
[[nodiscard]] ScannedSong scanned_song(const std::filesystem::path& path,
                                       const tags::TagRecord& record,
                                       std::optional<std::string> cover_hash);

// A track or disc number: the part before the first "/", trimmed, as a decimal number
// from 1 to 4294967295 with an optional "+"; nullopt for anything else.
[[nodiscard]] std::optional<std::uint32_t> parse_number(const std::optional<std::string>& text);

} // namespace tembro_library::indexer
