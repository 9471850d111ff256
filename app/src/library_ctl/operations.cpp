// The controller's operations: each sends its request and applies the reply in a
// detached task.
#include <tembro/library_ctl/library_ctl.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <tembro/library_ctl/requests.hpp>
#include <tembro/player/cover_reads.hpp>
#include <tembro/player/player.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/reconcile/sync_report.hpp>
#include <tembro_library/store/playlists.hpp>

#include "library_ctl/frame.hpp"

namespace tembro::library_ctl {

namespace actor = tembro_library::actor;
namespace indexer = tembro_library::indexer;
namespace store = tembro_library::store;
namespace i18n = tembro_core::i18n;
using tembro_library::LibraryError;
using tembro_library::LibraryResult;

namespace {

using ImportResult = tl::expected<tembro_library::reconcile::SyncReport, actor::AddRootError>;

// An operation sends its request, either at once or from inside a detached foreground task, and
// that task re-enters the controller through a weak handle to change state or show a notice. Plain
// reads and writes wait on a one-shot reply, scans and imports wait on an indexing task, and the
// controller's own transactions go through write_request, which also broadcasts the change. A
// channel that closed without a value is turned into a closed-library error, so it is handled like
// other failures. The operations share the picker's open flag, the running counts with their
// progress flags, and the current playlist list.
std::string text(std::string_view key) {
  return std::string(i18n::t(key));
}

// This overload and the next let write_request read the removed song ids from either result type.
// A job with another non-void result type needs its own overload here.
std::vector<std::int64_t> removed_ids(const std::vector<std::int64_t>& ids) {
  return ids;
}
std::vector<std::int64_t> removed_ids(const Removal& removal) {
  return removal.removed;
}

// A transaction of the controller's own on the writer thread. After it committed, every
// subscriber is told which songs it removed; a failed one tells nobody.
template <class T>
ui::Task<LibraryResult<T>> write_request(actor::Library library, actor::WriteJob<T> job) {
  // The coroutine takes the library and the job by value, so its frame owns both while it is
  // suspended, whatever happens to the caller's copies.
  auto reply = library.send(std::move(job));
  auto answer = co_await ui::recv(std::move(reply));
  LibraryResult<T> result = library_result(std::move(answer));
  if (result) {
    actor::ChangeSummary summary;
    // A void job has no ids to report, so its event carries an empty list, as a cover change does.
    // A removal that took songs 4 and 7 sends gone = {4, 7}.
    if constexpr (!std::is_void_v<T>) summary.gone = removed_ids(*result);
    library.subscribers()->broadcast(actor::LibraryEvent{actor::LibraryEvent::Changed{summary}});
  }
  co_return result;
}

// The import thread's body: adds the root under the indexing lock, which it releases
// before it replies.
void add_root_thread(actor::Library library, std::filesystem::path folder,
                     base::oneshot::Sender<ImportResult> reply) {
  try {
    // Declared outside the inner block so that the result outlives the lock. The lock ends with
    // that block, and whoever wakes on the reply does not find this thread still holding it.
    std::optional<ImportResult> result;
    {
      const actor::IndexingLock lock = library.lock_indexing_blocking();
      result.emplace(library.add_root_blocking(lock, std::move(folder)));
    }
    reply.send(std::move(*result));
  } catch (...) {
    // The dropped reply tells the controller that the import failed.
    TEMBRO_LOG_ERROR(kLogTarget, "library ctl: import thread failed: {}",
                     base::current_exception_text());
  }
}

} // namespace

// Allows one dialog at a time: a call while another is open, or without a picker, returns and
// never runs the continuation. Nothing here resets picker_open_, so the continuation must do it as
// its first step, before it can return early. Both import_folder and set_cover_from_file do.
template <class Continue> void LibraryCtl::pick_path(bool files, Continue next, Cx& cx) {
  if (picker_open_ || !picker_) return;
  picker_open_ = true;
  spawn_detached(cx, [picker = picker_, files, next = std::move(next)](
                         ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
    ui::Task<std::optional<std::filesystem::path>> pick = picker->pick(files, cx);
    // Cancelled, failed and dropped alike reach the continuation as no path, which clears
    // the open flag.
    std::optional<std::filesystem::path> path = co_await std::move(pick);
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) { next(c, std::move(path), cx); }));
  });
}

// Reduces a dialog's answer to a single path. No answer and an empty list both give nullopt, and
// of {a, b} only a is kept.
std::optional<std::filesystem::path>
first_chosen(std::optional<std::vector<std::filesystem::path>> answer) {
  if (!answer || answer->empty()) return std::nullopt;
  return std::move(answer->front());
}

