// The main window build's steps. A view's install step runs in an update of the main
// window and installs the view into its Shell slot (ShellHandle, Shell::install_view); a
// step that fails logs "cannot install ...: {}" and leaves the slot empty.
#include "main_window_steps.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <kelvane/focus.hpp>
#include <kelvane/overlay/dialog/modal_stack.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro/app/dock_menu.hpp>
#include <tembro/app/placement.hpp>
#include <tembro/cli/positional_args.hpp>
#include <tembro/commands/command_center.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/library_ctl/prompt_picker.hpp>
#include <tembro/platform/window_integration.hpp>
#include <tembro/player/player.hpp>
#include <tembro/route/route.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/command_palette/palette.hpp>
#include <tembro/views/dialogs/metadata.hpp>
#include <tembro/views/dialogs/path_prompt.hpp>
#include <tembro/views/dialogs/save_as.hpp>
#include <tembro/views/library_page/library_page.hpp>
#include <tembro/views/now_playing/now_playing.hpp>
#include <tembro/views/pip/pip.hpp>
#include <tembro/views/player_bar/player_bar.hpp>
#include <tembro/views/settings/dialog.hpp>
#include <tembro/views/song_list/song_list.hpp>
#include <tembro/views/timeline_box/timeline_box.hpp>
#include <tembro_audio/output_sdl.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/actor/library.hpp>

#include <tembro/dev/keys.hpp>

