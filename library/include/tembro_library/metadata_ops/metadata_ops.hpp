// The metadata-operations worker: one background thread ("tembro-metadata-ops") that
// runs every read and edit of song files for the editors, one job at a time in queue
// order, so the UI thread never touches a song file and two edits of one song never
// interleave.
//
// Every request returns at once with a one-shot reply. The outer result fails only with
// Panicked (the job faulted, after an error record); a reply that closes without a value
// means the worker is gone. The worker lives while any handle does and ends after the
// jobs already queued; the last handle to go waits for that, so no file is still being
// written once the handles are gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <base/channel.hpp>
#include <base/oneshot.hpp>

#include <tembro_core/queue/song_ref.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/actor/unique_function.hpp>
#include <tembro_library/metadata_ops/metadata_error.hpp>
#include <tembro_library/metadata_ops/save.hpp>
#include <tembro_library/store/keys.hpp>
#include <tembro_library/tags/tag_changes.hpp>
#include <tembro_library/tags/tag_record.hpp>

namespace tembro_library::metadata_ops {

template <class T> using MetadataReply = base::oneshot::Receiver<LibraryResult<MetadataResult<T>>>;

// What the tag editor shows: the file's tags, with lyrics and timeline taken from the
// library where the file has none.
struct MetadataRead {
  std::filesystem::path path;
  std::string file_name;
  tembro_core::queue::SongRef song;
  tags::TagRecord tags;
};

// What the lyrics and timeline dialog shows.
struct DialogTexts {
  std::optional<std::string> lyrics;
  std::optional<std::string> timeline;

  friend bool operator==(const DialogTexts&, const DialogTexts&) = default;
};

struct GroupEdit {
  store::SongListKey group; // an album or a folder
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::string> year;
  std::optional<std::string> genre;
  std::optional<bool> compilation;
  tags::CoverChange cover = tags::CoverKeep{}; // also the group's own cover
  tags::MergeMode mode = tags::kMergeFill;     // Replace is applied as Fill
};

struct GroupFailure {
  std::filesystem::path path;
  MetadataError error;
  std::int64_t song_id = 0;
};

struct GroupOutcome {
  std::vector<std::int64_t> saved;
  std::vector<GroupFailure> failed;
  std::vector<std::int64_t> not_attempted; // the library closed before their turn
  bool cover_failed = false;               // a cover change was asked for and failed
};

class MetadataOps {
 public:
  using Job = actor::UniqueFunction<void(WorkerContext&)>;

  // Starts the worker; the error is the thread creation's.
  [[nodiscard]] static tl::expected<MetadataOps, std::error_code>
  start(actor::Library library, std::filesystem::path covers_dir,
        tags::WriteFault write_fault = {});

  MetadataReply<MetadataRead> read(store::SongKey key) const;
  MetadataReply<DialogTexts> read_for_dialog(store::SongKey key) const;
  // new_name: a file name only (see validate_file_name); none keeps the name.
  MetadataReply<SaveOutcome> submit_save(store::SongKey key, tags::TagChanges changes,
                                         tags::MergeMode mode,
                                         std::optional<std::string> new_name) const;
  // In place (merge mode 2), the lyrics or the timeline alone, never a rename.
  MetadataReply<SaveOutcome> save_lyrics(store::SongKey key, std::string lyrics) const;
  MetadataReply<SaveOutcome> save_timeline(store::SongKey key, std::string timeline) const;
  MetadataReply<GroupOutcome> submit_group(GroupEdit edit) const;

  // Queues any job; false when the worker is gone (the job is dropped unrun).
  bool post(Job job) const;

 private:
  // The job channel and the worker's thread, shared by the copies of the handle.
  class Owner;
  explicit MetadataOps(std::shared_ptr<Owner> owner) : owner_(std::move(owner)) {}
  template <class T, class F> MetadataReply<T> submit(F work) const;

  std::shared_ptr<Owner> owner_;
};

} // namespace tembro_library::metadata_ops
