#include <tembro_library/indexer/index_batch.hpp>

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include <base/thread.hpp>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/text/unicode.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <tembro_library/tags/reader.hpp>

namespace tembro_library::indexer {
namespace {

constexpr const char* kTarget = "tembro_library::indexer";

} // namespace

// ---------------------------------------------------------------------------------------
// Worker pool

WorkerPool::WorkerPool(std::size_t threads)
    : WorkerPool(threads, base::ThreadName{"tembro-index-worker", "tembro-idx-work"}) {}

WorkerPool::WorkerPool(std::size_t threads, base::ThreadName name, std::size_t bound)
    : bound_(bound) {
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  std::error_code failure;
  for (std::size_t i = 0; i < threads; ++i) {
    auto thread = base::spawn_thread(name, [this] { run(); });
    if (!thread) {
      failure = thread.error();
      break;
    }
    threads_.push_back(std::move(*thread));
  }
  // Fewer workers than asked still do the work; none cannot.
  if (threads_.empty()) throw std::system_error(failure, name.full);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    waiting_weight_ = 0;
  }
  wake_.notify_all();
  room_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void WorkerPool::submit(std::function<void()> job, std::size_t weight) {
  {
    std::unique_lock lock(mutex_);
    if (bound_ != 0) {
      room_.wait(lock,
                 [&] { return stopping_ || jobs_.empty() || waiting_weight_ + weight <= bound_; });
    }
    if (stopping_) return;
    jobs_.push_back(Job{std::move(job), weight});
    waiting_weight_ += weight;
  }
  wake_.notify_one();
}

void WorkerPool::run() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      waiting_weight_ -= job.weight;
    }
    if (bound_ != 0) room_.notify_all();
    job.run();
  }
}

// ---------------------------------------------------------------------------------------
// Cover context

CoverContext::CoverContext(std::filesystem::path covers_dir, std::unordered_set<std::string> known,
                           StopToken stop)
    : covers_dir_(std::move(covers_dir)), stop_(std::move(stop)), known_(std::move(known)) {}

// The readers go first, as they hand pictures to the cover workers; then the cover
// workers, which hand files to the writers; then the writers, which may still be
// storing into the maps.
CoverContext::~CoverContext() {
  pool_.reset();
  cover_pool_.reset();
  file_pool_.reset();
}

WorkerPool& CoverContext::pool() {
  if (!pool_) {
    pool_ = std::make_unique<WorkerPool>(reader_count(available_processors()));
  }
  return *pool_;
}

WorkerPool& CoverContext::cover_pool() {
  // Readers meet their first new picture at the same time.
  std::call_once(cover_pool_started_, [this] {
    cover_pool_ = std::make_unique<WorkerPool>(
        worker_count(std::numeric_limits<std::size_t>::max(), available_processors()),
        base::ThreadName{"tembro-cover-worker", "tembro-idx-cvr"}, kCoverQueueBytes);
  });
  return *cover_pool_;
}

WorkerPool& CoverContext::file_pool() {
  std::call_once(file_pool_started_, [this] {
    file_pool_ = std::make_unique<WorkerPool>(
        kCoverFileWriters, base::ThreadName{"tembro-cover-file", "tembro-idx-file"});
  });
  return *file_pool_;
}

