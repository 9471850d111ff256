// One edit of one song carried through to the end: the tags written into the file, read
// back, the cover stored, the file renamed when asked, and the library row brought in
// step, with a defined answer at every point where this can stop half-way. Runs on the
// metadata-operations worker and blocks on the disk and on the library's threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

#include <tembro_core/queue/song_ref.hpp>
#include <tembro_core/song.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/metadata_ops/metadata_error.hpp>
#include <tembro_library/tags/tag_changes.hpp>
#include <tembro_library/tags/tag_record.hpp>
#include <tembro_library/tags/writer.hpp>

namespace tembro_library::metadata_ops {

// What every job of the worker is lent: the library and the cover cache's folder. The
// fault seam reaches every tag write (tests only).
struct WorkerContext {
  actor::Library library;
  std::filesystem::path covers_dir;
  tags::WriteFault write_fault;
};

struct SaveOutcome {
  std::optional<tembro_core::Song> song;             // the row as stored; none outside the library
  std::filesystem::path path;                        // the file's final path
  std::optional<std::filesystem::path> earlier_path; // set when the file was renamed
  tags::TagRecord tags;                              // as read back from the written file
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

// song: the library's row, or none for a file outside the library. new_path: a rename
// target that passed check_rename_target.
[[nodiscard]] MetadataResult<SaveOutcome>
save_song_tags(const WorkerContext& context, const std::optional<tembro_core::Song>& song,
               const std::filesystem::path& path, tags::TagChanges changes, tags::MergeMode mode,
               std::optional<std::filesystem::path> new_path);

// AlreadyExists when the target is taken on disk (only an entry of exactly that name
// counts when the two paths differ in letter case alone) or by another present song.
[[nodiscard]] MetadataResult<void> check_rename_target(const WorkerContext& context,
                                                       const tembro_core::queue::SongRef& song,
                                                       const std::filesystem::path& current,
                                                       const std::filesystem::path& target);

// Renames through a placeholder created exclusively at to, so an existing file there is
// never replaced; a change of letter case alone is a plain rename.
[[nodiscard]] tl::expected<void, std::error_code>
rename_song_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the folder holds an entry with exactly the path's file name (byte for byte).
[[nodiscard]] tl::expected<bool, std::error_code>
exact_name_exists(const std::filesystem::path& path);

// Whether the two paths have the same path key.
[[nodiscard]] bool same_path_key(const std::filesystem::path& a, const std::filesystem::path& b);

struct StoredCover {
  std::string hash;
  std::optional<covers::CoverInfo> info; // present when the picture was new to the cache
};

// The picture in the cover cache: none for no picture or one that cannot be stored (a
// warning); a library error when the cache's rows cannot be asked.
[[nodiscard]] LibraryResult<std::optional<StoredCover>>
store_cover(const WorkerContext& context, std::span<const std::uint8_t> picture);

} // namespace tembro_library::metadata_ops