void LibraryCtl::pick_folder_to_import(Cx& cx) {
  pick_path(
      false,
      [](LibraryCtl& c, std::optional<std::filesystem::path> folder, Cx& cx) {
        c.import_folder(std::move(folder), cx);
      },
      cx);
}

void LibraryCtl::pick_cover(SongListKey key, Cx& cx) {
  pick_path(
      true,
      [key](LibraryCtl& c, std::optional<std::filesystem::path> file, Cx& cx) {
        c.set_cover_from_file(key, std::move(file), cx);
      },
      cx);
}

void LibraryCtl::play_category(SongListKey key, Cx& cx) {
  if (!library_) return;
  // The request goes out before the task is spawned, while library_ is known to be set. The task
  // then owns the reply and needs the controller only to deliver the outcome.
  spawn_detached(cx, [reply = library_->songs_in(key), key](
                         ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await ui::recv(std::move(reply));
    LibraryResult<std::vector<tembro_core::Song>> songs = library_result(std::move(answer));
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      if (!songs) {
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot read {}: {}", debug_form(key),
                        songs.error().full_text());
        c.notice(text("actions.play.failed"), kFailure, cx);
        return;
      }
      // Besides choosing the notice, this check guards refs.front() below, which needs at least
      // one element.
      if (songs->empty()) {
        c.notice(text("actions.play.empty"), kNeutral, cx);
        return;
      }
      std::vector<tembro_core::queue::SongRef> refs;
      refs.reserve(songs->size());
      for (const tembro_core::Song& song : *songs)
        refs.push_back(song.id);
      // A copy of the first id, made before refs is moved into the player's call, so the two
      // arguments do not depend on each other.
      tembro_core::queue::SongRef first = refs.front();
      player::PlayerHandle::get(cx.app()).update(
          cx.app(), [&](player::Player& p, player::Player::Cx& player_cx) {
            p.play_category_result(std::move(refs), std::move(first), player_cx);
          });
    }));
  });
}

// Replaces the whole list instead of patching it. It runs when the library is ready and after each
// PlaylistsChanged event, so the operations that edit playlists do not touch playlists_
// themselves.
void LibraryCtl::reload_playlists(Cx& cx) {
  if (!library_) return;
  spawn_detached(cx, [reply = library_->playlists()](ui::WeakEntity<LibraryCtl> self,
                                                     ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await ui::recv(std::move(reply));
    LibraryResult<std::vector<store::CategoryRow>> rows = library_result(std::move(answer));
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      // On failure the previous list stays in place and no notice is shown.
      if (!rows) {
        TEMBRO_LOG_DEBUG(kLogTarget, "library ctl: cannot read playlists: {}",
                         rows.error().full_text());
        return;
      }
      // Views that still hold the old list keep it; the new one takes its place.
      c.playlists_ = std::make_shared<const std::vector<store::CategoryRow>>(std::move(*rows));
      cx.notify();
    }));
  });
}

void LibraryCtl::add_to_playlist(std::int64_t playlist_id, std::int64_t song_id, Cx& cx) {
  if (!library_) return;
  // This job carries its event with it, where the other write jobs in these operations pass
  // nullopt. PlaylistsChanged makes on_library_event reload the playlists, so the reply below has
  // nothing to do but pick a notice.
  actor::WriteJob<bool> job{
      [playlist_id, song_id](tembro_library::db::Connection& connection) -> LibraryResult<bool> {
        auto added = store::add_to_playlist(connection, playlist_id, song_id);
        // Wraps the store's error in a LibraryError, so a failed insert and a closed library reach
        // the task as the same type.
        if (!added) return tl::unexpected(LibraryError(added.error()));
        return *added;
      },
      actor::LibraryEvent{actor::LibraryEvent::PlaylistsChanged{}}};
  spawn_detached(cx, [reply = library_->send(std::move(job))](
                         ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await ui::recv(std::move(reply));
    LibraryResult<bool> added = library_result(std::move(answer));
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      // There are three outcomes: an error, true for a song that was added, and false for one the
      // playlist already held. The last is not a failure and gets a neutral notice.
      if (!added) {
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot add to a playlist: {}",
                        added.error().full_text());
        c.notice(text("actions.playlist.add_failed"), kFailure, cx);
      } else if (*added) {
        c.notice(text("actions.playlist.added"), kSuccess, cx);
      } else {
        c.notice(text("actions.playlist.already_in"), kNeutral, cx);
      }
    }));
  });
}

