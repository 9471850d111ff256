// Sections: file-name helpers and the rename; the cover; the target checks; the save.
#include <tembro_library/metadata_ops/save.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/text/unicode.hpp>
#include <tembro_library/covers/cover_store.hpp>
#include <tembro_library/fs/mtime.hpp>
#include <tembro_library/indexer/index_batch.hpp>
#include <tembro_library/metadata_ops/rows.hpp>
#include <tembro_library/tags/reader.hpp>
#include <tembro_library/tags/text_rules.hpp>
#include <tembro_library/tags/writer.hpp>

#include "metadata_ops/log.hpp"

namespace tembro_library::metadata_ops {
namespace {

namespace stdfs = std::filesystem;

std::error_code last_error() {
  return {errno, std::system_category()};
}

bool blank(const std::optional<std::string>& text) {
  return !text || tembro_core::text::trim(*text).empty();
}

std::string trimmed(const std::string& text) {
  return std::string(tembro_core::text::trim(text));
}

} // namespace

bool same_path_key(const stdfs::path& a, const stdfs::path& b) {
  return tembro_core::paths::path_key(tembro_core::paths::path_text(a)) ==
         tembro_core::paths::path_key(tembro_core::paths::path_text(b));
}

tl::expected<bool, std::error_code> exact_name_exists(const stdfs::path& path) {
  const stdfs::path folder = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return tl::unexpected(last_error());
  const std::string name = path.filename().string();
  bool found = false;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  const int error = errno;
  ::closedir(dir);
  if (!found && error != 0) return tl::unexpected(std::error_code(error, std::system_category()));
  return found;
}

tl::expected<void, std::error_code> rename_song_file(const stdfs::path& from,
                                                     const stdfs::path& to) {
  if (same_path_key(from, to)) {
    auto exists = exact_name_exists(to);
    if (!exists) return tl::unexpected(exists.error());
    if (*exists) return tl::unexpected(std::make_error_code(std::errc::file_exists));
    if (::rename(from.c_str(), to.c_str()) != 0) return tl::unexpected(last_error());
    return {};
  }
  // rename(2) would replace a file that appeared there since the checks; the kernel's
  // no-replace rename refuses it in one step, so a crash leaves no empty placeholder.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return tl::unexpected(last_error());
  // A file system without it: the placeholder reserves the name.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(last_error());
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const std::error_code error = last_error();
    if (::unlink(to.c_str()) != 0)
      TEMBRO_LOG_WARN(kTarget, "cannot remove rename placeholder {}: {}", to.string(),
                      last_error().message());
    return tl::unexpected(error);
  }
  return {};
}

LibraryResult<std::optional<StoredCover>> store_cover(const WorkerContext& context,
                                                      std::span<const std::uint8_t> picture) {
  if (picture.empty()) return std::nullopt;
  std::string hash = covers::content_hash(picture);
  auto known = actor::reply_blocking(context.library.cover_exists(hash));
  if (!known) return tl::unexpected(known.error());
  if (*known && covers::cover_files_exist(context.covers_dir, hash))
    return StoredCover{std::move(hash), std::nullopt};
  auto stored = covers::store(context.covers_dir, picture);
  if (!stored) {
    TEMBRO_LOG_WARN(kTarget, "cannot store cover: {}", stored.error().message());
    return std::nullopt;
  }
  std::string stored_hash = stored->hash;
  return StoredCover{std::move(stored_hash), std::move(*stored)};
}

MetadataResult<void> check_rename_target(const WorkerContext& context,
                                         const tembro_core::queue::SongRef& song,
                                         const stdfs::path& current, const stdfs::path& target) {
  if (same_path_key(current, target)) {
    auto exists = exact_name_exists(target);
    if (!exists)
      return tl::unexpected(MetadataError::tag(tags::TagError::io(target, exists.error())));
    if (*exists) return tl::unexpected(MetadataError::already_exists(target));
  } else {
    struct ::stat status {};
    if (::lstat(target.c_str(), &status) == 0)
      return tl::unexpected(MetadataError::already_exists(target));
    if (errno != ENOENT)
      return tl::unexpected(MetadataError::tag(tags::TagError::io(target, last_error())));
  }
  auto holder = actor::reply_blocking(context.library.song_ref_for_path(target));
  if (!holder) return tl::unexpected(MetadataError::library(holder.error()));
  if (holder->is_library() && !(*holder == song))
    return tl::unexpected(MetadataError::already_exists(target));
  return {};
}

