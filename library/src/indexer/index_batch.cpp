#include <tembro_library/indexer/index_batch.hpp>

#include <algorithm>
#include <charconv>
#include <exception>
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
constexpr std::size_t kMaxWorkers = 4;

} // namespace

// ---------------------------------------------------------------------------------------
// Cover context

CoverContext::Settled CoverContext::settle(const std::filesystem::path& path,
                                           const tags::Cover& cover) {
  // Hashing is the costly part that needs no lock; workers do it side by side.
  std::string hash = covers::content_hash(cover.data);
  std::lock_guard lock(mutex_);
  if (failed_.contains(hash)) return {};
  if (known_.contains(hash) && covers::cover_files_exist(covers_dir_, hash)) {
    return Settled{std::move(hash), std::nullopt};
  }
  // Stored under the lock, so that two songs with one new picture never store it twice.
  auto stored = covers::store(covers_dir_, cover.data);
  if (!stored) {
    TEMBRO_LOG_WARN(kTarget, "cover of {} skipped: {}", path.string(), stored.error().message());
    failed_.insert(std::move(hash));
    return {};
  }
  known_.insert(hash);
  std::string stored_hash = stored->hash;
  return Settled{std::move(stored_hash), std::move(*stored)};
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
  return std::make_unique<CoverContext>(std::move(covers_dir), std::move(*known));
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

std::size_t worker_count(std::size_t files, std::size_t processors) {
  return std::min({std::max<std::size_t>(processors, 1), files, kMaxWorkers});
}

std::vector<std::pair<std::size_t, FileResult>>
index_batch(std::atomic<std::size_t>& next, const std::vector<std::filesystem::path>& files,
            CoverContext& context) {
  std::vector<std::pair<std::size_t, FileResult>> results;
  while (true) {
    const std::size_t position = next.fetch_add(1);
    if (position >= files.size()) return results;
    const std::filesystem::path& path = files[position];
    tags::TagResult<tags::TagRecord> read = tags::read_tags(path);
    if (!read) {
      if (read.error().kind() == tags::TagErrorKind::NotFound) {
        results.emplace_back(position, NotFound{});
      } else {
        TEMBRO_LOG_WARN(kTarget, "could not read {}: {}", path.string(), read.error().message());
        results.emplace_back(position, Unreadable{});
      }
      continue;
    }
    std::optional<tags::Cover> cover = std::move(read->cover);
    read->cover.reset();
    CoverContext::Settled settled;
    if (cover) settled = context.settle(path, *cover);
    results.emplace_back(position, ReadSong{scanned_song(path, *read, std::move(settled.hash)),
                                            std::move(settled.info)});
  }
}

std::vector<FileResult> read_chunk(const std::vector<std::filesystem::path>& files,
                                   CoverContext& context) {
  const std::size_t workers = worker_count(files.size(), std::thread::hardware_concurrency());
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::pair<std::size_t, FileResult>>> parts(workers);
  std::vector<std::exception_ptr> faults(workers);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  std::exception_ptr start_failure;
  for (std::size_t i = 0; i < workers; ++i) {
    // A fault is carried out of the worker and rethrown here, where the task ends by it.
    auto thread = base::spawn_thread({"tembro-index-worker", "tembro-idx-work"}, [&, i] {
      try {
        parts[i] = index_batch(next, files, context);
      } catch (...) {
        faults[i] = std::current_exception();
      }
    });
    if (!thread) {
      start_failure = std::make_exception_ptr(std::system_error(thread.error(), "index worker"));
      break;
    }
    threads.push_back(std::move(*thread));
  }
  for (std::thread& thread : threads)
    thread.join();
  if (start_failure) std::rethrow_exception(start_failure);
  for (const std::exception_ptr& fault : faults) {
    if (fault) std::rethrow_exception(fault);
  }

  std::vector<std::pair<std::size_t, FileResult>> merged;
  merged.reserve(files.size());
  for (auto& part : parts) {
    for (auto& result : part)
      merged.push_back(std::move(result));
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FileResult> ordered;
  ordered.reserve(merged.size());
  for (auto& [position, result] : merged)
    ordered.push_back(std::move(result));
  return ordered;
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