std::string CoverContext::hash_of(const PictureBytes& bytes) {
  const bool kept = bytes->size() <= kRecentPictureBytes;
  std::promise<std::string> hashing;
  for (;;) {
    std::vector<Recent> candidates;
    std::uint64_t added = 0;
    {
      std::lock_guard lock(mutex_);
      added = recent_added_;
      for (const Recent& recent : recent_) {
        if (recent.bytes->size() == bytes->size()) candidates.push_back(recent);
      }
    }
    // Compared with no lock held; the bytes are shared and never change.
    for (const Recent& candidate : candidates) {
      if (std::equal(bytes->begin(), bytes->end(), candidate.bytes->begin()))
        return candidate.hash.get();
    }
    if (!kept) break;
    std::lock_guard lock(mutex_);
    // A picture put in meanwhile may be this one: compare again.
    if (recent_added_ != added) continue;
    ++recent_added_;
    recent_bytes_ += bytes->size();
    recent_.push_front(Recent{bytes, hashing.get_future().share()});
    while (recent_.size() > kRecentPictures || recent_bytes_ > kRecentPictureBytes) {
      recent_bytes_ -= recent_.back().bytes->size();
      recent_.pop_back();
    }
    break;
  }
  std::string hash;
  try {
    hash = covers::content_hash(*bytes);
  } catch (...) {
    // The readers waiting for it fail as this one does.
    if (kept) hashing.set_exception(std::current_exception());
    throw;
  }
  hashed_.fetch_add(1);
  if (kept) hashing.set_value(hash);
  return hash;
}

CoverContext::Claim CoverContext::claim(const std::filesystem::path& path, tags::Cover cover) {
  // The bytes move, uncopied, to where they are compared and stored.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(cover.data));
  // Hashing needs no lock; workers do it side by side.
  std::string hash = hash_of(bytes);
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    if (failed_.contains(hash)) return {};
    if (const auto found = storing_.find(hash); found != storing_.end()) {
      return Claim{std::move(hash), found->second.done};
    }
    known = known_.contains(hash);
  }
  // Known to the database: a look at the folder settles it.
  if (known && covers::cover_files_exist(covers_dir_, hash)) return Claim{std::move(hash), {}};
  std::promise<bool> done;
  std::shared_future<bool> stored = done.get_future().share();
  {
    std::lock_guard lock(mutex_);
    if (failed_.contains(hash)) return {};
    const auto [found, inserted] = storing_.try_emplace(hash, Storing{stored, std::nullopt});
    // Another worker began storing it meanwhile.
    if (!inserted) return Claim{std::move(hash), found->second.done};
  }
  // Stored by a cover worker with no lock held, while this reader goes on; the songs
  // that carry the picture wait in resolve(). The job is copyable for std::function, so
  // its move-only parts sit behind a shared pointer.
  const std::size_t weight = std::max<std::size_t>(bytes->size(), 1);
  auto job = std::make_shared<StoreJob>(StoreJob{path, std::move(bytes), hash, std::move(done)});
  cover_pool().submit(
      [this, job] {
        // A fault reaches the songs waiting for the picture, and through them the task.
        try {
          store(job);
        } catch (...) {
          try {
            job->done.set_exception(std::current_exception());
          } catch (...) {
            // Its value was set before the fault.
          }
        }
      },
      weight);
  return Claim{std::move(hash), std::move(stored)};
}

void CoverContext::store(const std::shared_ptr<StoreJob>& job) {
  // Each worker keeps its buffers from one picture to the next.
  thread_local covers::CoverScratch scratch;
  auto prepared = covers::prepare(covers_dir_, *job->bytes, &job->hash, scratch);
  if (!prepared) {
    settle(*job, tl::unexpected(prepared.error().message()));
    return;
  }
  // The picture's bytes are not needed any more.
  job->bytes.reset();
  if (prepared->files.files.empty()) {
    settle(*job, std::move(prepared->info));
    return;
  }
  auto placing = std::make_shared<covers::PreparedCover>(std::move(*prepared));
  file_pool().submit([this, job, placing] {
    try {
      auto placed = covers::place(placing->files);
      if (!placed) {
        settle(*job, tl::unexpected(placed.error().message()));
      } else {
        settle(*job, std::move(placing->info));
      }
    } catch (...) {
      try {
        job->done.set_exception(std::current_exception());
      } catch (...) {
        // Its value was set before the fault.
      }
    }
  });
}