void LibraryCtl::remove_from_playlist(std::int64_t playlist_id, std::int64_t song_id, Cx& cx) {
  if (!library_) return;
  spawn_detached(cx, [reply = library_->remove_from_playlist(playlist_id, song_id)](
                         ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await ui::recv(std::move(reply));
    LibraryResult<void> removed = library_result(std::move(answer));
    // Success shows no notice. The task ends before it looks for the controller, which it needs
    // only to report a failure.
    if (removed) co_return;
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot remove from a playlist: {}",
                      removed.error().full_text());
      c.notice(text("actions.playlist.remove_failed"), kFailure, cx);
    }));
  });
}

// Removes nothing itself. It reads the category's row to learn the name and hands key and name to
// the opener. Without a library or a registered opener the call has no effect.
void LibraryCtl::confirm_remove(SongListKey key, Cx& cx) {
  if (!library_ || !confirm_removal_) return;
  // The task holds its own copy of the dialog's opener: the dialog opens even when the
  // controller is gone by the time the row arrives.
  spawn_detached(cx, [reply = library_->category(key), confirm = confirm_removal_, key](
                         ui::WeakEntity<LibraryCtl>, ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await ui::recv(std::move(reply));
    LibraryResult<std::optional<store::CategoryRow>> row = library_result(std::move(answer));
    // A failed read and a category that no longer exists both end here, with no dialog and no
    // notice.
    if (!row || !*row) co_return;
    std::string name = std::move((*row)->name);
    (void)cx.update([&](ui::App& app) {
      // The opener is deferred rather than called in place, so it does not run nested inside this
      // update. It takes the name by move, since the task's frame may be gone by then.
      app.defer([confirm = std::move(confirm), key, name = std::move(name)](ui::App& app) {
        confirm(key, name, app);
      });
    });
  });
}

void LibraryCtl::remove_category(SongListKey key, Cx& cx) {
  if (!library_) return;
  // The task holds its own library handle because it sends the request itself. The removal can
  // therefore go through even when the controller is gone, and then only the notice and the
  // watcher's update are skipped.
  spawn_detached(cx, [library = *library_, key](ui::WeakEntity<LibraryCtl> self,
                                                ui::AsyncApp cx) -> ui::Task<void> {
    // A default-constructed result counts as a success with an empty Removal. A playlist deletion
    // that worked leaves it so, and one that failed replaces it with the error, so both branches
    // meet in the same check below.
    LibraryResult<Removal> result;
    if (key.kind == store::LibraryCategoryKind::Playlist) {
      // The writer's own playlists-changed event follows the deletion.
      auto reply = library.delete_playlist(key.id);
      auto answer = co_await ui::recv(std::move(reply));
      LibraryResult<void> deleted = library_result(std::move(answer));
      if (!deleted) result = tl::unexpected(std::move(deleted).error());
    } else {
      const std::int64_t id = key.id;
      const bool album = key.kind == store::LibraryCategoryKind::Album;
      // No event is attached because the ids of the removed songs are known only once the job has
      // run. write_request builds the Changed event from the job's result instead.
      actor::WriteJob<Removal> job{
          [id, album](tembro_library::db::Connection& connection) -> LibraryResult<Removal> {
            return album ? remove_album_request(connection, id)
                         : remove_folder_request(connection, id);
          },
          std::nullopt};
      ui::Task<LibraryResult<Removal>> write = write_request(library, std::move(job));
      result = co_await std::move(write);
    }
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      if (!result) {
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot remove {}: {}", debug_form(key),
                        result.error().full_text());
        c.notice(text("actions.remove.failed"), kFailure, cx);
        return;
      }
      // The watcher is told only when the removal reports that the set of roots changed. An album
      // or playlist removal that leaves the roots alone does not disturb it.
      if (result->roots_changed) c.notify_watcher_roots_changed();
    }));
  });
}

void LibraryCtl::remove_root(std::filesystem::path root, Cx& cx) {
  if (!library_) return;
  spawn_detached(cx, [library = *library_, root = std::move(root)](
                         ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) -> ui::Task<void> {
    // The job captures its own copy of the path, so it does not refer back to the task's frame
    // when it runs on the writer thread. As in remove_category, the event is left to
    // write_request, which knows the removed ids.
    actor::WriteJob<std::vector<std::int64_t>> job{
        [root](tembro_library::db::Connection& connection) {
          return remove_root_request(connection, root);
        },
        std::nullopt};
    ui::Task<LibraryResult<std::vector<std::int64_t>>> write =
        write_request(library, std::move(job));
    LibraryResult<std::vector<std::int64_t>> removed = co_await std::move(write);
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      if (!removed) {
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot remove a root: {}",
                        removed.error().full_text());
        c.notice(text("actions.remove.failed"), kFailure, cx);
        return;
      }
      // No condition is needed here, unlike in remove_category: a root was the thing being
      // removed, so success means the watcher must look at its roots again.
      c.notify_watcher_roots_changed();
    }));
  });
}

