// The Shell: construction and slots, navigation history, title, and the render.
#include <tembro/shell/shell.hpp>

#include <utility>

#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/viewport.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro/views/side_nav/side_nav.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/elements/text.hpp>

#include "islands.hpp"

namespace tembro::shell {

namespace i18n = tembro_core::i18n;
using route::Route;

// ---- Globals and free functions

void ShellHandle::install(ui::App& app, ui::Entity<Shell> shell) {
  app.set_global(ShellHandle{std::move(shell)});
}

ui::Entity<Shell> ShellHandle::get(const ui::App& app) {
  return app.global<ShellHandle>().shell;
}

// For callers that may run before install: they get an empty optional, whereas get expects the
// global to be there.
std::optional<ui::Entity<Shell>> ShellHandle::try_get(const ui::App& app) {
  const ShellHandle* handle = app.try_global<ShellHandle>();
  if (!handle) return std::nullopt;
  return handle->shell;
}

namespace {
// Calls f on the installed Shell, or does nothing when there is none. Navigation, title and search
// requests made before install are therefore dropped and not queued.
template <class F> void with_shell(ui::App& app, F f) {
  std::optional<ui::Entity<Shell>> shell = ShellHandle::try_get(app);
  if (!shell) return;
  shell->update(app, [&](Shell& value, Shell::Cx& cx) { f(value, cx); });
}
} // namespace

// Unlike the requests below, this has no fallback and needs an installed Shell.
Route current(const ui::App& app) {
  return ShellHandle::get(app).read(app).current_route();
}

void navigate(ui::App& app, Route route) {
  with_shell(app, [&](Shell& shell, Shell::Cx& cx) { shell.push_route(route, cx); });
}

void go_back(ui::App& app) {
  with_shell(app, [](Shell& shell, Shell::Cx& cx) { shell.back(cx); });
}

void set_title_override(ui::App& app, std::optional<std::string> title) {
  with_shell(app, [&](Shell& shell, Shell::Cx& cx) { shell.set_title_override(title, cx); });
}

void open_search(ui::App& app) {
  with_shell(app, [](Shell& shell, Shell::Cx& cx) { shell.open_search(cx); });
}

void open_settings(ui::App& app) {
  with_shell(app, [](Shell& shell, Shell::Cx& cx) { shell.open_settings(cx); });
}

// ---- Construction and slots

ui::Entity<Shell> Shell::make(Route start, ui::App& app) {
  // The Shell is built inside new_entity because the islands need its entity handle as their
  // parent, and cx.entity() already provides that here. The island callbacks get the Shell as an
  // argument when they draw, so they capture nothing.
  return app.new_entity<Shell>([&](Cx& cx) {
    Shell shell(start);
    ui::Entity<Shell> self = cx.entity();
    shell.side_nav_island_ = ShellIsland::make(
        self,
        [](const Shell& parent, ui::Window& window, ShellIsland::Cx& icx) {
          return side_nav_island(parent, window, icx);
        },
        app);
    shell.app_bar_island_ = ShellIsland::make(
        self,
        [](const Shell& parent, ui::Window& window, ShellIsland::Cx& icx) {
          return app_bar_island(parent, window, icx);
        },
        app);
    shell.bars_overlay_ = views::bars_overlay::BarsOverlay::make(app);
    // Render reads the collapsed flag and the layout style, so any settings change asks for a new
    // one. Without a store the Shell draws from default settings.
    if (const state::SettingsStore* store = app.try_global<state::SettingsStore>()) {
      shell.settings_observer_ =
          cx.observe(store->settings(), [](Shell&, ui::Entity<tembro_core::settings::Settings>,
                                           Cx& scx) { scx.notify(); });
    }
    return shell;
  });
}

void Shell::install_view(ShellSlot slot, ui::AnyView view, Cx& cx) {
  // The slot's enum value is the index into slots_, so a new slot needs room in that array. A view
  // installed earlier in the same slot is replaced.
  slots_[static_cast<std::size_t>(slot)] = std::move(view);
  cx.notify();
}

// ---- Navigation

void Shell::push_route(Route route, Cx& cx) {
  // Opening the page that is already shown adds no history entry, sends no event and leaves its
  // title override alone.
  if (route == history_.back()) return;
  history_.push_back(route);
  // Entries arrive one at a time, so removing one is enough. With a limit of 3, pushing D onto A,
  // B, C leaves B, C, D.
  if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
  remember_route(cx);
}

void Shell::back(Cx& cx) {
  // The last entry is never popped, because the current route is read from history_.back(), which
  // needs at least one.
  if (history_.size() < 2) return;
  history_.pop_back();
  remember_route(cx);
}

// Shared last step of push_route and back, to be called once history_ already ends with the new
// page.
void Shell::remember_route(Cx& cx) {
  const Route current = history_.back();
  // A page's own title never outlives the page.
  title_override_.reset();
  const tembro_core::settings::StartRoute section = current.saved_section();
  if (const state::SettingsStore* store = cx.app().try_global<state::SettingsStore>()) {
    // Moving between pages of one section, such as from an album to a folder, leaves the saved
    // value as it is, so the settings are not updated for nothing.
    if (store->read(cx).last_active_route != section) {
      state::SettingsStore::update(
          cx, [section](tembro_core::settings::Settings& s) { s.last_active_route = section; });
    }
  }
  // Sent after the history and the title are up to date, so a listener that asks the Shell finds
  // the same page as in the event.
  cx.emit(ShellEvent{ShellEvent::Navigated{current}});
  cx.notify();
}

// ---- Title, search, settings

void Shell::set_title_override(std::optional<std::string> title, Cx& cx) {
  if (title == title_override_) return;
  title_override_ = std::move(title);
  cx.notify();
}

// An override replaces the whole title, app name included. Otherwise the title is the section's
// name, " | " and the app name, so an album page without an override is titled like My Music.
std::string Shell::window_title() const {
  if (title_override_) return *title_override_;
  std::string title(i18n::t(current_route().page_name_key()));
  title += " | ";
  title += i18n::t("common.app_name");
  return title;
}

// The Shell opens nothing itself: it emits an event for a listener to act on, and the history
// stays as it was.
void Shell::open_search(Cx& cx) {
  cx.emit(ShellEvent{ShellEvent::OpenSearch{}});
}

void Shell::open_settings(Cx& cx) {
  cx.emit(ShellEvent{ShellEvent::OpenSettings{}});
}

// ---- Render

ui::AnyElement Shell::page_element(ui::Window& window, Cx& cx) {
  // Every route except Now Playing is drawn by the one view in the LibraryPage slot.
  const bool now_playing = current_route().kind() == Route::Kind::NowPlaying;
  const std::optional<ui::AnyView>& page =
      now_playing ? view(ShellSlot::NowPlaying) : view(ShellSlot::LibraryPage);
  const std::optional<ui::EntityId> shown = page ? std::optional(page->entity_id()) : std::nullopt;
  // Compares the views and not the routes: going from an album to a folder keeps the same view and
  // its anchors, while a change to Now Playing or a newly installed view clears them.
  if (shown != shown_page_) {
    shown_page_ = shown;
    // The indicator must never point at a row of a page that is no longer shown.
    views::playing_bars::Anchors::clear(cx);
  }
  // An empty slot falls through to a centred text that names the section.
  if (page) return ui::into_any_element(ui::AnyView(*page).cached(ui::style().size_full()));
  const auto& theme = kelvane::theme::Theme::global(cx);
  std::string text =
      i18n::t_with("shell.slot.empty", {{"page", i18n::t(current_route().page_name_key())}});
  return ui::into_any_element(ui::div()
                                  .id("shell-placeholder")
                                  .size_full()

                                  .items_center()
                                  .justify_center()
                                  .text_color(theme.colors.on_surface_variant)
                                  .child(std::move(text)));
}

ui::Div Shell::render(ui::Window& window, Cx& cx) {
  std::string title = window_title();
  // Render runs far more often than the title changes, so the window is only told about a new one.
  if (title != title_cache_) {
    window.set_title(title);
    title_cache_ = std::move(title);
  }

  // The lambda returns a copy, and binding it to a const reference keeps it alive until render
  // ends. The values thus stay fixed while cx is passed on to other calls below.
  const auto& settings = [&]() -> tembro_core::settings::Settings {
    if (const state::SettingsStore* store = cx.app().try_global<state::SettingsStore>())
      return store->read(cx);
    return tembro_core::settings::Settings{};
  }();
  // Stored in a member because the side navigation island reads the same width through
  // side_nav_width() when it draws. It has to be set before that.
  side_nav_width_ = views::side_nav::animated_width(settings.side_nav_collapsed, window, cx);
  const bool grid = settings.layout_style == tembro_core::settings::LayoutStyle::Grid;

  const auto& theme = kelvane::theme::Theme::global(cx);
  const ui::Hsla divider = theme.colors.surface_variant;
  // Each part keeps what it drew until something it reads changes: a frame for the
  // player bar's scrolling title renders the bar alone, not the page beside it.
  auto kept = [](const auto& view) { return ui::AnyView(view).cached(ui::style().size_full()); };
  auto line_x = [&] { return ui::div().w_full().h(ui::px(1)).flex_none().bg(divider); };
  auto line_y = [&] { return ui::div().h_full().w(ui::px(1)).flex_none().bg(divider); };

  // The empty strip on top is as high as the app bar in the main column, so in the grid layout the
  // horizontal lines below both meet at one height.
  ui::Div side =
      ui::div()
          .id("shell-side")
          .w(ui::px(side_nav_width_))
          .h_full()
          .flex_none()

          .flex_col()
          .overflow_hidden()
          .child(
              ui::div().id("shell-side-strip").w_full().h(ui::px(kTitleStripHeight)).flex_none());
  if (grid) side.child(line_x());
  side.child(ui::div().w_full().flex_1().min_h(ui::px(0)).child(kept(*side_nav_island_)));

  // The zero minimum height lets a long page shrink to the space left instead of pushing the
  // player bar out of the window. The bars overlay is added after the page, so it is drawn on top,
  // and it is clipped to this area.
  ui::Div content =
      ui::div()
          .id("content")
          .flex_1()
          .min_h(ui::px(0))
          .w_full()
          .relative()
          .overflow_hidden()
          .child(page_element(window, cx))
          .child(ui::div().absolute().top(ui::px(0)).left(ui::px(0)).size_full().child(
              kept(*bars_overlay_)));

  ui::Div main = ui::div()
                     .id("shell-main")
                     .flex_1()
                     .min_w(ui::px(0))
                     .h_full()

                     .flex_col()
                     .child(ui::div()
                                .id("shell-app-bar")
                                .w_full()
                                .h(ui::px(kTitleStripHeight))
                                .flex_none()
                                .child(kept(*app_bar_island_)));
  if (grid) main.child(line_x());
  main.child(std::move(content));

  ui::Div body = ui::div().flex_1().min_h(ui::px(0)).w_full().flex_row().child(std::move(side));
  if (grid) body.child(line_y());
  body.child(std::move(main));

  // Keeps its height even while the slot is empty, so the page above does not jump when the bar is
  // installed.
  ui::Div player_bar = ui::div().id("player-bar").w_full().h(ui::px(kPlayerBarHeight)).flex_none();
  if (const auto& bar = view(ShellSlot::PlayerBar)) player_bar.child(kept(*bar));

  ui::Div root = ui::div()
                     .id("shell")
                     .size_full()
                     .relative()

                     .flex_col()
                     .bg(theme.colors.surface)
                     .text_color(theme.colors.on_surface)
                     .font_family(theme.config.font_family)
                     .text_size(ui::px(theme.config.text_size))
                     .child(std::move(body))
                     .child(std::move(player_bar));
  // The overlays draw themselves over everything when open.
  for (ShellSlot slot : {ShellSlot::Palette, ShellSlot::Settings, ShellSlot::PathPrompt}) {
    // The order of the list is the order of drawing: the path prompt lies over the settings, and
    // those over the palette. Being absolute, they take no space from the layout.
    if (const auto& overlay = view(slot))
      root.child(ui::div().absolute().top(ui::px(0)).left(ui::px(0)).child(
          ui::AnyView(*overlay).cached(ui::style())));
  }
  // Added last so that toasts appear above open overlays, and moved down by the strip's height to
  // leave the app bar uncovered.
  root.child(kelvane::toast::ToastViewport().top_offset(kTitleStripHeight).render(window, cx));
  return root;
}

} // namespace tembro::shell
