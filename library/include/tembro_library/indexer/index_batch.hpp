// Reading one chunk of song files into song rows, with their embedded covers.
//
// read_chunk spreads the files over up to four worker threads; each reads a file's tags,
// stores its embedded cover in the cover cache at most once per indexing task, and turns
// the file into a ScannedSong for the writer. The results come back in file order,
// whatever the threads' timing.
//
// A worker that cannot be started, or that ends by a fault (an exception), makes
// read_chunk rethrow it after every started worker has ended: such a fault ends the
// whole indexing task. The tag reader and the cover store turn their own faults into
// errors, so this is rare.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/store/upsert.hpp>
#include <tembro_library/tags/tag_record.hpp>

namespace tembro_library::indexer {

// A file's tags and facts as the library's writer stores them.
using ScannedSong = store::ScannedSong;

// Shared by the workers of one indexing task. The covers folder is fixed; the two hash
// sets change only under mutex.
class CoverContext {
 public:
  CoverContext(std::filesystem::path covers_dir, std::unordered_set<std::string> known)
      : covers_dir_(std::move(covers_dir)), known_(std::move(known)) {}
  CoverContext(const CoverContext&) = delete;
  CoverContext& operator=(const CoverContext&) = delete;

  const std::filesystem::path& covers_dir() const { return covers_dir_; }

  // The hash to give the song of path, and the covers row to write when this call stored
  // the picture. Within one task a picture is stored at most once however many songs
  // carry it, one that failed is not tried again, and one the database knows is not
  // stored again while both its cache files exist.
  struct Settled {
    std::optional<std::string> hash;
    std::optional<covers::CoverInfo> info;
  };
  [[nodiscard]] Settled settle(const std::filesystem::path& path, const tags::Cover& cover);

  // Copies for tests and for the task's end.
  std::unordered_set<std::string> known() const;
  std::unordered_set<std::string> failed() const;

 private:
  std::filesystem::path covers_dir_;
  mutable std::mutex mutex_;
  std::unordered_set<std::string> known_;  // has a covers row, or was stored by this task
  std::unordered_set<std::string> failed_; // failed to store during this task
};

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

// Workers for a chunk: the processors the system reports (at least 1), the files and 4,
// whichever is smallest.
[[nodiscard]] std::size_t worker_count(std::size_t files, std::size_t processors);

// One result per file, in the order of files. Blocks until every worker has ended.
[[nodiscard]] std::vector<FileResult> read_chunk(const std::vector<std::filesystem::path>& files,
                                                 CoverContext& context);

// The worker body: takes positions from next until the files are used up and answers
// the results of the files it took, each with its position.
[[nodiscard]] std::vector<std::pair<std::size_t, FileResult>>
index_batch(std::atomic<std::size_t>& next, const std::vector<std::filesystem::path>& files,
            CoverContext& context);

// The song row of a tag record whose cover has been taken out.
[[nodiscard]] ScannedSong scanned_song(const std::filesystem::path& path,
                                       const tags::TagRecord& record,
                                       std::optional<std::string> cover_hash);

// A track or disc number: the part before the first "/", trimmed, as a decimal number
// from 1 to 4294967295 with an optional "+"; nullopt for anything else.
[[nodiscard]] std::optional<std::uint32_t> parse_number(const std::optional<std::string>& text);

} // namespace tembro_library::indexer
