// The song list's state: creation, the library watch, loading and landing, selection and
// playing. Its drawing is in render.cpp.
#include <tembro/views/song_list/song_list.hpp>

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <kelvane/toast/queue.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/player/player.hpp>
#include <tembro/views/song_row/song_row.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/indexer/index_outcome.hpp>

namespace tembro::views::song_list {

namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
using tembro_core::queue::SongRef;
using tembro_library::LibraryError;
using tembro_library::LibraryResult;

namespace {

constexpr const char* kLogTarget = "tembro::views::song_list";

// A reply that never came, an empty optional, becomes an ordinary closed() error, so callers test
// one result instead of an optional around a result.
template <class T> LibraryResult<T> library_result(std::optional<LibraryResult<T>> reply) {
  if (!reply) return tl::unexpected(LibraryError::closed());
  return std::move(*reply);
}

// The refs keep the order of the songs and any duplicates; play_all relies on the front one being
// the first row.
std::vector<SongRef> song_refs(const std::vector<tembro_core::Song>& songs) {
  std::vector<SongRef> refs;
  refs.reserve(songs.size());
  for (const tembro_core::Song& song : songs)
    refs.push_back(song.id);
  return refs;
}

// Only a file that is plainly not there counts: one that cannot be looked at (no
// permission, a slow mount) is left for the player to report.
bool file_gone(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form reports failure through its result instead of throwing. The code itself is
  // not read, since the returned type already tells not_found apart from a path that could not be
  // looked at.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return status.type() == std::filesystem::file_type::not_found;
}

// Makes one file system call per path, so its cost grows with the list and the slowness of the
// disk; load() therefore runs it on a worker. The result is keyed by path, so two rows of the same
// file share one mark.
std::set<std::filesystem::path> gone_files(const std::vector<std::filesystem::path>& paths) {
  std::set<std::filesystem::path> gone;
  for (const std::filesystem::path& path : paths)
    if (file_gone(path)) gone.insert(path);
  return gone;
}

} // namespace

ui::Entity<SongList> SongList::create(SongListSetup setup, ui::App& app) {
  ui::Entity<SongList> list = app.new_entity<SongList>([&](Cx& cx) {
    SongList s;
    s.key_ = setup.key;
    s.library_ = std::move(setup.library);
    s.covers_dir_ = std::move(setup.covers_dir);
    s.image_cache_ = std::move(setup.image_cache);
    // The rows are one tab stop: the arrows move the selection, Enter plays it.
    s.focus_ = cx.app().focus_handle();
    s.focus_.tab_stop(true);
    s.banner_ = banner::Banner::create(cx.weak_entity(), cx.app());
    return s;
  });
  // A separate update once the entity exists: start() may set state_ and notify, and must do so on
  // the finished list rather than on the local s above.
  list.update(app, [](SongList& s, Cx& cx) { s.start(cx); });
  return list;
}

// Subscribes to the library before the first load, so a change made while that load runs still
// brings an event and another load. Without a library there is nothing to watch, and load() ends
// in Failed.
void SongList::start(Cx& cx) {
  if (library_) {
    watch_task_ = cx.spawn([events =
                                library_->subscribe()](ui::WeakEntity<SongList> self,
                                                       ui::AsyncApp acx) mutable -> ui::Task<void> {
      while (auto event = co_await ui::next(events)) {
        UI_CO_TRY(acx.update(self, [&](SongList& s, Cx& cx) { s.on_library_event(*event, cx); }));
      }
    });
  }
  if (const player::PlayerHandle* handle = cx.app().try_global<player::PlayerHandle>()) {
    player_subscription_ = cx.observe(handle->player, [](SongList& s, ui::Entity<player::Player>,
                                                         Cx& scx) { s.read_now_playing(scx); });
  }
  // Read once by hand, so a song already playing is marked without waiting for the player's next
  // change.
  read_now_playing(cx);
  load(cx);
}

// Copies the current song and the playing flag out of the player, so drawing can mark a row
// without asking the player again. With no player registered the last values stay.
void SongList::read_now_playing(Cx& cx) {
  const player::PlayerHandle* handle = cx.app().try_global<player::PlayerHandle>();
  if (!handle) return;
  const player::Player& p = handle->player.read(cx.app());
  std::optional<SongRef> current = p.queue().current;
  const bool playing = p.playing();
  // Player changes that touch neither value end here and cost no redraw.
  if (current == current_song_ && playing == playing_) return;
  current_song_ = std::move(current);
  playing_ = playing;
  cx.notify();
}

// Decides which library events are worth a reload. None carries rows into the list: the answer is
// a full load() of the current key, whichever category the event was about.
void SongList::on_library_event(const actor::LibraryEvent& event, Cx& cx) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, actor::LibraryEvent::OpenFailed> ||
                      std::is_same_v<E, actor::LibraryEvent::Synced>) {
          // An open failure is the page's to show; a watcher batch that changed songs is
          // followed by Changed.
        } else if constexpr (std::is_same_v<E, actor::LibraryEvent::Progress>) {
          // Only the closing step of the metadata phase reloads: 40 of 40 does, 39 of 40 does not.
          // Reloading at each step would read the list again for every bit of progress.
          if (e.phase == tembro_library::ProgressPhase::Metadata && e.done == e.total) load(cx);
        } else {
          // The default for every other event, including any kind added to the variant later.
          load(cx);
        }
      },
      event.value);
}

