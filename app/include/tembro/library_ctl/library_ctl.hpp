// The library controller: the UI-thread entity through which the views reach the library.
//
// Every operation checks that the library is there, hands its request to the library's
// reader or writer thread (or to a scanner thread) together with a clone of the handle,
// and returns at once. A detached foreground task awaits the one-shot reply and applies
// it to the controller through a weak handle: a controller released in the meantime
// drops the reply. A reply channel that closes without a value counts as the library
// error "library is closed". Outcomes reach the user as Notice events (the library page
// turns them into toasts); failures are also logged under the target
// "tembro::library_ctl".
//
// At creation the controller follows the library's change events for its whole life,
// starts the tag backfill and the folder watcher once the library is open, and registers
// a quit hook that stops the watcher and closes the library on a thread of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <base/oneshot.hpp>

#include <tembro_library/actor/library.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/store/categories.hpp>
#include <tembro_library/store/keys.hpp>
#include <tembro_library/watcher/watcher.hpp>
#include <ui/app.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/view.hpp>

namespace tembro::library_ctl {

inline constexpr const char* kLogTarget = "tembro::library_ctl";

// How a notice reads, as one of the kit's toast kinds: neutral is the plain one.
enum class NoticeKind : std::uint8_t { Neutral, Success, Warning, Failure };
// The short names the controller and the views write the kinds with.
inline constexpr NoticeKind kNeutral = NoticeKind::Neutral;
inline constexpr NoticeKind kSuccess = NoticeKind::Success;
inline constexpr NoticeKind kWarning = NoticeKind::Warning;
inline constexpr NoticeKind kFailure = NoticeKind::Failure;

// What the controller wants shown as a toast: the text, translated when it was emitted,
// and the kit's toast kind.
struct Notice {
  std::string message;
  NoticeKind kind = NoticeKind::Neutral;

  friend bool operator==(const Notice&, const Notice&) = default;
};

// Asks the user for one file (files true) or one folder: the chosen path, or none when
// the user cancelled, the platform failed or its answer was dropped.
class PathPicker {
 public:
  virtual ~PathPicker() = default;
  virtual ui::Task<std::optional<std::filesystem::path>> pick(bool files, ui::AsyncApp cx) = 0;
};

// What a picker makes of a path prompt's answer (asked for one path): the first path;
// none for a cancelled prompt or an empty list.
[[nodiscard]] std::optional<std::filesystem::path>
first_chosen(std::optional<std::vector<std::filesystem::path>> answer);

// The debug form of a category key, as log lines show it: "Album(12)".
[[nodiscard]] std::string debug_form(tembro_library::store::SongListKey key);

struct LibraryCtlSetup {
  // None when the library could not be started at all.
  std::optional<tembro_library::actor::Library> library;
  // The cover cache folder; none disables setting covers.
  std::optional<std::filesystem::path> covers_dir;
  std::shared_ptr<PathPicker> picker;
  tembro_library::watcher::WatchTimings watch_timings{};
  // Replaced by tests to make thread creation fail.
  tembro_library::indexer::ThreadStarter start_thread = base::spawn_thread;
  // Starts the folder watcher; replaced by tests to make its start fail.
  std::function<tl::expected<tembro_library::watcher::WatcherHandle, std::error_code>(
      tembro_library::actor::Library, tembro_library::watcher::WatchTimings)>
      spawn_watcher = [](tembro_library::actor::Library library,
                         tembro_library::watcher::WatchTimings timings) {
        return tembro_library::watcher::spawn_thread(std::move(library), timings);
      };
};

// What the library page gives the controller so that the dialogs show on it.
struct DialogHost {
  // A save-as, lyrics or timeline dialog made at its first opening: render it from now on.
  std::function<void(ui::AnyView, ui::App&)> add_dialog_view;
  // The metadata editor that just opened, or none once it closed.
  std::function<void(std::optional<ui::AnyView>, ui::App&)> set_controller_dialog;
  // The editor wrote a file: read the page's data again.
  std::function<void(ui::App&)> reload;
};

// The dialogs the controller opens (tembro/views/dialogs/openers.hpp fills them): each
// kept from its first opening, the metadata editor only while it is open.
struct DialogSlots {
  std::optional<ui::AnyView> save_as;
  std::optional<ui::AnyView> lyrics;
  std::optional<ui::AnyView> timeline;
  std::optional<ui::AnyView> playlist;
  std::optional<ui::AnyView> editor;
  ui::Subscription editor_events;
  DialogHost host;
};

// Opens the library page's removal confirmation for a category and its name.
using ConfirmRemoval =
    std::function<void(tembro_library::store::SongListKey, std::string, ui::App&)>;

class LibraryCtl {
 public:
  using Cx = ui::Context<LibraryCtl>;
  using SongListKey = tembro_library::store::SongListKey;
  using Playlists = std::shared_ptr<const std::vector<tembro_library::store::CategoryRow>>;

