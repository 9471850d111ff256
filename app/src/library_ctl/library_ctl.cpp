// The controller's frame: building it, notices, the library's events, the background
// jobs it starts once the library is open, and closing the library at quit.
#include <tembro/library_ctl/library_ctl.hpp>

#include <atomic>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <base/thread.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_library/indexer/index_outcome.hpp>

#include "library_ctl/frame.hpp"

namespace tembro::library_ctl {

namespace actor = tembro_library::actor;
namespace indexer = tembro_library::indexer;
namespace i18n = tembro_core::i18n;

// Control runs from create() into start(), which registers the quit hook, subscribes to the
// library's events and, when the library is already open, does at once what a Ready event would
// otherwise trigger. From then on one foreground task feeds the events to the controller, which
// turns them into flag changes, notices, playlist reloads or the start of the watcher. At quit the
// watcher and a library handle move to a thread of their own, and the app waits on a one-shot
// channel until that thread is through. With no library, start() sets up the quit hook and nothing
// else.
std::string debug_form(tembro_library::store::SongListKey key) {
  using Kind = tembro_library::store::LibraryCategoryKind;
  const char* kind = key.kind == Kind::Album ? "Album" : key.kind == Kind::Folder ? "Folder" : "Playlist";
  return fmt::format("{}({})", kind, key.id);
}

// Works in two steps: the object is built inside new_entity without using its context, and start()
// runs in a separate update afterwards, when the entity exists and the tasks it spawns can hold a
// weak handle to it.
ui::Entity<LibraryCtl> LibraryCtl::create(ui::App& app, LibraryCtlSetup setup) {
  ui::Entity<LibraryCtl> ctl =
      app.new_entity<LibraryCtl>([&](Cx&) { return LibraryCtl(std::move(setup)); });
  ctl.update(app, [](LibraryCtl& c, Cx& cx) { c.start(cx); });
  return ctl;
}

LibraryCtl::LibraryCtl(LibraryCtlSetup setup)
    : library_(std::move(setup.library)), covers_dir_(std::move(setup.covers_dir)),
      picker_(std::move(setup.picker)), watch_timings_(setup.watch_timings),
      start_thread_(setup.start_thread), spawn_watcher_(std::move(setup.spawn_watcher)) {}

LibraryCtl::~LibraryCtl() = default;

namespace {

ui::Task<void> wait_until_closed(base::oneshot::Receiver<std::monostate> done) {
  co_await ui::recv(std::move(done));
}

} // namespace

void LibraryCtl::start(Cx& cx) {
  // Registered before the check for a library, so quitting takes the same path with or without
  // one. The returned task ends when the shutdown thread sends its message or drops the sender.
  quit_hook_ = cx.on_app_quit([](LibraryCtl& c, Cx&) -> ui::Task<void> {
    return wait_until_closed(c.start_shutdown_thread());
  });
  if (!library_) return;
  // subscribe() runs here, before the status is read below. A library that becomes ready between
  // the two shows up as an event, as a Ready status or as both, and start_watcher() tolerates
  // being called twice.
  event_task_ = cx.spawn([events = library_->subscribe()](ui::WeakEntity<LibraryCtl> self,
                                                          ui::AsyncApp cx) mutable -> ui::Task<void> {
    while (auto event = co_await ui::next(events)) {
      UI_CO_TRY(cx.update(self, [&](LibraryCtl& c, Cx& cx) { c.on_library_event(*event, cx); }));
    }
  });
  if (library_->status().kind == actor::OpenState::Kind::Ready) {
    start_watcher(cx);
    // The Ready event came before the subscription, so nothing else reads them.
    reload_playlists(cx);
  }
}

void LibraryCtl::notice(std::string message, NoticeKind kind, Cx& cx) {
  cx.emit(Notice{std::move(message), kind});
}

void LibraryCtl::sync_busy(Cx& cx) {
  // The library page reads importing() and rescanning() when it is told.
  cx.notify();
}

// Does nothing while watcher_ is empty, which is the case before the library is ready, after a
// failed start and once the shutdown has taken the watcher.
void LibraryCtl::notify_watcher_roots_changed() {
  if (watcher_) watcher_->roots_changed();
}

void LibraryCtl::on_library_event(const actor::LibraryEvent& event, Cx& cx) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, actor::LibraryEvent::Ready>) {
          start_watcher(cx);
          reload_playlists(cx);
        } else if constexpr (std::is_same_v<E, actor::LibraryEvent::Changed>) {
          // A change from whatever source clears both progress flags. The running counts stay as
          // they are, so an import or rescan started by this controller still counts until its own
          // reply arrives.
          importing_flag_ = false;
          rescanning_flag_ = false;
          sync_busy(cx);
        } else if constexpr (std::is_same_v<E, actor::LibraryEvent::Synced>) {
          const std::string added = std::to_string(e.summary.added);
          const std::string updated = std::to_string(e.summary.updated);
          const std::string removed = std::to_string(e.summary.gone.size());
          notice(i18n::t_with("actions.sync.changed",
                              {{"added", added}, {"updated", updated}, {"removed", removed}}),
                 kNeutral, cx);
        } else if constexpr (std::is_same_v<E, actor::LibraryEvent::Progress>) {
          switch (e.phase) {
          case tembro_library::ProgressPhase::AddRoot:
            // The flag holds while work remains: 3 of 10 sets it, 10 of 10 clears it, and so does
            // 0 of 0.
            importing_flag_ = e.done < e.total;
            break;
          case tembro_library::ProgressPhase::Refresh:
            rescanning_flag_ = e.done < e.total;
            break;
          case tembro_library::ProgressPhase::Backfill:
          case tembro_library::ProgressPhase::Metadata:
            break; // neither is an import or a rescan the person asked for
          }
          sync_busy(cx);
        } else if constexpr (std::is_same_v<E, actor::LibraryEvent::PlaylistsChanged>) {
          reload_playlists(cx);
        }
      },
      event.value);
}