MetadataResult<SaveOutcome> save_song_tags(const WorkerContext& context,
                                           const std::optional<tembro_core::Song>& song,
                                           const stdfs::path& path, tags::TagChanges changes,
                                           tags::MergeMode mode,
                                           std::optional<stdfs::path> new_path) {
  std::int64_t song_id = 0; // 0: a file outside the library (row ids start at 1)
  if (song) song_id = song->id.library_id().value_or(0);

  // 1-2. Texts the library holds and the edit does not give.
  std::optional<store::SongTexts> stored;
  if (song_id != 0) {
    auto texts = actor::reply_blocking(context.library.lyrics(song_id));
    if (!texts) return tl::unexpected(MetadataError::library(texts.error()));
    stored = std::move(*texts);
  }
  const std::optional<std::string> stored_lyrics = stored ? stored->lyrics : std::nullopt;
  const std::optional<std::string> stored_timeline = stored ? stored->timeline : std::nullopt;
  const bool fill_lyrics = mode == tags::kMergeReplace && !changes.lyrics;
  const bool fill_timeline = !changes.timeline && !blank(stored_timeline);
  // What the user cleared. A filled-in text is never empty, so the user's own edit tells.
  const bool lyrics_cleared = changes.lyrics && tags::clean_text(*changes.lyrics).empty();
  const bool timeline_cleared = changes.timeline && tags::clean_text(*changes.timeline).empty();
  // The texts the edit leaves out come from the library, else from the file as the write
  // reads it: the song is read once.
  tags::EditCompletion complete;
  if (fill_lyrics || fill_timeline)
    complete = [&](tags::TagChanges& edit, const tags::TagRecord& file) {
      if (fill_lyrics) edit.lyrics = !blank(stored_lyrics) ? trimmed(*stored_lyrics) : file.lyrics;
      if (fill_timeline && blank(file.timeline)) edit.timeline = trimmed(*stored_timeline);
    };

  // 3. Write; a failure here leaves the file and the library as they were.
  auto written = tags::write_tags(path, changes, mode, context.write_fault, complete);
  if (!written) return tl::unexpected(MetadataError::tag(written.error()));

  // 4. From here on the file holds the new tags: the record the write verified.
  tags::TagRecord record = std::move(written->record);

  // 5. The cover.
  std::optional<StoredCover> cover;
  if (record.cover) {
    auto stored_cover = store_cover(context, record.cover->data);
    if (!stored_cover)
      return tl::unexpected(MetadataError::library_not_updated(stored_cover.error()));
    cover = std::move(*stored_cover);
  }

  // 7. The rename; its failure is answered after the library knows the new tags.
  std::optional<std::error_code> rename_error;
  stdfs::path final_path = path;
  if (new_path) {
    if (auto renamed = rename_song_file(path, *new_path); renamed)
      final_path = *new_path;
    else
      rename_error = renamed.error();
  }

  // 8. File facts at the final path, else those of the read-back.
  SaveOutcome outcome;
  outcome.path = final_path;
  if (final_path != path) outcome.earlier_path = path;
  outcome.size = record.file_size;
  outcome.mtime = record.file_mtime;
  if (auto stamp = fs::stat_file(final_path); stamp) {
    outcome.size = stamp->size;
    outcome.mtime = stamp->mtime;
  }
  outcome.tags = record;

  // 9. A file outside the library is done.
  if (song_id == 0) {
    if (rename_error) return tl::unexpected(MetadataError::rename_failed(*new_path, *rename_error));
    return outcome;
  }

  // 6 and 10. The row, built from the final path as the indexer builds it.
  tags::TagRecord row_record = record;
  row_record.cover.reset();
  store::ScannedSong scanned = indexer::scanned_song(
      final_path, row_record, cover ? std::optional(cover->hash) : std::nullopt);
  scanned.size = outcome.size;
  scanned.modified = outcome.mtime;
  SavedRows rows;
  rows.song_id = song_id;
  rows.final_path = final_path;
  if (cover) rows.cover = cover->info;
  rows.scanned = std::move(scanned);
  rows.lyrics_cleared = lyrics_cleared;
  rows.timeline_cleared = timeline_cleared;
  rows.album_before = song ? song->album_id : std::nullopt;
  auto updated = actor::reply_blocking(context.library.send(save_song_rows(std::move(rows))));

  // 11.
  if (updated && !rename_error) {
    outcome.song = std::move(*updated);
    return outcome;
  }
  if (updated) return tl::unexpected(MetadataError::rename_failed(*new_path, *rename_error));
  if (rename_error) {
    TEMBRO_LOG_ERROR(kTarget, "library not updated after failed rename of {}: {}", path.string(),
                     updated.error().full_text());
    return tl::unexpected(MetadataError::rename_failed(*new_path, *rename_error));
  }
  if (outcome.earlier_path) {
    if (auto back = rename_song_file(final_path, path); !back)
      TEMBRO_LOG_ERROR(kTarget, "cannot rename {} back: {}", final_path.string(),
                       back.error().message());
  }
  return tl::unexpected(MetadataError::library_not_updated(updated.error()));
}

} // namespace tembro_library::metadata_ops