  // Builds the controller, follows the library's events, registers the quit hook and,
  // when the library is open already, starts the backfill and the watcher.
  [[nodiscard]] static ui::Entity<LibraryCtl> create(ui::App& app, LibraryCtlSetup setup);

  LibraryCtl(const LibraryCtl&) = delete;
  LibraryCtl& operator=(const LibraryCtl&) = delete;
  LibraryCtl(LibraryCtl&&) = default;
  LibraryCtl& operator=(LibraryCtl&&) = delete;
  ~LibraryCtl();

  // ---- What the views read
  const Playlists& playlists() const { return playlists_; }
  // What the library page shows as busy.
  bool importing() const { return imports_running_ > 0 || importing_flag_; }
  bool rescanning() const { return rescans_running_ > 0 || rescanning_flag_; }
  bool picker_open() const { return picker_open_; }
  bool watcher_started() const { return watcher_started_; }
  bool has_watcher() const { return watcher_.has_value(); }

  // None when the library could not be started.
  const std::optional<tembro_library::actor::Library>& library() const { return library_; }
  DialogSlots& dialog_slots() { return dialog_slots_; }

  // ---- Operations
  void play_category(SongListKey key, Cx& cx);
  void reload_playlists(Cx& cx);
  void add_to_playlist(std::int64_t playlist_id, std::int64_t song_id, Cx& cx);
  void remove_from_playlist(std::int64_t playlist_id, std::int64_t song_id, Cx& cx);
  // The page hands over its confirmation dialog; each hand-over replaces the earlier one.
  void set_confirm_removal(ConfirmRemoval confirm) { confirm_removal_ = std::move(confirm); }
  // Reads the category and asks for confirmation with its name; a category that is gone
  // asks nothing.
  void confirm_remove(SongListKey key, Cx& cx);
  void remove_category(SongListKey key, Cx& cx);
  void remove_root(std::filesystem::path root, Cx& cx);
  void rescan(Cx& cx);
  // The two pickers: a folder to import, a picture for a card.
  void pick_folder_to_import(Cx& cx);
  void pick_cover(SongListKey key, Cx& cx);
  // The continuations of the pickers; each clears the picker's open flag first.
  void import_folder(std::optional<std::filesystem::path> folder, Cx& cx);
  void set_cover_from_file(SongListKey key, std::optional<std::filesystem::path> file, Cx& cx);
  // A file the save-as dialog wrote; name is what the user sees of it.
  void add_saved_file(std::filesystem::path file, std::string name, Cx& cx);
  void start_watcher(Cx& cx);
  void on_library_event(const tembro_library::actor::LibraryEvent& event, Cx& cx);
  // Takes the watcher out and starts the "tembro-shutdown" thread, which stops the
  // watcher and closes the library; the receiver completes when that is done (or when
  // the thread could not start). The thread owns what it touches: the watcher handed to
  // it, a share of the library and its reply's sender; it logs through the never-
  // destroyed facade. So it may run on past the quit deadline, after the app is gone.
  base::oneshot::Receiver<std::monostate> start_shutdown_thread();
  // Whether a shutdown thread still runs: the program then ends without its static
  // teardown, which the library's own threads (SQLite, TagLib) may still be using.
  static bool shutdown_running();

 private:
  explicit LibraryCtl(LibraryCtlSetup setup);

  void start(Cx& cx);
  void notice(std::string message, NoticeKind kind, Cx& cx);
  // Hands the busy state on to whoever shows it.
  void sync_busy(Cx& cx);
  void notify_watcher_roots_changed();
  // Runs the continuation with the picker's answer; refused while a picker is open.
  template <class Continue> void pick_path(bool files, Continue next, Cx& cx);

  std::optional<tembro_library::actor::Library> library_;
  std::optional<std::filesystem::path> covers_dir_;
  std::shared_ptr<PathPicker> picker_;
  ConfirmRemoval confirm_removal_;
  tembro_library::watcher::WatchTimings watch_timings_;
  tembro_library::indexer::ThreadStarter start_thread_;
  decltype(LibraryCtlSetup::spawn_watcher) spawn_watcher_;
  Playlists playlists_ = std::make_shared<const std::vector<tembro_library::store::CategoryRow>>();
  std::optional<tembro_library::watcher::WatcherHandle> watcher_;
  std::uint64_t imports_running_ = 0;
  std::uint64_t rescans_running_ = 0;
  bool importing_flag_ = false;
  bool rescanning_flag_ = false;
  bool picker_open_ = false;
  bool watcher_started_ = false;
  DialogSlots dialog_slots_;
  ui::Task<void> event_task_;
  ui::Subscription quit_hook_;
};

// The application's way to the controller: the card menu, the song menu and the dialogs
// find it here. Installed by the library page when it creates the controller.
struct LibraryCtlHandle {
  ui::WeakEntity<LibraryCtl> ctl;

  static void install(ui::App& app, ui::WeakEntity<LibraryCtl> ctl);
  // None before it was installed or once the controller is released.
  static std::optional<ui::Entity<LibraryCtl>> get(const ui::App& app);
};

} // namespace tembro::library_ctl
