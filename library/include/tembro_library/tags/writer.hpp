// Writes one edit of a song file's tags, lyrics, timeline and cover back into the file.
//
// The song file is never written in place: a copy "<name>.tembro-tmp" is made beside it,
// the copy is written, read back and compared, flushed to disk, and only then renamed
// over the song file. Every failure before the rename leaves the song file as it was and
// removes the copy. Calls block on disk: make them from a worker thread.
//
// Only a regular file that the process may write itself is saved (a writable folder is not
// enough). The copy takes the song's owner, group, mode and extended attributes (ACLs
// among them) as far as the process may set them. A song with several hard links is
// replaced at the name given: its other names keep the old file and the old tags.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include <tembro_library/tags/format.hpp>
#include <tembro_library/tags/tag_changes.hpp>
#include <tembro_library/tags/tag_error.hpp>
#include <tembro_library/tags/tag_record.hpp>

namespace tembro_library::tags {

inline constexpr std::string_view kTempSuffix = ".tembro-tmp";

// The replaced file's size and modification time (milliseconds since 1970, 0 before),
// and its tags: the record the read-back verified, with the same size and time, which is
// what the file now holds.
struct WriteOutcome {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  TagRecord record;

  friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;
};

// The steps of a write that touch the disk, in order.
enum class WriteStep : std::uint8_t { Copy, Write, Flush, Verify, Rename, Status };

// A fault seam for tests: asked before each step; an error makes that step fail as if
// the system had returned it. It may also throw, as a fault inside a writer would.
using WriteFault = std::function<std::optional<std::error_code>(WriteStep)>;

// The temporary copy's path: the file name with kTempSuffix appended.
[[nodiscard]] std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Removes a temporary copy (a name ending in kTempSuffix) that a save interrupted by a
// crash left behind; a copy a running save holds, or anything but a file or a link, stays.
// True when it was removed.
bool remove_stale_copy(const std::filesystem::path& temp);

// Single-line values cleaned as one line, comment, lyrics and timeline as text; a number
// or year made only of "0" becomes empty, so that a zero clears the field.
[[nodiscard]] TagChanges normalise_changes(TagChanges changes);

// Completes an edit from the song's tags as the write read them (before), ahead of the
// normalisation: for an edit whose texts depend on what the file holds. It leaves the
// cover change as it is.
using EditCompletion = std::function<void(TagChanges& changes, const TagRecord& before)>;

// The whole write. A symbolic link stays a link: the file it names is replaced. The song
// is read once before the write (complete, when given, sees that read) and the edit is
// normalised once. When only the final status read fails, the file has been replaced and
// the facts of the verified copy are returned.
[[nodiscard]] TagResult<WriteOutcome> write_tags(const std::filesystem::path& path,
                                                 const TagChanges& changes, MergeMode mode,
                                                 const WriteFault& fault = {},
                                                 const EditCompletion& complete = {});

// The read-back check of a written copy against the normalised edit, the mode and the
// record read from the original before writing: every field, the cover, and the audio of
// the original (of the given format) byte for byte. Gives the record read back.
[[nodiscard]] TagResult<TagRecord> verify_written(const std::filesystem::path& temp,
                                                  const std::filesystem::path& original,
                                                  FormatKind format, const TagChanges& changes,
                                                  MergeMode mode, const TagRecord& before);

} // namespace tembro_library::tags