// Moves the list to another category. key_ changes first, because answers still on their way are
// compared with it, and everything drawn from the old rows is cleared before load(), so no old
// song can be chosen under the new key. The same key again is ignored, which keeps the selection
// and scroll position.
void SongList::set_key(SongListKey key, Cx& cx) {
  if (key == key_) return;
  key_ = key;
  state_ = SongListState::Loading;
  category_.reset();
  // A new empty vector rather than a cleared one: a play check still running may share the old
  // rows.
  rows_ = std::make_shared<const std::vector<tembro_core::Song>>();
  missing_ = std::make_shared<const std::set<std::filesystem::path>>();
  selected_.reset();
  banner_collapsed_ = false;
  banner_->update(cx.app(), [](banner::Banner& b, banner::Banner::Cx& bcx) { b.reset(bcx); });
  list_.scroll_to_item(0, kelvane::list::ScrollAlign::Top);
  load(cx);
  cx.notify();
}

// Reads the category, then its songs, then looks for their files, and hands all three to
// apply_load_result() in one update. state_ is not set to Loading here, so a reload after a
// library event leaves the present rows up until the new ones land.
void SongList::load(Cx& cx) {
  if (!library_) {
    state_ = SongListState::Failed;
    cx.notify();
    return;
  }
  load_task_ = cx.spawn([library = *library_, key = key_](ui::WeakEntity<SongList> self,
                                                          ui::AsyncApp acx) -> ui::Task<void> {
    auto category_reply = library.category(key);
    LibraryResult<std::optional<store::CategoryRow>> category =
        library_result(co_await ui::recv(std::move(category_reply)));
    // Has three cases: empty when the songs were never asked for, an error when reading them
    // failed, otherwise the rows.
    std::optional<LibraryResult<std::vector<tembro_core::Song>>> songs;
    // A category that is gone has no songs to read.
    if (category && *category) {
      auto songs_reply = library.songs_in(key);
      songs.emplace(library_result(co_await ui::recv(std::move(songs_reply))));
    }
    // The files are looked at away from the main thread, so a long list on a slow disk
    // never holds up a frame; the rows land with their marks.
    std::set<std::filesystem::path> missing;
    if (songs && *songs) {
      std::vector<std::filesystem::path> paths;
      paths.reserve((*songs)->size());
      for (const tembro_core::Song& song : **songs)
        paths.push_back(song.file_path);
      // The job owns its copy of the paths, while songs stays with this coroutine to be moved into
      // the list afterwards.
      auto job = acx.background().spawn([paths = std::move(paths)] { return gone_files(paths); });
      missing = co_await std::move(job);
    }
    (void)acx.update(self, [&](SongList& s, Cx& cx) {
      s.apply_load_result(key, std::move(category), std::move(songs), std::move(missing), cx);
    });
  });
}

