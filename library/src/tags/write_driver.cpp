// Sections: edit normalisation and cover checks; the temporary copy and its guard; the
// read-back check; write_tags.
#include <tembro_library/tags/writer.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <base/file.hpp>
#include <base/utf8.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/fs/mtime.hpp>
#include <tembro_library/tags/reader.hpp>
#include <tembro_library/tags/text_rules.hpp>

#include "tags/audio_extent.hpp"
#include "tags/detect.hpp"
#include "tags/file_reader.hpp"
#include "tags/id3v2_frames.hpp"
#include "tags/log.hpp"
#include "tags/mapping.hpp"
#include "tags/tag_writers.hpp"

namespace tembro_library::tags {
namespace {

namespace stdfs = std::filesystem;


std::error_code last_error() {
  return {errno, std::system_category()};
}

void clean_single(std::optional<std::string>& value) {
  if (value) value = clean_line(*value);
}
void clean_multi(std::optional<std::string>& value) {
  if (value) value = clean_text(*value);
}
void zero_clears(std::optional<std::string>& value) {
  if (value && !value->empty() && value->find_first_not_of('0') == std::string::npos)
    value->clear();
}

// A value the reader would cut could not be verified, nor read back whole later: it is
// refused before anything is written, with the field and the limit.
std::optional<TagError> check_lengths(const stdfs::path& path, const TagChanges& changes) {
  for (const TextField& field : text_fields()) {
    const std::optional<std::string>& value = changes.*field.edit;
    if (!value) continue;
    const bool multi_line = field.edit == &TagFieldValues::comment ||
                            field.edit == &TagFieldValues::lyrics ||
                            field.edit == &TagFieldValues::timeline;
    const std::size_t limit = multi_line ? kMaxLongTextLength : kMaxLineLength;
    if (value->size() > limit && base::utf8::first_chars(*value, limit).size() < value->size())
      return TagError::too_long(path, field.name, limit);
  }
  return std::nullopt;
}

std::optional<TagError> check_cover(const CoverChange& cover) {
  const auto* set = std::get_if<CoverSet>(&cover);
  if (set == nullptr) return std::nullopt;
  if (set->bytes.empty() || !sniff_image_mime(set->bytes)) return TagError::unsupported_cover();
  if (set->bytes.size() > kMaxCoverBytes) return TagError::cover_too_large();
  return std::nullopt;
}

// Owns the temporary copy while armed, and removes it when dropped, also while a fault
// unwinds the stack.
class TempFileGuard {
 public:
  explicit TempFileGuard(stdfs::path path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (!armed_) return;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
      TEMBRO_LOG_WARN(kTarget, "cannot remove temp file {}: {}", path_.string(),
                      last_error().message());
  }
  void disarm() { armed_ = false; }

 private:
  stdfs::path path_;
  bool armed_ = true;
};

struct Range {
  std::uint64_t start;
  std::uint64_t end;
};

// Copies the byte ranges of from into to, in the kernel where it can.
tl::expected<void, std::error_code> copy_ranges(int from, int to,
                                                const std::vector<Range>& ranges) {
  std::vector<char> buffer;
  for (const Range& range : ranges) {
    loff_t in = static_cast<loff_t>(range.start);
    std::uint64_t left = range.end - range.start;
    bool fallback = false;
    while (left > 0 && !fallback) {
      const ssize_t n = ::copy_file_range(from, &in, to, nullptr, left, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        fallback = true;
        break;
      }
      if (n < 0) return tl::unexpected(last_error());
      if (n == 0) return tl::unexpected(std::make_error_code(std::errc::io_error));
      left -= static_cast<std::uint64_t>(n);
    }
    if (!fallback) continue;
    buffer.resize(1 << 16);
    while (left > 0) {
      const ssize_t n = ::pread(from, buffer.data(), std::min<std::uint64_t>(left, buffer.size()),
                                static_cast<off_t>(in));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return tl::unexpected(last_error());
      if (n == 0) return tl::unexpected(std::make_error_code(std::errc::io_error));
      if (auto w =
              base::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
          !w)
        return tl::unexpected(w.error());
      in += n;
      left -= static_cast<std::uint64_t>(n);
    }
  }
  return {};
}

// Carries the extended attributes (ACLs among them) of from over to to, each one where the
// process may set it: a namespace the file system or our rights refuse is left out.
void copy_xattrs(int from, int to, const stdfs::path& target) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got < 0) continue;
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0)
      TEMBRO_LOG_DEBUG(kTarget, "cannot keep attribute {} of {}: {}", name, target.string(),
                       last_error().message());
  }
}