void CoverContext::settle(StoreJob& job, tl::expected<covers::CoverInfo, std::string> stored) {
  if (!stored) {
    TEMBRO_LOG_WARN(kTarget, "cover of {} skipped: {}", job.path.string(), stored.error());
  }
  {
    std::lock_guard lock(mutex_);
    if (stored) {
      known_.insert(job.hash);
      storing_.at(job.hash).info = std::move(*stored);
    } else {
      failed_.insert(job.hash);
    }
  }
  job.done.set_value(stored.has_value());
}

CoverContext::Settled CoverContext::resolve(Claim claim) {
  if (!claim.stored.valid()) return Settled{std::move(claim.hash), std::nullopt};
  if (!claim.stored.get()) return {};
  std::lock_guard lock(mutex_);
  std::optional<covers::CoverInfo>& info = storing_.at(*claim.hash).info;
  Settled settled{std::move(claim.hash), std::move(info)};
  info.reset();
  return settled;
}

std::unordered_set<std::string> CoverContext::known() const {
  std::lock_guard lock(mutex_);
  return known_;
}

std::unordered_set<std::string> CoverContext::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

LibraryResult<std::unique_ptr<CoverContext>> load_cover_context(const actor::Library& library,
                                                                std::filesystem::path covers_dir) {
  auto known = library.cover_hashes_blocking();
  if (!known) return tl::unexpected(std::move(known.error()));
  return std::make_unique<CoverContext>(std::move(covers_dir), std::move(*known),
                                        current_stop(library));
}

LibraryResult<std::filesystem::path> covers_folder() {
  auto folder = tembro_core::paths::covers_dir();
  if (!folder) return tl::unexpected(LibraryError::other(folder.error().message()));
  return std::move(*folder);
}

LibraryResult<std::unique_ptr<CoverContext>> load_cover_context(const actor::Library& library) {
  auto folder = covers_folder();
  if (!folder) return tl::unexpected(std::move(folder.error()));
  return load_cover_context(library, std::move(*folder));
}

// ---------------------------------------------------------------------------------------
// Reading a chunk

std::size_t available_processors() {
  // hardware_concurrency() counts the machine's processors, also those an affinity mask
  // or a container keeps this process off.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t worker_count(std::size_t files, std::size_t processors) {
  return std::min(std::max<std::size_t>(processors, 1), files);
}

std::size_t reader_count(std::size_t processors) {
  // A reader spends a cold scan waiting on the disk and uses no core meanwhile; more
  // readers than cores keep several reads in flight, which a disk serves side by side.
  // Warm, the extra readers only take turns on the cores.
  const std::size_t cores = std::max<std::size_t>(processors, 1);
  return std::max(cores, std::min(cores * kReadersPerProcessor, kMostReaders));
}

namespace {

struct Slot {
  FileResult result;
  CoverContext::Claim cover;
};

} // namespace

struct PendingChunk::State {
  std::vector<std::filesystem::path> files;
  std::vector<Slot> slots;
  std::mutex mutex;
  std::condition_variable done;
  std::size_t remaining = 0;
  std::exception_ptr fault;
};

namespace {

Slot read_file(const std::filesystem::path& path, CoverContext& context) {
  tags::TagResult<tags::TagRecord> read = tags::read_tags(path);
  if (!read) {
    if (read.error().kind() == tags::TagErrorKind::NotFound) return Slot{NotFound{}, {}};
    TEMBRO_LOG_WARN(kTarget, "could not read {}: {}", path.string(), read.error().message());
    return Slot{Unreadable{}, {}};
  }
  std::optional<tags::Cover> cover = std::move(read->cover);
  read->cover.reset();
  Slot slot{NotFound{}, {}};
  if (cover) slot.cover = context.claim(path, std::move(*cover));
  // The hash is filled in once the claim is resolved.
  slot.result = ReadSong{scanned_song(path, *read, std::nullopt), std::nullopt};
  return slot;
}

} // namespace