// Lands a finished load. When category holds a row, songs must hold a result, as load() ensures;
// the last branch dereferences it untested. Rows and marks are replaced together, so the marks
// always come from a look at these rows.
void SongList::apply_load_result(SongListKey key,
                                 LibraryResult<std::optional<store::CategoryRow>> category,
                                 std::optional<LibraryResult<std::vector<tembro_core::Song>>> songs,
                                 std::set<std::filesystem::path> missing, Cx& cx) {
  // An answer for a category left meanwhile is dropped, or its songs would appear under the new
  // key.
  if (key != key_) return;
  // The category's error comes first; an empty songs is no error, only a category that was gone.
  const LibraryError* error = !category            ? &category.error()
                              : (songs && !*songs) ? &songs->error()
                                                   : nullptr;
  if (error) {
    TEMBRO_LOG_WARN(kLogTarget, "song list: cannot read {}: {}", library_ctl::debug_form(key),
                    error->full_text());
    // Rows, marks and selection of the last good load stay as they are; only the state tells of
    // the failure.
    state_ = SongListState::Failed;
  } else if (!*category) {
    category_.reset();
    rows_ = std::make_shared<const std::vector<tembro_core::Song>>();
    missing_ = std::make_shared<const std::set<std::filesystem::path>>();
    selected_.reset();
    state_ = SongListState::Gone;
    cx.emit(CategoryGone{key});
  } else {
    category_ = std::move(**category);
    rows_ = std::make_shared<const std::vector<tembro_core::Song>>(std::move(**songs));
    missing_ = std::make_shared<const std::set<std::filesystem::path>>(std::move(missing));
    state_ = SongListState::Loaded;
    // The selection survives a reload by row number, not by song. With row 9 selected, a reload
    // down to 9 rows clears it, while row 3 stays selected whichever song is there now.
    if (selected_ && *selected_ >= rows_->size()) selected_.reset();
  }
  cx.notify();
}

// Selects without playing. No row, or one past the end, leaves the present selection alone.
void SongList::select_row(std::optional<std::size_t> row, Cx& cx) {
  if (!row || *row >= rows_->size()) return;
  selected_ = row;
  cx.notify();
}

void SongList::on_select(std::size_t row, bool from_keyboard, Cx& cx) {
  selected_ = row;
  // Moving through the rows by keyboard must not start each song passed; there, playing waits for
  // on_activate().
  if (!from_keyboard) play_row(row, cx);
  cx.notify();
}

void SongList::on_activate(std::size_t row, Cx& cx) {
  play_row(row, cx);
}

bool SongList::row_missing(std::size_t row) const {
  return row < rows_->size() && missing_->contains((*rows_)[row].file_path);
}

// First of two steps. A row already marked missing is refused at once, without a look at the disk,
// so a file put back stays refused until the next load lands. Other rows go through a worker to
// play_checked_row().
void SongList::play_row(std::size_t row, Cx& cx) {
  if (row >= rows_->size()) return;
  const tembro_core::Song& song = (*rows_)[row];
  if (missing_->contains(song.file_path)) {
    tell_missing(song, cx);
    return;
  }
  // A file removed since the rows landed is found here, before the player would fail on
  // it and skip on through the queue. The look is a worker's: on a stalled mount it must
  // not freeze the window.
  play_task_ = cx.spawn([song, rows = rows_, key = key_](ui::WeakEntity<SongList> self,
                                                         ui::AsyncApp acx) -> ui::Task<void> {
    // The closure keeps a copy of the song and shares the rows as they were when chosen, so a
    // reload during the wait can replace rows_ without changing what is queued.
    auto job = acx.background().spawn([path = song.file_path] { return file_gone(path); });
    const bool gone = co_await std::move(job);
    (void)acx.update(self, [&](SongList& s, Cx& cx) {
      // Another category shown meanwhile: the choice was of rows no longer there.
      if (s.key_ == key) s.play_checked_row(song, rows, gone, cx);
    });
  });
}