// The copy of target at temp with target's owner, group, mode and extended attributes (as
// far as the process may set them); of several ID3v2 tags stacked at the start only the
// first is kept.
//
// The descriptor returned holds an exclusive lock on the copy for as long as the save
// keeps it: the sweep of copies a crash left behind passes over a locked one.
//
// stacked and size are the song's as the read before the write found them; the copy's
// source is checked to be that same file.
tl::expected<base::UniqueFd, std::error_code>
make_copy(const stdfs::path& target, const stdfs::path& temp, const struct ::stat& status,
          const std::vector<ByteRange>& stacked, std::uint64_t size) {
  std::vector<Range> ranges;
  if (stacked.size() >= 2)
    ranges = {{0, stacked.front().end}, {stacked.back().end, size}};
  else
    ranges = {{0, size}};
  // Not blocking, and checked to be the file the reader saw: a FIFO put at the name since
  // would hang the open.
  base::UniqueFd from(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!from) return tl::unexpected(last_error());
  struct ::stat opened {};
  if (::fstat(from.get(), &opened) != 0) return tl::unexpected(last_error());
  if (!S_ISREG(opened.st_mode))
    return tl::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Replaced since the read: the ranges would cut another file.
  if (opened.st_ino != status.st_ino || opened.st_dev != status.st_dev ||
      static_cast<std::uint64_t>(opened.st_size) != size)
    return tl::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
  // Whatever an earlier crash left at the copy's name goes first, and the name is then
  // created afresh: a link planted there is never followed, so the copy cannot land on
  // another file.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return tl::unexpected(last_error());
  base::UniqueFd to(
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!to) return tl::unexpected(last_error());
  if (::flock(to.get(), LOCK_EX) != 0) return tl::unexpected(last_error());
  // The owner first, then the group alone where only that is allowed: a change of owner
  // clears the set-id bits, so the mode comes after.
  if (::fchown(to.get(), status.st_uid, status.st_gid) != 0)
    (void)::fchown(to.get(), static_cast<uid_t>(-1), status.st_gid);
  if (::fchmod(to.get(), status.st_mode & 07777) != 0) return tl::unexpected(last_error());
  copy_xattrs(from.get(), to.get(), target);
  if (auto copied = copy_ranges(from.get(), to.get(), ranges); !copied)
    return tl::unexpected(copied.error());
  return to;
}

tl::expected<void, std::error_code> sync_and_close(const stdfs::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return tl::unexpected(last_error());
  if (::fsync(fd.get()) != 0) return tl::unexpected(last_error());
  return fd.close();
}

