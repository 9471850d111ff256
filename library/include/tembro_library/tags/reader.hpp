// Reads the tags, the cover and the audio length of one audio file.
//
// Each call opens the file once, reads it and closes it; nothing is kept between calls.
// Calls block on disk: make them from worker threads. Several threads may read different
// files at once. No TagLib type appears here: the mapping from each tag family to the
// record stays in src/tags.
#pragma once

#include <cstdint>
#include <filesystem>

#include <tembro_library/tags/tag_error.hpp>
#include <tembro_library/tags/tag_record.hpp>

namespace tembro_library::tags {

// The largest single buffer a tag read may allocate on the calling thread.
inline constexpr std::uint64_t kThreadReadLimit = 67'108'864;

// Sets the read limit of the calling thread; it stays for every later read or write
// there. read_tags sets kThreadReadLimit itself.
void set_thread_read_limit(std::uint64_t bytes);
[[nodiscard]] std::uint64_t thread_read_limit();

// The entry point for every caller outside the tag module: sets the thread's read limit,
// then parse_tags under a fault guard. A fault becomes Panicked after an error record.
// NotFound means the file is gone; every other error means it could not be read.
// A FIFO, a socket or a device is UnsupportedFormat, found without blocking; a folder
// is Io.
[[nodiscard]] TagResult<TagRecord> read_tags(const std::filesystem::path& file);

// The whole read, without the thread setup and without the fault guard: for the tag
// writer, which runs it inside its own guard.
[[nodiscard]] TagResult<TagRecord> parse_tags(const std::filesystem::path& file);

} // namespace tembro_library::tags