// Second step, back on the list with the worker's answer. It queues the rows handed in, not rows_,
// which may have been replaced since.
void SongList::play_checked_row(const tembro_core::Song& song,
                                const std::shared_ptr<const std::vector<tembro_core::Song>>& rows,
                                bool gone, Cx& cx) {
  if (gone) {
    if (!missing_->contains(song.file_path)) {
      // The set behind missing_ is const and may be shared, so a copy with one more path takes its
      // place.
      auto marks = std::make_shared<std::set<std::filesystem::path>>(*missing_);
      marks->insert(song.file_path);
      missing_ = std::move(marks);
      cx.notify();
    }
    tell_missing(song, cx);
    return;
  }
  const player::PlayerHandle* handle = cx.app().try_global<player::PlayerHandle>();
  if (!handle) return;
  SongRef start = song.id;
  handle->player.update(cx.app(), [&](player::Player& p, ui::Context<player::Player>& pcx) {
    // Choosing the song that is already current pauses or resumes it instead of queueing the
    // category again.
    if (p.queue().current && *p.queue().current == start) {
      p.toggle_play(pcx);
    } else {
      p.play_category_result(song_refs(*rows), start, pcx);
    }
  });
}

void SongList::tell_missing(const tembro_core::Song& song, Cx& cx) {
  namespace i18n = tembro_core::i18n;
  const std::string title = song_row::display_title(song);
  const std::string name = title.empty() ? std::string(i18n::t("player.toast.unknown_track"))
                                         : fmt::format("\u201c{}\u201d", title);
  kelvane::toast::Toast toast;
  toast.title = ui::SharedString(std::string(i18n::t("player.toast.track_failed_title")));
  toast.message = ui::SharedString(i18n::t_with("player.toast.kind.not_found", {{"title", name}}));
  toast.kind = kelvane::toast::ToastKind::Warning;
  if (!window_) {
    TEMBRO_LOG_WARN(kLogTarget, "song list: no window: {}", toast.message.view());
    return;
  }
  // After this update: the choice may come from inside the window's own event.
  cx.app().defer([window = *window_, toast = std::move(toast)](ui::App& app) mutable {
    (void)window.update(app, [&](ui::Window& w, ui::App& a) {
      kelvane::toast::push_toast(w, a, std::move(toast));
    });
  });
}

// An empty list gets its toast even when no player is registered, hence the order of the two
// checks.
void SongList::play_all(ui::Window& window, Cx& cx) {
  std::vector<SongRef> refs = song_refs(*rows_);
  const player::PlayerHandle* handle = cx.app().try_global<player::PlayerHandle>();
  if (refs.empty()) {
    kelvane::toast::Toast toast;
    toast.message =
        ui::SharedString(std::string(tembro_core::i18n::t("song_list.empty_play.message")));
    kelvane::toast::push_toast(window, cx.app(), std::move(toast));
    return;
  }
  if (!handle) return;
  // Copied out before refs itself is moved into the player.
  SongRef start = refs.front();
  handle->player.update(cx.app(), [&](player::Player& p, ui::Context<player::Player>& pcx) {
    p.play_category_result(std::move(refs), std::move(start), pcx);
  });
}

// With heights 300 and 80, d is 220 and the banner collapses once the offset passes 236. At 240
// the rows move to 20, still above the 15 at which it opens again, so the move cannot undo the
// collapse. With d at 50 the limit of 120 decides instead.
void SongList::update_banner_collapse(float scroll_offset, Cx& cx) {
  // Never negative, so heights that are equal or not yet set move nothing.
  const float d = std::max(banner_heights_.expanded - banner_heights_.collapsed, 0.0f);
  bool collapse = banner_collapsed_;
  // Two thresholds far apart, so a scroll that rests between them never flickers.
  if (banner_collapsed_) {
    collapse = scroll_offset >= 15.0f;
  } else if (scroll_offset > 120.0f && scroll_offset - d > 16.0f) {
    collapse = true;
  }
  if (collapse == banner_collapsed_) return;
  banner_collapsed_ = collapse;
  // The body's top padding of d goes with the collapse: moving the rows up by as much
  // keeps the same songs under the pointer.
  if (collapse) list_.set_scroll_offset(std::max(scroll_offset - d, 0.0f));
  const ui::Instant now = cx.app().now();
  banner_->update(cx.app(), [&](banner::Banner& b, banner::Banner::Cx& bcx) {
    b.start(collapse, now, bcx);
  });
  cx.notify();
}

} // namespace tembro::views::song_list