bool has_write_bit(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// Whether a field reads back as wanted. The reader gives numbers as digits and a year as
// its first four characters, and finds no number in a text like "A1", which a number
// field may hold all the same; every other text must come back as it was written.
bool read_back_matches(const TextField& field, const std::optional<std::string>& wanted,
                       const std::optional<std::string>& got) {
  if (got == wanted) return true;
  if (!wanted) return false;
  const bool number =
      field.edit == &TagFieldValues::track_no || field.edit == &TagFieldValues::track_total ||
      field.edit == &TagFieldValues::disc_no || field.edit == &TagFieldValues::disc_total;
  if (number) {
    auto value = [](std::string_view text) -> std::optional<std::uint32_t> {
      if (text.starts_with('+')) text.remove_prefix(1);
      std::uint32_t n = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
      return n;
    };
    const std::optional<std::uint32_t> wanted_value = value(*wanted);
    if (!wanted_value) return !got;
    return got && value(*got) == wanted_value;
  }
  if (field.edit == &TagFieldValues::year)
    return got && *got == base::utf8::first_chars(*wanted, 4);
  return false;
}

std::optional<std::error_code> injected(const WriteFault& fault, WriteStep step) {
  if (!fault) return std::nullopt;
  return fault(step);
}

TagResult<WriteOutcome> write_unguarded(const stdfs::path& path, const TagChanges& raw_changes,
                                        MergeMode mode, const WriteFault& fault,
                                        const EditCompletion& complete) {
  set_thread_read_limit(kThreadReadLimit);
  struct ::stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0) {
    if (errno == ENOENT) return tl::unexpected(TagError::not_found(path));
    return tl::unexpected(TagError::io(path, last_error()));
  }
  stdfs::path target = path;
  if (S_ISLNK(link_status.st_mode)) {
    std::error_code error;
    target = stdfs::canonical(path, error);
    if (error) return tl::unexpected(TagError::io(path, error));
  }
  // Opened without blocking and looked at through the descriptor: a FIFO or a device named
  // like a song would otherwise hang the reads below for good.
  struct ::stat status {};
  {
    base::UniqueFd probe(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!probe) {
      if (errno == ENOENT) return tl::unexpected(TagError::not_found(path));
      if (errno == EACCES) return tl::unexpected(TagError::read_only(target));
      return tl::unexpected(TagError::io(path, last_error()));
    }
    if (::fstat(probe.get(), &status) != 0) return tl::unexpected(TagError::io(path, last_error()));
  }
  if (!S_ISREG(status.st_mode)) return tl::unexpected(TagError::unsupported_format(target));
  // A file without any write bit stays as it is even for a process that could override it;
  // otherwise the file itself must be writable by us, not only its folder, since the rename
  // below needs only the folder.
  if (!has_write_bit(status.st_mode)) return tl::unexpected(TagError::read_only(target));
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return tl::unexpected(TagError::read_only(target));
    return tl::unexpected(TagError::io(path, last_error()));
  }

  if (std::optional<TagError> bad = check_cover(raw_changes.cover)) return tl::unexpected(*bad);

  // One read of the song serves the whole write: the values it holds, its ID3v2 frames and
  // the tags stacked at its start.
  TagResult<ParsedSong> song = parse_song(target, FramesKept::Yes);
  if (!song) return tl::unexpected(song.error());
  const TagRecord* before = &song->record;

  // The edit, completed from what the file holds where the caller asks, is normalised
  // once; the checks and every step after see the same edit.
  const TagChanges changes = [&] {
    if (!complete) return normalise_changes(raw_changes);
    TagChanges completed = raw_changes;
    complete(completed, *before); // texts only: the cover stays as checked
    return normalise_changes(std::move(completed));
  }();
  if (std::optional<TagError> bad = check_lengths(path, changes)) return tl::unexpected(*bad);

  const stdfs::path temp = temp_path_for(target);
  TempFileGuard guard(temp);
  std::optional<std::error_code> failure = injected(fault, WriteStep::Copy);
  base::UniqueFd copy_lock;
  if (!failure) {
    if (auto copied = make_copy(target, temp, status, song->stacked, before->file_size); copied)
      copy_lock = std::move(*copied);
    else
      failure = copied.error();
  }
  if (failure) return tl::unexpected(TagError::io(temp, *failure));

  TagResult<FormatKind> format = [&]() -> TagResult<FormatKind> {
    auto reader = open_reader(temp);
    if (!reader) return tl::unexpected(reader.error());
    return detect_format(*reader, temp);
  }();
  if (!format) return tl::unexpected(format.error());

  if (std::optional<std::error_code> f = injected(fault, WriteStep::Write))
    return tl::unexpected(TagError::write(temp, "IO: " + f->message()));
  TagResult<void> written;
  if (*format == FormatKind::Mpeg || *format == FormatKind::Wav) {
    // The frames the read found, when it read the song as the same format.
    std::optional<Id3Tag> existing;
    if (song->format == *format) {
      existing = std::move(song->frames);
    } else {
      auto reader = open_reader(target);
      if (!reader) return tl::unexpected(reader.error());
      existing = read_existing_frames(*reader, target);
    }
    written = write_id3v2(temp, *format, changes, mode, *before, existing);
  } else {
    written = write_with_package(temp, *format, changes, mode, *before);
  }
  if (!written) return tl::unexpected(written.error());

  if (std::optional<std::error_code> f = injected(fault, WriteStep::Verify))
    return tl::unexpected(TagError::io(temp, *f));
  TagResult<TagRecord> after = verify_written(temp, target, *format, changes, mode, *before);
  if (!after) return tl::unexpected(after.error());

  failure = injected(fault, WriteStep::Flush);
  if (!failure)
    if (auto synced = sync_and_close(temp); !synced) failure = synced.error();
  if (failure) return tl::unexpected(TagError::io(temp, *failure));

  failure = injected(fault, WriteStep::Rename);
  if (!failure && ::rename(temp.c_str(), target.c_str()) != 0) failure = last_error();
  if (failure) return tl::unexpected(TagError::replace(target, *failure));
  guard.disarm();
  // The rename is durable only once the folder is on disk too.
  if (auto synced = base::sync_directory(target.parent_path()); !synced)
    TEMBRO_LOG_WARN(kTarget, "cannot sync folder of {}: {}", target.string(),
                    synced.error().message());

  // The file has been replaced whatever happens now: a failed status read must not turn
  // into a reported failure. The copy's own facts stand in (a rename keeps both).
  WriteOutcome outcome{after->file_size, after->file_mtime, std::move(*after)};
  if (injected(fault, WriteStep::Status)) return outcome;
  auto stamp = fs::stat_file(target);
  if (!stamp) {
    TEMBRO_LOG_WARN(kTarget, "cannot read the status of {} after writing: {}", target.string(),
                    stamp.error().message());
    return outcome;
  }
  outcome.size = outcome.record.file_size = stamp->size;
  outcome.mtime = outcome.record.file_mtime = stamp->mtime;
  return outcome;
}

} // namespace