void LibraryCtl::rescan(Cx& cx) {
  if (!library_) {
    notice(text("actions.unavailable"), kFailure, cx);
    return;
  }
  // Two signs of a running rescan are checked. The count covers one started here, from this call
  // until its reply, and the flag covers one known through Refresh progress events. In either case
  // the call is dropped without a notice.
  if (rescans_running_ != 0 || rescanning_flag_) return;
  // Set before the task is spawned, so a second call made before the first progress event already
  // returns above.
  rescans_running_ = 1;
  sync_busy(cx);
  spawn_detached(cx, [reply = indexer::start_refresh(*library_)](
                         ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await await_indexer(std::move(reply));
    indexer::IndexResult outcome = scan_result(std::move(answer));
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      if (c.rescans_running_ > 0) --c.rescans_running_;
      // Progress events alone may not clear the flag: a refresh that fails at 40 of 100 leaves it
      // set. Clearing it with the last running rescan keeps the page from showing a scan that has
      // ended.
      if (c.rescans_running_ == 0) c.rescanning_flag_ = false;
      c.sync_busy(cx);
      if (!outcome) {
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: rescan failed: {}", outcome.error().message());
        c.notice(text("actions.rescan.failed"), kFailure, cx);
        return;
      }
      // Songs that are new and songs read again count together as read: 3 added and 2 updated give
      // 5.
      const std::string read = std::to_string(outcome->added + outcome->updated);
      const std::string missing = std::to_string(outcome->missing.size());
      const std::string failed = std::to_string(outcome->unreadable.size());
      // One missing or unreadable file is enough to turn the notice from a success into a warning,
      // although the rescan itself went through.
      const bool clean = outcome->missing.empty() && outcome->unreadable.empty();
      c.notice(i18n::t_with("actions.rescan.done",
                            {{"read", read}, {"missing", missing}, {"failed", failed}}),
               clean ? kSuccess : kWarning, cx);
    }));
  });
}

void LibraryCtl::import_folder(std::optional<std::filesystem::path> folder, Cx& cx) {
  // This is the continuation of pick_path, so the flag is cleared before the early returns. If a
  // cancelled dialog left it set, no further dialog could open.
  picker_open_ = false;
  if (!folder) return;
  if (!library_) {
    notice(text("actions.unavailable"), kFailure, cx);
    return;
  }
  // Imports are counted and not refused while one is running, unlike rescans. The count goes up
  // before the task is spawned, and the reply's handler takes it down again.
  ++imports_running_;
  sync_busy(cx);
  // The folder is added on a thread of its own, since add_root_thread blocks on the indexing lock
  // and on the scan. The start function comes from the controller's setup, the same one the
  // shutdown thread uses.
  auto reply = indexer::spawn_task<ImportResult>(
      *library_,
      [folder = std::move(*folder)](actor::Library library,
                                    base::oneshot::Sender<ImportResult> sender) mutable {
        add_root_thread(std::move(library), std::move(folder), std::move(sender));
      },
      start_thread_);
  spawn_detached(cx, [reply = std::move(reply)](ui::WeakEntity<LibraryCtl> self,
                                                ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await await_indexer(std::move(reply));
    // A thread that never started, or ended by a fault, counts as a failed import, so the
    // busy count always comes back down.
    ImportResult result = answer ? std::move(*answer)
                                 : ImportResult(tl::unexpected(actor::AddRootError(LibraryError::closed())));
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      if (c.imports_running_ > 0) --c.imports_running_;
      // With two imports running, the first reply takes the count from 2 to 1 and leaves the flag
      // alone; the second takes it to 0 and clears it. This also covers an import that failed
      // before its progress reached the total.
      if (c.imports_running_ == 0) c.importing_flag_ = false;
      c.sync_busy(cx);
      if (!result) {
        // An unreadable folder gets its own notice and no log entry. Other failures, a closed
        // library among them, are logged and share the general notice.
        if (result.error().root_unreadable()) {
          c.notice(text("actions.import.unreadable"), kFailure, cx);
          return;
        }
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: import failed: {}", result.error().message());
        c.notice(text("actions.import.failed"), kFailure, cx);
        return;
      }
      // Comes before the report is examined, because the import succeeded as a whole. The watcher
      // must learn of the root even when the notice below is a warning about an empty-looking
      // folder or unreadable files.
      c.notify_watcher_roots_changed();
      const tembro_library::reconcile::SyncReport& report = *result;
      // Tested before the counts, so a root that looks empty gets this warning and is not
      // announced as a finished import with 0 songs added.
      if (report.root_looks_empty) {
        c.notice(text("actions.import.offline"), kWarning, cx);
        return;
      }
      const std::string added = std::to_string(report.added);
      // Files and directories that could not be read are added up: 2 files and 1 directory are
      // reported as 3 failed.
      const std::uint64_t failed = report.unreadable.size() + report.unreadable_dirs.size();
      if (failed > 0) {
        const std::string failed_text = std::to_string(failed);
        c.notice(i18n::t_with("actions.import.partial", {{"added", added}, {"failed", failed_text}}),
                 kWarning, cx);
        return;
      }
      // Two lists make up the missing number, so 1 in the first and 2 in the second show as 3.
      // Missing files leave this notice a success, whereas in rescan they make it a warning.
      const std::string missing =
          std::to_string(report.missing.size() + report.marked_missing.size());
      c.notice(i18n::t_with("actions.import.done", {{"added", added}, {"missing", missing}}),
               kSuccess, cx);
    }));
  });
}