PendingChunk start_chunk(std::vector<std::filesystem::path> files, CoverContext& context) {
  auto state = std::make_shared<PendingChunk::State>();
  state->files = std::move(files);
  state->slots.resize(state->files.size(), Slot{NotFound{}, {}});
  state->remaining = state->files.size();
  WorkerPool& pool = context.pool();
  for (std::size_t i = 0; i < state->files.size(); ++i) {
    // A fault is carried out of the worker and rethrown by take(), where the task ends.
    pool.submit([state, i, &context] {
      std::exception_ptr fault;
      try {
        state->slots[i] = read_file(state->files[i], context);
      } catch (...) {
        fault = std::current_exception();
      }
      std::lock_guard lock(state->mutex);
      if (fault && !state->fault) state->fault = fault;
      if (--state->remaining == 0) state->done.notify_all();
    });
  }
  return PendingChunk(std::move(state), context);
}

std::vector<FileResult> PendingChunk::take() {
  {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [&] { return state_->remaining == 0; });
    if (state_->fault) std::rethrow_exception(state_->fault);
  }
  std::vector<FileResult> ordered;
  ordered.reserve(state_->slots.size());
  for (Slot& slot : state_->slots) {
    if (auto* read = std::get_if<ReadSong>(&slot.result)) {
      if (slot.cover.hash) {
        CoverContext::Settled settled = context_->resolve(std::move(slot.cover));
        read->song.cover_hash = std::move(settled.hash);
        read->cover = std::move(settled.info);
      }
    }
    ordered.push_back(std::move(slot.result));
  }
  return ordered;
}

ChunkReader::ChunkReader(const std::vector<std::filesystem::path>& files, std::size_t chunk_size,
                         CoverContext& context)
    : files_(files), chunk_size_(std::max<std::size_t>(chunk_size, 1)), context_(context),
      ahead_(files.empty() ? 0 : std::max<std::size_t>(2, 2 * context.pool().size())) {
  top_up();
}

void ChunkReader::top_up() {
  while (reading_.size() < ahead_ && next_ < files_.size()) {
    const std::size_t end = std::min(files_.size(), next_ + chunk_size_);
    std::vector<std::filesystem::path> chunk(files_.begin() + static_cast<std::ptrdiff_t>(next_),
                                             files_.begin() + static_cast<std::ptrdiff_t>(end));
    next_ = end;
    PendingChunk pending = start_chunk(chunk, context_);
    reading_.emplace_back(std::move(chunk), std::move(pending));
  }
}

std::optional<ChunkReader::Chunk> ChunkReader::next() {
  if (reading_.empty()) return std::nullopt;
  auto [files, pending] = std::move(reading_.front());
  reading_.pop_front();
  std::vector<FileResult> results = pending.take();
  // The freed place goes to the next chunk before this one is handed on.
  top_up();
  return Chunk{std::move(files), std::move(results)};
}

std::vector<FileResult> read_chunk(const std::vector<std::filesystem::path>& files,
                                   CoverContext& context) {
  if (files.empty()) return {};
  return start_chunk(files, context).take();
}

// ---------------------------------------------------------------------------------------
// Song rows

ScannedSong scanned_song(const std::filesystem::path& path, const tags::TagRecord& record,
                         std::optional<std::string> cover_hash) {
  ScannedSong song;
  song.path = path;
  song.title = record.title;
  song.artist = record.artist;
  song.album = record.album;
  song.album_artist = record.album_artist;
  song.lyrics = record.lyrics;
  song.timeline = record.timeline;
  song.cover_hash = std::move(cover_hash);
  song.track_no = parse_number(record.track_no);
  song.disc_no = parse_number(record.disc_no);
  song.duration = static_cast<double>(record.duration) / 1000.0;
  song.modified = record.file_mtime;
  song.size = record.file_size;
  return song;
}

std::optional<std::uint32_t> parse_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view part = *text;
  part = part.substr(0, part.find('/'));
  part = tembro_core::text::trim(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (const char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc() || end != part.data() + part.size() || value == 0) return std::nullopt;
  return value;
}

} // namespace tembro_library::indexer