bool remove_stale_copy(const stdfs::path& temp) {
  struct ::stat named {};
  if (::lstat(temp.c_str(), &named) != 0) return false;
  if (S_ISREG(named.st_mode)) {
    base::UniqueFd fd(::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    // A save that is writing the copy holds its lock.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    struct ::stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev)
      return false;
  } else if (!S_ISLNK(named.st_mode)) {
    return false;
  }
  if (::unlink(temp.c_str()) != 0) {
    TEMBRO_LOG_WARN(kTarget, "cannot remove stale temp file {}: {}", temp.string(),
                    last_error().message());
    return false;
  }
  TEMBRO_LOG_INFO(kTarget, "removed the temp file {} an interrupted save left", temp.string());
  return true;
}

stdfs::path temp_path_for(const stdfs::path& target) {
  stdfs::path temp = target;
  temp += std::string(kTempSuffix);
  return temp;
}

TagChanges normalise_changes(TagChanges c) {
  for (auto* single : {&c.title, &c.artist, &c.album, &c.album_artist, &c.track_no, &c.track_total,
                       &c.disc_no, &c.disc_total, &c.year, &c.genre, &c.composer, &c.publisher,
                       &c.copyright, &c.bpm, &c.grouping})
    clean_single(*single);
  for (auto* multi : {&c.comment, &c.lyrics, &c.timeline})
    clean_multi(*multi);
  for (auto* number : {&c.track_no, &c.track_total, &c.disc_no, &c.disc_total, &c.year, &c.bpm})
    zero_clears(*number);
  return c;
}

TagResult<TagRecord> verify_written(const stdfs::path& temp, const stdfs::path& original,
                                    FormatKind format, const TagChanges& changes, MergeMode mode,
                                    const TagRecord& before) {
  TagResult<TagRecord> read = parse_tags(temp);
  if (!read) return read;
  auto mismatch = [&](std::string field) { return tl::unexpected(TagError::verify(temp, field)); };

  // Every field: a kept one reads back as before, a written one as the edit gave it, one a
  // replacing save leaves out reads back absent.
  const KeptFields kept = kept_fields(changes, mode, before);
  for (const TextField& field : text_fields()) {
    const std::optional<std::string>& got = *read.*field.record;
    const std::optional<std::string>& edit = changes.*field.edit;
    if (field.edit == &TagFieldValues::timeline) {
      const bool ok = edit ? got.value_or(std::string()) == *edit : got == before.timeline;
      if (!ok) return mismatch(field.name);
      continue;
    }
    std::optional<std::string> wanted;
    if (kept.keeps(field.edit))
      wanted = before.*field.record;
    else if (edit && !edit->empty())
      wanted = *edit;
    bool ok = read_back_matches(field, wanted, got);
    // A total without its number has no place in an ID3v2 or MP4 number pair.
    if (!ok && !got &&
        (field.edit == &TagFieldValues::track_total || field.edit == &TagFieldValues::disc_total)) {
      const auto number =
          field.edit == &TagFieldValues::track_total ? &TagRecord::track_no : &TagRecord::disc_no;
      ok = !(*read.*number);
    }
    if (!ok) return mismatch(field.name);
  }
  const bool wanted_compilation = kept.keeps_compilation() ? before.compilation.value_or(false)
                                                           : changes.compilation.value_or(false);
  if (read->compilation.value_or(false) != wanted_compilation) return mismatch("compilation");

  const std::vector<std::uint8_t>* got = read->cover ? &read->cover->data : nullptr;
  const bool cover_ok = std::visit(
      [&](const auto& change) {
        using T = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<T, CoverKeep>) {
          if (!before.cover) return got == nullptr;
          return got != nullptr && *got == before.cover->data;
        } else if constexpr (std::is_same_v<T, CoverRemove>) {
          return got == nullptr;
        } else {
          return got != nullptr && *got == change.bytes;
        }
      },
      changes.cover);
  if (!cover_ok) return mismatch("cover");

  // The audio itself, byte for byte: a copy cut short by a full disk, or a writer that
  // moved a byte of it, never replaces the song.
  auto same = [&]() -> TagResult<bool> {
    auto from = open_reader(original);
    if (!from) return tl::unexpected(from.error());
    auto to = open_reader(temp);
    if (!to) return tl::unexpected(to.error());
    auto old_extent = audio_extent(*from, format);
    if (!old_extent) return tl::unexpected(old_extent.error());
    auto new_extent = audio_extent(*to, format);
    if (!new_extent) return false;
    auto equal = same_audio(*from, *old_extent, *to, *new_extent);
    if (!equal) return tl::unexpected(TagError::io(temp, equal.error()));
    return *equal;
  }();
  if (!same) return tl::unexpected(same.error());
  if (!*same) return mismatch("audio");
  return read;
}

TagResult<WriteOutcome> write_tags(const stdfs::path& path, const TagChanges& changes,
                                   MergeMode mode, const WriteFault& fault,
                                   const EditCompletion& complete) {
  try {
    return write_unguarded(path, changes, mode, fault, complete);
  } catch (...) {
    TEMBRO_LOG_ERROR(kTarget, "tag library panicked: {}", path.string());
    return tl::unexpected(TagError::panicked(path));
  }
}

} // namespace tembro_library::tags