void LibraryCtl::set_cover_from_file(SongListKey key, std::optional<std::filesystem::path> file,
                                     Cx& cx) {
  // Cleared ahead of the checks below, for the same reason as in import_folder: a cancelled dialog
  // or a key that takes no cover must still let the next dialog open.
  picker_open_ = false;
  // A cover needs a chosen file, an open library handle, a directory to store it in and an album
  // or folder key. If one of these is lacking, the call ends without a notice.
  if (!file || !library_ || !covers_dir_ || key.kind == store::LibraryCategoryKind::Playlist) {
    return;
  }
  spawn_detached(
      cx,
      [library = *library_, key, file = std::move(*file),
       dir = *covers_dir_](ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) -> ui::Task<void> {
        // Reading and storing the image runs in the background, off the foreground task. The
        // closure copies both paths, so it does not depend on this frame.
        ui::Task<tl::expected<tembro_library::covers::CoverInfo, std::string>> store_job =
            cx.background().spawn([file, dir] { return player::store_cover_file(file, dir); });
        auto stored = co_await std::move(store_job);
        // The two steps fail with different error types, so their texts are gathered here. An
        // empty value after both steps means the cover was stored and recorded.
        std::optional<std::string> failure;
        if (!stored) {
          failure = stored.error();
        } else {
          // The database is written only after the file was stored, so a failed store leaves the
          // category's existing cover entry untouched.
          actor::WriteJob<void> job{
              [key, cover = *stored](tembro_library::db::Connection& connection) {
                return set_cover_request(connection, key, cover);
              },
              std::nullopt};
          ui::Task<LibraryResult<void>> write = write_request(library, std::move(job));
          LibraryResult<void> written = co_await std::move(write);
          if (!written) failure = written.error().full_text();
        }
        // Success needs no notice here: write_request has already broadcast a Changed event to the
        // subscribers.
        if (!failure) co_return;
        // Logged even when the controller is gone by now.
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot set the cover: {}", *failure);
        UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
          c.notice(text("actions.cover.failed"), kFailure, cx);
        }));
      });
}

void LibraryCtl::add_saved_file(std::filesystem::path file, std::string name, Cx& cx) {
  // The notice speaks only of the file being saved, which does not depend on a library, so its
  // absence is no failure here.
  if (!library_) {
    notice(i18n::t_with("save_as.saved", {{"name", name}}), kSuccess, cx);
    return;
  }
  std::vector<std::filesystem::path> files{std::move(file)};
  spawn_detached(cx, [reply = indexer::add_files(*library_, std::move(files)), name = std::move(name)](
                         ui::WeakEntity<LibraryCtl> self, ui::AsyncApp cx) mutable -> ui::Task<void> {
    auto answer = co_await await_indexer(std::move(reply));
    indexer::IndexResult outcome = scan_result(std::move(answer));
    UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) {
      // One song added or updated is enough for the notice that the file is in the library. A scan
      // that succeeded with 0 added and 0 updated falls through to the warning below, just as a
      // failed one does.
      if (outcome && outcome->added + outcome->updated > 0) {
        c.notice(i18n::t_with("save_as.added", {{"name", name}}), kSuccess, cx);
        return;
      }
      // Only a real error is logged. A scan that merely took nothing in gives the same notice
      // without a log entry.
      if (!outcome) {
        TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot add the saved file: {}",
                        outcome.error().message());
      }
      c.notice(i18n::t_with("save_as.saved", {{"name", name}}), kWarning, cx);
    }));
  });
}

} // namespace tembro::library_ctl