// Reached from start() and from the Ready event, but the body runs at most once per controller.
// The flag is set before the watcher is spawned, so a watcher that failed to start is not tried
// again by a later call.
void LibraryCtl::start_watcher(Cx& cx) {
  if (!library_ || watcher_started_) return;
  watcher_started_ = true;

  // The backfill goes first: it runs even when the watcher cannot start.
  spawn_detached(cx, [reply = indexer::start_backfill(*library_)](
                         ui::WeakEntity<LibraryCtl>, ui::AsyncApp) mutable -> ui::Task<void> {
    // The task does not use the controller, so the outcome is logged even when the controller is
    // gone. A task that ended without a reply arrives here as a closed-library error.
    indexer::IndexResult result = scan_result(co_await await_indexer(std::move(reply)));
    if (!result) {
      TEMBRO_LOG_WARN(kLogTarget, "library ctl: tag backfill failed: {}", result.error().message());
    }
  });

  auto spawned = spawn_watcher_(*library_, watch_timings_);
  if (!spawned) {
    TEMBRO_LOG_WARN(kLogTarget, "library ctl: cannot start the watcher: {}",
                    spawned.error().message());
    return;
  }
  watcher_.reset();
  watcher_.emplace(std::move(*spawned));
}

namespace {

// Never destroyed: read at the very end of the program, while a shutdown thread may run.
std::atomic<int>& live_shutdowns() {
  static auto* count = new std::atomic<int>(0);
  return *count;
}

} // namespace

// True from just before the thread is requested until its body has finished. The count drops after
// the done message is sent, so this can still be true for a moment after the quit wait has ended.
bool LibraryCtl::shutdown_running() {
  return live_shutdowns().load() > 0;
}

base::oneshot::Receiver<std::monostate> LibraryCtl::start_shutdown_thread() {
  auto [done, finished] = base::oneshot::channel<std::monostate>();
  std::optional<tembro_library::watcher::WatcherHandle> watcher;
  if (watcher_) {
    watcher.emplace(std::move(*watcher_));
    watcher_.reset();
  }
  // A thread that cannot start drops this body here: the watcher is stopped on this
  // thread, the library is left to its last handle and the dropped sender ends the wait.
  live_shutdowns().fetch_add(1);
  // The count was raised before this call, so even a thread that finishes at once cannot lower it
  // first.
  auto thread = start_thread_(
      {"tembro-shutdown", "tembro-shutdown"},
      [watcher = std::move(watcher), library = library_, done = std::move(done)]() mutable {
        // An exception from either step ends up in the log, and the two lines after the handler
        // still run, so the app's wait ends and the count comes back down.
        try {
          // The watcher goes before the library, so its thread is no longer running when the
          // library is told to close.
          watcher.reset(); // stops the watcher thread and joins it
          if (library) {
            library->close().wait_blocking();
            library.reset();
          }
        } catch (...) {
          TEMBRO_LOG_ERROR(kLogTarget, "library ctl: shutdown failed: {}", base::current_exception_text());
        }
        done.send(std::monostate{});
        live_shutdowns().fetch_sub(1);
      });
  if (!thread) {
    // The body never ran, so the decrement it would have made is made here.
    live_shutdowns().fetch_sub(1);
    TEMBRO_LOG_ERROR(kLogTarget, "library ctl: cannot start the shutdown thread: {}",
                     thread.error().message());
  } else {
    thread->detach();
  }
  return std::move(finished);
}

// The global holds a weak handle and so does not keep the controller alive. A later get() returns
// nullopt both when nothing was installed and when the controller is gone.
void LibraryCtlHandle::install(ui::App& app, ui::WeakEntity<LibraryCtl> ctl) {
  app.set_global(LibraryCtlHandle{std::move(ctl)});
}

std::optional<ui::Entity<LibraryCtl>> LibraryCtlHandle::get(const ui::App& app) {
  const LibraryCtlHandle* handle = app.try_global<LibraryCtlHandle>();
  if (!handle) return std::nullopt;
  return handle->ctl.upgrade();
}

} // namespace tembro::library_ctl