namespace tembro::app {

namespace {

// What the build made that nobody else holds: released with the application.
struct MainWindowParts {
  ui::Subscription shell_created;
  ui::Subscription placement;
  ui::Subscription now_playing_route;
};

} // namespace

// ---- Window options and placement

std::optional<ui::WindowBounds> main_window_bounds(const LaunchOptions& options, ui::App& app) {
  const std::vector<ui::Display> displays = app.displays();
  if (options.display) return default_bounds(resolve_display(*options.display, app), displays);
  if (options.settings.window) {
    std::optional<ui::Display> primary = app.primary_display();
    auto fitted =
        fit_window_bounds(*options.settings.window, displays,
                          primary ? std::optional(primary->id) : std::nullopt, kMainWindowMinimum);
    if (fitted) return opening_bounds(*fitted, displays);
  }
  return default_bounds(std::nullopt, displays);
}

std::optional<ui::DisplayId> main_window_display(const LaunchOptions& options, ui::App& app) {
  if (options.display) return resolve_display(*options.display, app);
  if (options.settings.window) {
    std::optional<ui::Display> primary = app.primary_display();
    auto fitted =
        fit_window_bounds(*options.settings.window, app.displays(),
                          primary ? std::optional(primary->id) : std::nullopt, kMainWindowMinimum);
    if (fitted) return fitted->display;
  }
  return std::nullopt;
}

void track_window_placement(ui::App& app) {
  MainWindowParts& parts = app.default_global<MainWindowParts>();
  parts.shell_created = app.observe_new<shell::Shell>(
      [](shell::Shell&, ui::Window* window, ui::Context<shell::Shell>& cx) {
        if (!window) return;
        MainWindowParts& held = cx.app().default_global<MainWindowParts>();
        // Ends with the Shell: a bounds change reported after it is gone is dropped.
        held.placement = cx.observe_window_bounds(
            *window, [](shell::Shell&, ui::Window& w, ui::Context<shell::Shell>& scx) {
              remember_window_placement(window_placement(w, scx), scx);
            });
        window->on_should_close([](ui::Window& w, ui::App& a) {
          remember_window_placement(window_placement(w, a), a);
          return true;
        });
      });
}

// ---- After the window opened

void install_window_rules(ui::AnyWindowHandle main_window, ui::App& app) {
  app.on_window_closed([main_window](ui::WindowId closed, ui::App& cx) {
       if (closed == main_window.id() || cx.windows().empty()) cx.quit();
     })
      .detach();
}

void install_library_page(ui::App& app) {
  std::optional<tembro_library::actor::Library> library;
  if (auto started = tembro_library::actor::start()) {
    library = std::move(*started);
  } else {
    TEMBRO_LOG_ERROR("tembro::views::library_page", "cannot start the library: {}",
                     started.error().message);
  }
  std::optional<std::filesystem::path> covers;
  if (auto dir = tembro_core::paths::covers_dir()) {
    covers = std::move(*dir);
  } else {
    TEMBRO_LOG_WARN("tembro::views::library_page", "cannot locate covers: {}",
                    dir.error().message());
  }
  // The page makes the controller, installs the library globals and wires itself to the
  // Shell and the controller.
  views::library_page::LibraryPageSetup setup;
  setup.library = std::move(library);
  setup.covers_dir = std::move(covers);
  setup.picker = std::make_shared<library_ctl::PromptPicker>();
  std::optional<ui::AnyWindowHandle> main_window = state::MainWindow::get(app);
  if (!main_window) {
    TEMBRO_LOG_ERROR("tembro::app", "cannot install the library page: no main window");
    return;
  }
  ui::Entity<shell::Shell> shell = shell::ShellHandle::get(app);
  setup.route = shell.read(app).current_route();
  auto installed = main_window->update(app, [&](ui::Window& window, ui::App& cx) {
    ui::Entity<views::library_page::LibraryPage> page =
        views::library_page::LibraryPage::create(std::move(setup), window, cx);
    shell.update(cx, [&](shell::Shell& s, shell::Shell::Cx& scx) {
      s.install_view(shell::ShellSlot::LibraryPage, ui::AnyView(page), scx);
    });
  });
  if (!installed)
    TEMBRO_LOG_ERROR("tembro::app", "cannot install the library page: {}",
                     installed.error().full_text());
}

void install_player(ui::App& app) {
  player::PlayerSetup setup;
  setup.library = state::LibraryGlobal::get(app);
  setup.session_path = tembro_core::paths::session_path();
  if (!setup.session_path)
    TEMBRO_LOG_WARN("tembro::player", "session path: {}", setup.session_path.error().message());
  auto backend = std::make_unique<tembro_audio::output::platform::PlatformOutput>();
  // Asked here, on the main thread where SDL started its audio and before the engine
  // thread owns the backend, so a machine without sound says so before the first Play.
  std::optional<std::string> no_output;
  if (auto config = backend->default_config(); !config) no_output = std::move(config.error());
  setup.backend = std::move(backend);
  setup.engine_config = tembro_audio::engine::EngineConfig{
      std::chrono::seconds(30), std::chrono::seconds(3), std::chrono::milliseconds(500), 6};
  auto player = player::Player::create(app, std::move(setup));
  if (!player) {
    // The program does not run without its engine: a fatal error, not an ordinary end.
    TEMBRO_LOG_ERROR("tembro::app", "start audio thread: {}", player.error().message);
    std::fprintf(stderr, "tembrox: start audio thread: %s\n", player.error().message.c_str());
    std::abort();
  }
  player::PlayerHandle::install(app, *player);
  if (!no_output) return;
  // The program runs on without sound: every Play tries the output again.
  TEMBRO_LOG_WARN("tembro::player", "no sound output: {}", *no_output);
  std::fprintf(stderr,
               "tembrox: no sound output: %s; connect speakers or headphones, then press Play\n",
               no_output->c_str());
  // After the build, when the player bar listens.
  app.defer([player = *player](ui::App& a) {
    player.update(
        a, [](player::Player& p, player::Player::Cx& cx) { p.report_output_unavailable(cx); });
  });
}

void install_commands(ui::App& app) {
  commands::install_commands(app);
}

void install_player_bar(ui::AnyWindowHandle main_window, ui::App& app) {
  std::optional<std::filesystem::path> covers;
  if (auto dir = tembro_core::paths::covers_dir()) {
    covers = std::move(*dir);
  } else {
    TEMBRO_LOG_WARN("tembro::views::player_bar", "cannot locate covers: {}", dir.error().message());
  }
  auto installed = main_window.update(app, [&](ui::Window& window, ui::App& cx) {
    ui::Entity<views::player_bar::PlayerBar> bar =
        views::player_bar::PlayerBar::create(window, cx, covers);
    shell::ShellHandle::get(cx).update(cx, [&](shell::Shell& shell, shell::Shell::Cx& scx) {
      shell.install_view(shell::ShellSlot::PlayerBar, ui::AnyView(bar), scx);
    });
  });
  if (!installed)
    TEMBRO_LOG_ERROR("tembro::views::player_bar", "cannot install the player bar: {}",
                     installed.error().full_text());
}

void install_integration(ui::AnyWindowHandle main_window, ui::App& app) {
  platform::install_window_integration(main_window, app);
}

void install_palette(ui::AnyWindowHandle main_window, ui::App& app) {
  views::command_palette::install_palette(main_window, app);
}

void install_now_playing(ui::AnyWindowHandle main_window, ui::App& app) {
  auto installed = main_window.update(app, [&](ui::Window& window, ui::App& cx) {
    views::now_playing::NowPlayingSetup setup;
    setup.library = state::LibraryGlobal::get(cx);
    setup.metadata_ops = state::metadata_ops(cx);
    if (auto covers = tembro_core::paths::covers_dir())
      setup.covers_dir = std::move(*covers);
    else
      TEMBRO_LOG_WARN("tembro::views::now_playing", "cannot locate covers: {}",
                      covers.error().message());
    setup.on_now_playing_route = shell::current(cx).kind() == route::Route::Kind::NowPlaying;
    if (auto ctl = library_ctl::LibraryCtlHandle::get(cx)) setup.library_ctl = ctl->downgrade();
    setup.set_title = [](std::optional<std::string> title, ui::App& a) {
      shell::set_title_override(a, std::move(title));
    };
    ui::Entity<views::now_playing::NowPlaying> page =
        views::now_playing::NowPlaying::create(window, cx, std::move(setup));
    ui::Entity<shell::Shell> shell = shell::ShellHandle::get(cx);
    ui::Subscription route_events;
    page.update(cx, [&](views::now_playing::NowPlaying& p,
                        views::now_playing::NowPlaying::Cx& pcx) {
      // Only routes reach the page; the palette and the settings take the other events.
      route_events = pcx.subscribe<shell::ShellEvent>(
          shell, [](views::now_playing::NowPlaying& np, ui::Entity<shell::Shell>,
                    const shell::ShellEvent& event, views::now_playing::NowPlaying::Cx& npcx) {
            if (const auto* navigated = std::get_if<shell::ShellEvent::Navigated>(&event.value))
              np.set_route(navigated->route.kind() == route::Route::Kind::NowPlaying, npcx);
          });
      // A run that starts on Now Playing gets the song's title at once.
      p.refresh_title(pcx);
    });
    cx.default_global<MainWindowParts>().now_playing_route = std::move(route_events);
    shell.update(cx, [&](shell::Shell& s, shell::Shell::Cx& scx) {
      s.install_view(shell::ShellSlot::NowPlaying, ui::AnyView(page), scx);
    });
  });
  if (!installed)
    TEMBRO_LOG_ERROR("tembro::views::now_playing", "cannot install the now playing view: {}",
                     installed.error().full_text());
}

void install_settings_dialog(ui::AnyWindowHandle main_window, ui::App& app) {
  // The library page's controller, through the handle the page installs.
  views::settings::dialog::install_settings_dialog(
      main_window,
      {.library_ctl = [](ui::App& a) { return library_ctl::LibraryCtlHandle::get(a); }}, app);
}

void install_path_prompt(ui::AnyWindowHandle main_window, ui::App& app) {
  views::dialogs::path_prompt::install_path_prompt(main_window, app);
}

void install_picture_in_picture(const std::vector<std::string>& args, ui::App& app) {
  // The player bar and the open-paths task read the record from the first frame on.
  (void)views::pip::PipState::global(app);
  install_dock_menu(app);
  if (cli::wants_picture_in_picture(args)) views::pip::open_window(app);
}

namespace {

// The library page's load state as it shows it, and its number of cards.
std::string describe_library(const shell::Shell& shell, ui::App& app) {
  const std::optional<ui::AnyView>& view = shell.view(shell::ShellSlot::LibraryPage);
  std::optional<ui::Entity<views::library_page::LibraryPage>> page;
  if (view) page = view->downcast<views::library_page::LibraryPage>();
  if (!page) return " library=none importing=false reopening=false cards=0 rows=none banner=none";
  const views::library_page::LibraryPage& p = page->read(app);
  const char* state =
      !p.has_library() || p.open_state().kind == tembro_library::actor::OpenState::Kind::Failed
          ? "failed"
      : !p.loaded()         ? "loading"
      : p.item_count() == 0 ? "empty"
                            : "loaded";
  // The open album's or folder's songs, once they have landed, and its banner.
  std::string rows = "none";
  const char* banner = "none";
  if (p.song_list()) {
    const views::song_list::SongList& list = p.song_list()->read(app);
    if (list.state() == views::song_list::SongListState::Loaded && list.rows()) {
      rows = std::to_string(list.rows()->size());
      banner = list.banner_collapsed() ? "collapsed" : "expanded";
    }
  }
  return fmt::format(" library={} importing={} reopening={} cards={} rows={} banner={}", state,
                     p.importing(), p.reopening(), p.loaded() ? p.current_list()->size() : 0, rows,
                     banner);
}

struct EditorState {
  const char* editor;
  const char* cover;
  bool cover_hovered;
};

// The metadata editor's state, when the view is one and open: its load, its cover change,
// and whether the pointer is over its cover box (where a paste takes a picture).
std::optional<EditorState> describe_editor(const ui::AnyView& view, ui::App& app) {
  namespace md = views::dialogs::metadata;
  auto dialog = view.downcast<md::MetadataDialog>();
  if (!dialog || !dialog->read(app).is_open()) return std::nullopt;
  const md::MetadataDialog& d = dialog->read(app);
  const char* editor = std::holds_alternative<md::LoadingState>(d.load_state())  ? "loading"
                       : std::holds_alternative<md::LoadedState>(d.load_state()) ? "loaded"
                                                                                 : "failed";
  namespace tags = tembro_library::tags;
  const char* cover = std::holds_alternative<tags::CoverSet>(d.cover_change())      ? "set"
                      : std::holds_alternative<tags::CoverRemove>(d.cover_change()) ? "remove"
                                                                                    : "keep";
  return EditorState{editor, cover, d.cover_hovered()};
}

// A save-as dialog's state, when the view is one and open: its source or its export, and
// whether a place has been picked.
std::optional<std::pair<const char*, const char*>> describe_save_as(const ui::AnyView& view,
                                                                    ui::App& app) {
  namespace sa = views::dialogs::save_as;
  auto dialog = view.downcast<sa::SaveAsDialog>();
  if (!dialog || !dialog->read(app).is_open()) return std::nullopt;
  const sa::SaveAsDialog& d = dialog->read(app);
  const char* save_as = d.exporting()                                              ? "exporting"
                        : std::holds_alternative<sa::SourceLoading>(d.source())    ? "loading"
                        : std::holds_alternative<sa::SourceUnreadable>(d.source()) ? "unreadable"
                                                                                   : "ready";
  return std::pair(save_as, d.picked_path() ? "true" : "false");
}

// The library controller's playlists; the tag editor and the save-as dialog open from the
// library's menus (the controller's) or from the now-playing page (the page's own): open
// or not, and whether they have read their song (and, for the editor, a picked cover; for
// the save-as dialog, a picked place).
std::string describe_dialogs(const shell::Shell* shell, ui::App& app) {
  std::vector<ui::AnyView> editors, save_as_dialogs;
  std::size_t playlists = 0;
  if (auto ctl = library_ctl::LibraryCtlHandle::get(app)) {
    // The song menu's "add to playlist" offers these.
    playlists = ctl->read(app).playlists()->size();
    auto [editor_view, save_as_view] = ctl->update(app, [](library_ctl::LibraryCtl& c, auto&) {
      return std::pair(c.dialog_slots().editor, c.dialog_slots().save_as);
    });
    if (editor_view) editors.push_back(*editor_view);
    if (save_as_view) save_as_dialogs.push_back(*save_as_view);
  }
  if (shell) {
    if (const std::optional<ui::AnyView>& view = shell->view(shell::ShellSlot::NowPlaying)) {
      if (auto page = view->downcast<views::now_playing::NowPlaying>()) {
        const views::now_playing::NowPlaying& p = page->read(app);
        if (p.metadata_editor()) editors.push_back(p.metadata_editor()->view);
        if (p.save_as_dialog()) save_as_dialogs.push_back(p.save_as_dialog()->view);
      }
    }
  }
  EditorState editor{"closed", "keep", false};
  std::pair<const char*, const char*> save_as("closed", "false");
  for (const ui::AnyView& view : editors)
    if (auto open = describe_editor(view, app)) editor = *open;
  for (const ui::AnyView& view : save_as_dialogs)
    if (auto open = describe_save_as(view, app)) save_as = *open;
  // The program's own path prompt: closed, open, or open with a message under its field.
  const char* path_prompt = "closed";
  if (shell) {
    if (const std::optional<ui::AnyView>& view = shell->view(shell::ShellSlot::PathPrompt)) {
      if (auto prompt = view->downcast<views::dialogs::path_prompt::PathPromptDialog>()) {
        if (prompt->read(app).is_open())
          path_prompt = prompt->read(app).has_message(app) ? "message" : "open";
      }
    }
  }
  return fmt::format(
      " playlists={} editor={} cover={} cover_hovered={} save_as={} picked={} path_prompt={}",
      playlists, editor.editor, editor.cover, editor.cover_hovered, save_as.first, save_as.second,
      path_prompt);
}

// The command palette: closed, its results still coming for the text typed, showing a
// message (a command that found nothing), or ready for Enter.
std::string describe_palette(const shell::Shell& shell, ui::App& app) {
  const std::optional<ui::AnyView>& view = shell.view(shell::ShellSlot::Palette);
  std::optional<ui::Entity<views::command_palette::CommandPalette>> palette;
  if (view) palette = view->downcast<views::command_palette::CommandPalette>();
  if (!palette) return " palette=closed";
  const views::command_palette::CommandPalette& p = palette->read(app);
  const char* state = !p.is_open()                         ? "closed"
                      : !p.rows_current() || p.searching() ? "searching"
                      : p.message()                        ? "message"
                                                           : "ready";
  return fmt::format(" palette={}", state);
}

// The player's part of a STATE line, so that a script's driver follows playback from
// outside: what plays, where, how many songs wait and the page shown; then what a script
// waits for before it acts: the overlay layers drawn in the window (menus, dialogs), the
// library page and the dialogs. The title comes last and runs to the end of the line.
// The now-playing page's timeline: the section the song is in, or none; and the lines of
// lyrics and the timed sections the page shows for the song.
std::string describe_now_playing(const shell::Shell& shell, ui::App& app) {
  const std::optional<ui::AnyView>& view = shell.view(shell::ShellSlot::NowPlaying);
  std::optional<ui::Entity<views::now_playing::NowPlaying>> page;
  if (view) page = view->downcast<views::now_playing::NowPlaying>();
  std::optional<std::size_t> section;
  std::size_t lyrics = 0;
  if (page) {
    const views::now_playing::NowPlaying& p = page->read(app);
    section = p.timeline().read(app).current();
    const views::lyrics_panel::LyricsState& shown = p.lyrics_panel().read(app).lyrics();
    if (shown.kind == views::lyrics_panel::LyricsState::Kind::Text)
      lyrics = views::lyrics_panel::lyrics_lines(shown.text).size();
  }
  const std::size_t sections = player::PlayerHandle::get(app).read(app).timed_lines().size();
  return fmt::format(" section={} lyrics={} sections={}",
                     section ? std::to_string(*section) : std::string("none"), lyrics, sections);
}

// The element the keyboard focus is on (its own id, or none) and whether the kit shows
// its focus ring, so that a driver follows Tab through the window.
std::string describe_focus(ui::Window& window, ui::App& app) {
  const std::optional<ui::GlobalElementId> element = window.debug_focused_element();
  const std::optional<ui::FocusHandle> focused = window.focused();
  const bool ring = focused && kelvane::focus::is_focus_visible(*focused, window, app);
  return fmt::format(" focus={} ring={}", element ? element->last().to_string() : "none", ring);
}

std::string describe_player(ui::Window& window, ui::App& app) {
  const player::Player& p = player::PlayerHandle::get(app).read(app);
  // In the order of the kinds.
  constexpr const char* kStates[] = {"idle", "resolving", "loading", "active", "failed"};
  constexpr const char* kPages[] = {"my_music", "now_playing", "playlists", "category"};
  const player::TrackStateKind kind = p.track_state().kind;
  const char* state = kind == player::TrackStateKind::Active ? (p.playing() ? "playing" : "paused")
                                                             : kStates[static_cast<int>(kind)];
  const char* page = kPages[static_cast<int>(shell::current(app).kind())];
  // A layer's panel reports its bounds once it has been drawn.
  std::size_t layers = 0;
  for (const kelvane::overlay::dialog::ModalLayer& layer :
       kelvane::overlay::dialog::ModalStack::for_window(window, app).layers)
    if (layer.bounds) ++layers;
  std::string library =
      " library=none importing=false reopening=false cards=0 rows=none banner=none";
  std::string palette = " palette=closed section=none lyrics=0 sections=0";
  std::string dialogs;
  if (std::optional<ui::Entity<shell::Shell>> shell = shell::ShellHandle::try_get(app)) {
    library = describe_library(shell->read(app), app);
    palette = describe_palette(shell->read(app), app);
    palette += describe_now_playing(shell->read(app), app);
    dialogs = describe_dialogs(&shell->read(app), app);
  } else {
    dialogs = describe_dialogs(nullptr, app);
  }
  std::string title;
  if (p.current_song()) title = std::string(p.current_song()->display_title());
  // The picture-in-picture record and the windows the program has open, so that a
  // driver sees the second window come and go; and whether this window holds the
  // keyboard focus, which keeps its titles scrolling and its bars moving.
  const std::string windows = fmt::format(" pip={} windows={} main_active={}",
                                          views::pip::PipState::is_open(app) ? "open" : "closed",
                                          app.windows().size(), window.is_window_active());
  // The toasts on show, so that a driver sees an outcome told after a dialog closed.
  const std::size_t toasts = kelvane::toast::queue_for(window.id(), app).entries.size();
  return fmt::format(
      " player={} position={:.2f} upcoming={} page={} layers={} toasts={}{}{}{}{}{} frames={} "
      "title={}",
      state, p.position(), p.queue().upcoming.size(), page, layers, toasts, library, palette,
      dialogs, windows, describe_focus(window, app), window.frames_drawn(), title);
}

} // namespace

void start_script(std::vector<dev::KeyStep> steps, ui::AnyWindowHandle main_window, ui::App& app) {
  if (steps.empty()) return;
  app.spawn([steps = std::move(steps), main_window](ui::AsyncApp cx) mutable {
       dev::RunOptions options;
       options.describe = describe_player;
       return dev::run_keys(std::move(steps), main_window, cx, std::move(options));
     })
      .detach();
}

} // namespace tembro::app
