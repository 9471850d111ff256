// Sections: the worker thread; the song lookup; the read jobs; the save job; the group job.
#include <tembro_library/metadata_ops/metadata_ops.hpp>

#include <base/thread.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_core/text/unicode.hpp>
#include <tembro_library/actor/events.hpp>
#include <tembro_library/metadata_ops/file_name.hpp>
#include <tembro_library/metadata_ops/rows.hpp>
#include <tembro_library/reconcile/song_move.hpp>
#include <tembro_library/tags/reader.hpp>

#include <thread>

#include "metadata_ops/log.hpp"

namespace tembro_library::metadata_ops {
namespace {

namespace stdfs = std::filesystem;

// The thread's closure owns this, so the receiver and context live as long as the loop runs. Jobs
// get the context by reference, one at a time and in queue order.
struct Worker {
  base::Receiver<MetadataOps::Job> jobs;
  WorkerContext context;
};

void worker_loop(Worker& worker) {
  // recv blocks while the queue is empty and yields no job once the channel is closed and drained,
  // which is what ends the thread.
  while (std::optional<MetadataOps::Job> job = worker.jobs.recv()) {
    // Requests answer their own faults; this guards jobs posted as they are.
    try {
      (*job)(worker.context);
    } catch (...) {
      TEMBRO_LOG_ERROR("tembro_library::actor", "library task panicked: {}",
                       base::current_exception_text());
    }
    // The job and what it owns (its reply sender among them) go before the next wait.
    job.reset();
  }
}

// Goes to the library's own subscribers. A single save reports 1 of 1, a group reports after each
// song.
void progress(const WorkerContext& context, std::uint64_t done, std::uint64_t total) {
  context.library.subscribers()->broadcast(
      actor::LibraryEvent{actor::LibraryEvent::Progress{done, total, ProgressPhase::Metadata}});
}

// A missing text and one of spaces alone count the same, so "  " gives false.
bool has_text(const std::optional<std::string>& text) {
  return text && !tembro_core::text::trim(*text).empty();
}

// The present song the key names; none only for a path outside the library.
MetadataResult<std::optional<tembro_core::Song>> song_blocking(const WorkerContext& context,
                                                               const store::SongKey& key) {
  // There are two layers to tell apart: a failed lookup is an error, while a lookup that finds
  // nothing is an empty value. An id that finds nothing becomes song_missing below; a path that
  // finds nothing is passed on as empty, and callers then treat it as a file outside the library.
  auto found = actor::reply_blocking(context.library.song(key));
  if (!found) return tl::unexpected(MetadataError::library(found.error()));
  if (!*found)
    if (const auto* id = std::get_if<store::SongKey::Id>(&key.value()))
      return tl::unexpected(MetadataError::song_missing(id->id));
  return std::move(*found);
}

// An id key gives an empty path. Callers get here only with a path key, because an id without a
// song has already ended in an error or been answered from the library.
stdfs::path key_path(const store::SongKey& key) {
  if (const auto* p = std::get_if<store::SongKey::Path>(&key.value())) return p->path;
  return {};
}

// ---- reads

MetadataResult<MetadataRead> read_job(const WorkerContext& context, const store::SongKey& key) {
  auto song = song_blocking(context, key);
  if (!song) return tl::unexpected(song.error());
  MetadataRead out;
  // For a library song the stored path is used, whichever kind of key came in.
  out.path = *song ? (*song)->file_path : key_path(key);
  out.song = *song ? (*song)->id : tembro_core::queue::SongRef::external(out.path);
  auto record = tags::read_tags(out.path);
  if (!record) return tl::unexpected(MetadataError::tag(record.error()));
  out.tags = std::move(*record);
  // An external reference has no library id, so such a file keeps just the texts read from its
  // tags.
  if (std::optional<std::int64_t> id = out.song.library_id()) {
    auto texts = actor::reply_blocking(context.library.lyrics(*id));
    if (!texts) return tl::unexpected(MetadataError::library(texts.error()));
    // No stored texts is not an error here, unlike in the dialog read: the tags were read and
    // still make a full answer.
    const store::SongTexts stored = texts->value_or(store::SongTexts{});
    // The file's own text wins and the library's only fills a blank one. If both are blank the
    // field becomes empty: "  " in the file and "" in the library give no value, not a blank
    // string.
    if (!has_text(out.tags.lyrics))
      out.tags.lyrics = has_text(stored.lyrics) ? stored.lyrics : std::nullopt;
    if (!has_text(out.tags.timeline))
      out.tags.timeline = has_text(stored.timeline) ? stored.timeline : std::nullopt;
  }
  out.file_name = tembro_core::paths::path_text(out.path.filename());
  return out;
}

// Answers from the library's stored texts without opening the file whenever the song has a row.
// The tags are read only for a path the library does not know.
MetadataResult<DialogTexts> read_for_dialog_job(const WorkerContext& context,
                                                const store::SongKey& key) {
  std::optional<std::int64_t> id;
  if (const auto* by_id = std::get_if<store::SongKey::Id>(&key.value())) {
    // The id is taken as it stands, without a song lookup; a song that does not exist shows up
    // below as missing texts.
    id = by_id->id;
  } else {
    auto song = song_blocking(context, key);
    if (!song) return tl::unexpected(song.error());
    if (*song) id = (*song)->id.library_id();
  }
  if (id) {
    auto texts = actor::reply_blocking(context.library.lyrics(*id));
    if (!texts) return tl::unexpected(MetadataError::library(texts.error()));
    if (!*texts) return tl::unexpected(MetadataError::song_missing(*id));
    return DialogTexts{(*texts)->lyrics, (*texts)->timeline};
  }
  auto record = tags::read_tags(key_path(key));
  if (!record) return tl::unexpected(MetadataError::tag(record.error()));
  return DialogTexts{record->lyrics, record->timeline};
}

// ---- the save

MetadataResult<SaveOutcome> save_job(const WorkerContext& context, const store::SongKey& key,
                                     tags::TagChanges changes, tags::MergeMode mode,
                                     const std::optional<std::string>& new_name) {
  // Everything up to save_song_tags only reads and checks, so a bad key, a bad name or a taken
  // target fails before the file is touched.
  auto song = song_blocking(context, key);
  if (!song) return tl::unexpected(song.error());
  const stdfs::path path = *song ? (*song)->file_path : key_path(key);
  const tembro_core::queue::SongRef ref =
      *song ? (*song)->id : tembro_core::queue::SongRef::external(path);

  std::optional<stdfs::path> target;
  if (new_name) {
    const std::string current = tembro_core::paths::path_text(path.filename());
    // Compared after trimming, so " a.mp3 " for a file named a.mp3 asks for no rename and skips
    // validation.
    if (tembro_core::text::trim(*new_name) != current) {
      auto name = validate_file_name(*new_name, path);
      if (!name) return tl::unexpected(MetadataError::file_name(name.error()));
      // Validation returns the name to use, and that is what must differ from the current one for
      // a rename to happen.
      if (*name != current) {
        stdfs::path wanted = path;
        wanted.replace_filename(*name);
        // The tags are written before the rename, so a name already in use has to be found here to
        // leave the tags unchanged.
        if (auto free = check_rename_target(context, ref, path, wanted); !free)
          return tl::unexpected(free.error());
        target = std::move(wanted);
      }
    }
  }
  auto outcome = save_song_tags(context, *song, path, std::move(changes), mode, std::move(target));
  if (!outcome) return outcome;
  // The song is set only when a library row was updated; a saved external file sends no events.
  if (outcome->song) {
    // The earlier path is present only if the rename took place, so a save of tags alone sends
    // progress without a move.
    if (outcome->earlier_path)
      context.library.subscribers()->broadcast(actor::LibraryEvent{actor::LibraryEvent::SongsMoved{
          {reconcile::SongMove{*outcome->earlier_path, outcome->path,
                               outcome->song->id.library_id().value_or(0)}}}});
    progress(context, 1, 1);
  }
  return outcome;
}

// ---- the group

bool library_closed(const MetadataError& error) {
  // A closed library fails every later song too, so group_job stops on it. Other errors concern
  // one song and let the loop go on.
  const LibraryError* library = error.library_error();
  return library != nullptr && library->kind() == LibraryErrorKind::Closed &&
         (error.kind() == MetadataErrorKind::Library ||
          error.kind() == MetadataErrorKind::LibraryNotUpdated);
}

// The result is the failure, so an empty value means success. It is also empty when the edit
// neither removes nor sets a cover, and the group's cover is then left alone.
std::optional<LibraryError> apply_group_cover(const WorkerContext& context, const GroupEdit& edit) {
  if (std::holds_alternative<tags::CoverRemove>(edit.cover)) {
    auto done = actor::reply_blocking(
        context.library.send(set_group_cover(edit.group, std::nullopt, std::nullopt)));
    if (!done) return done.error();
    return std::nullopt;
  }
  const auto* set = std::get_if<tags::CoverSet>(&edit.cover);
  if (set == nullptr) return std::nullopt;
  auto stored = store_cover(context, set->bytes);
  if (!stored) return stored.error();
  // store_cover gives no value for an empty picture or when the cover files could not be written;
  // there is then no hash to give the group.
  if (!*stored) return LibraryError::other("cover could not be stored");
  // The info is empty when the library already knows the cover and its files exist; the hash alone
  // is then enough.
  auto done = actor::reply_blocking(
      context.library.send(set_group_cover(edit.group, (*stored)->hash, (*stored)->info)));
  if (!done) return done.error();
  return std::nullopt;
}

MetadataResult<GroupOutcome> group_job(const WorkerContext& context, const GroupEdit& edit) {
  auto songs = actor::reply_blocking(context.library.songs_in(edit.group));
  if (!songs) return tl::unexpected(MetadataError::library(songs.error()));
  tags::TagChanges changes;
  changes.album = edit.album;
  changes.album_artist = edit.album_artist;
  changes.year = edit.year;
  changes.genre = edit.genre;
  changes.compilation = edit.compilation;
  changes.cover = edit.cover;
  // The edit carries only the fields that a group shares, so Replace is lowered to Fill before it
  // reaches the songs. Other modes pass unchanged.
  const tags::MergeMode mode = edit.mode == tags::kMergeReplace ? tags::kMergeFill : edit.mode;

  GroupOutcome outcome;
  const std::size_t total = songs->size();
  for (std::size_t i = 0; i < total; ++i) {
    const tembro_core::Song& song = (*songs)[i];
    const std::int64_t id = song.id.library_id().value_or(0);
    // The changes are copied for each song and must not be moved, since the next round needs them.
    // No new path is given, so a group edit never renames.
    auto saved = save_song_tags(context, song, song.file_path, changes, mode, std::nullopt);
    if (saved) {
      outcome.saved.push_back(id);
    } else {
      // Worked out before the next line moves the error away.
      const bool closed = library_closed(saved.error());
      outcome.failed.push_back({song.file_path, std::move(saved.error()), id});
      if (closed) {
        // With five songs and the library closing at index 2, songs 0 and 1 are in saved, 2 is in
        // failed, and 3 and 4 are in not_attempted. Each song thus lands in exactly one list.
        for (std::size_t j = i + 1; j < total; ++j)
          outcome.not_attempted.push_back((*songs)[j].id.library_id().value_or(0));
        break;
      }
    }
    // Failed songs count as done too, so the count reaches the total unless the loop broke off.
    progress(context, i + 1, total);
  }
  // If no song took the edit, the group's cover stays as it was.
  if (!outcome.saved.empty()) {
    if (std::optional<LibraryError> failure = apply_group_cover(context, edit)) {
      TEMBRO_LOG_ERROR(kTarget, "cannot update group cover: {}", failure->full_text());
      // The songs are already written by now, so a cover failure is a flag in the outcome and not
      // an error for the whole job.
      outcome.cover_failed = true;
    }
  }
  return outcome;
}

} // namespace

// Held through a shared_ptr, so the thread ends with the last handle and not with the first one
// dropped.
class MetadataOps::Owner {
 public:
  Owner(base::Sender<Job> jobs, std::thread thread)
      : jobs_(std::move(jobs)), thread_(std::move(thread)) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  // Closes the channel and waits for the queued jobs, unless the worker itself dropped
  // the last handle (a job that held one), which cannot wait for itself.
  ~Owner() {
    // The sender has to go before the join: the worker leaves its loop only when the channel
    // closes, and join would otherwise wait forever.
    jobs_.reset();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  bool send(Job job) const { return jobs_.send(std::move(job)); }

 private:
  base::Sender<Job> jobs_;
  std::thread thread_;
};

tl::expected<MetadataOps, std::error_code>
MetadataOps::start(actor::Library library, stdfs::path covers_dir, tags::WriteFault write_fault) {
  auto [sender, receiver] = base::channel<Job>();
  // The closure takes over the receiver and the context, so the thread never reaches back into the
  // Owner. This is what lets a detached worker finish its loop after the Owner is gone.
  auto thread = base::spawn_thread(
      {"tembro-metadata-ops", "tembro-meta-ops"},
      [worker = Worker{std::move(receiver), WorkerContext{std::move(library), std::move(covers_dir),
                                                          std::move(write_fault)}}]() mutable {
        worker_loop(worker);
      });
  if (!thread) return tl::unexpected(thread.error());
  return MetadataOps(std::make_shared<Owner>(std::move(sender), std::move(*thread)));
}

// A job posted this way has no reply; an exception from it is only logged by worker_loop.
bool MetadataOps::post(Job job) const {
  return owner_->send(std::move(job));
}

// The reply has two layers: the outer error says that the job threw, the inner one is the failure
// the work itself returned. Exceptions are caught here, before worker_loop sees them, so that the
// caller gets an answer as well as the log line.
template <class T, class F> MetadataReply<T> MetadataOps::submit(F work) const {
  auto [sender, receiver] = base::oneshot::channel<LibraryResult<MetadataResult<T>>>();
  post([work = std::move(work), sender = std::move(sender)](WorkerContext& context) mutable {
    try {
      sender.send(work(context));
    } catch (...) {
      const std::string what = base::current_exception_text();
      TEMBRO_LOG_ERROR("tembro_library::actor", "library task panicked: {}", what);
      sender.send(tl::unexpected(LibraryError::panicked(what)));
    }
  });
  return std::move(receiver);
}

MetadataReply<MetadataRead> MetadataOps::read(store::SongKey key) const {
  return submit<MetadataRead>(
      [key = std::move(key)](WorkerContext& context) { return read_job(context, key); });
}

MetadataReply<DialogTexts> MetadataOps::read_for_dialog(store::SongKey key) const {
  return submit<DialogTexts>(
      [key = std::move(key)](WorkerContext& context) { return read_for_dialog_job(context, key); });
}

MetadataReply<SaveOutcome> MetadataOps::submit_save(store::SongKey key, tags::TagChanges changes,
                                                    tags::MergeMode mode,
                                                    std::optional<std::string> new_name) const {
  // The captures are const inside this lambda, so save_job receives a copy of the changes.
  return submit<SaveOutcome>([key = std::move(key), changes = std::move(changes), mode,
                              new_name = std::move(new_name)](WorkerContext& context) {
    return save_job(context, key, changes, mode, new_name);
  });
}

// An empty string is a real edit that clears the stored lyrics, unlike an absent field. The save
// may also write the library's timeline into the file when the file's own is blank.
MetadataReply<SaveOutcome> MetadataOps::save_lyrics(store::SongKey key, std::string lyrics) const {
  tags::TagChanges changes;
  changes.lyrics = std::move(lyrics);
  return submit_save(std::move(key), std::move(changes), tags::kMergeInPlace, std::nullopt);
}

MetadataReply<SaveOutcome> MetadataOps::save_timeline(store::SongKey key,
                                                      std::string timeline) const {
  // Only the timeline is set. In this merge mode save_song_tags does not fill in the absent
  // lyrics.
  tags::TagChanges changes;
  changes.timeline = std::move(timeline);
  return submit_save(std::move(key), std::move(changes), tags::kMergeInPlace, std::nullopt);
}

MetadataReply<GroupOutcome> MetadataOps::submit_group(GroupEdit edit) const {
  return submit<GroupOutcome>(
      [edit = std::move(edit)](WorkerContext& context) { return group_job(context, edit); });
}

} // namespace tembro_library::metadata_ops
