// The Shell: the main window's root view and the hub of its navigation.
//
// The Shell composes the window: the side navigation and the app bar (each drawn by an
// island from the Shell's state), the routed page, the player bar, the playing-bars
// overlay, the palette and settings overlays and the toast viewport. It owns the
// navigation history (oldest first; the last entry is the current route; never empty, at
// most kHistoryLimit entries, never the same route twice at its end) and keeps the
// window title in step with the current page.
//
// The views are made elsewhere and installed into the five slots afterwards, one window
// update each; an empty page slot shows a placeholder, an empty player-bar slot nothing.
// Views talk to the Shell through ShellHandle and the free functions below, and hear of
// it through its ShellEvent. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tembro/route/route.hpp>
#include <tembro/views/bars_overlay/bars_overlay.hpp>
#include <tembro/views/island.hpp>
#include <ui/app.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/view.hpp>
#include <ui/window.hpp>

namespace tembro::shell {

enum class ShellSlot : std::uint8_t {
  PlayerBar = 0,
  LibraryPage = 1,
  NowPlaying = 2,
  Palette = 3,
  Settings = 4,
  PathPrompt = 5
};
inline constexpr std::size_t kShellSlots = 6;

inline constexpr std::size_t kHistoryLimit = 64;
// The fixed sizes of the window's regions, in logical pixels.
inline constexpr float kTitleStripHeight = 36.0f;
inline constexpr float kPlayerBarHeight = 90.0f;

struct ShellEvent {
  // Every navigation, with the new current route.
  struct Navigated {
    route::Route route;
  };
  // The palette opens in search mode.
  struct OpenSearch {};
  // The settings dialog opens.
  struct OpenSettings {};

  std::variant<Navigated, OpenSearch, OpenSettings> value;
};

class Shell;

// The application global through which the views and the commands find the main window's
// Shell. The main window build installs it once, before any key, command or view can use
// it.
struct ShellHandle {
  ui::Entity<Shell> shell;

  static void install(ui::App& app, ui::Entity<Shell> shell);
  // A new handle to the Shell; the program stops when the global was never installed.
  static ui::Entity<Shell> get(const ui::App& app);
  // None before the main window build installed it (tests of single views).
  static std::optional<ui::Entity<Shell>> try_get(const ui::App& app);
};

class Shell {
 public:
  using Cx = ui::Context<Shell>;
  using ShellIsland = views::island::Island<Shell>;

  // The Shell in its start state: a history of the one start route, empty slots. When the
  // SettingsStore global is installed the Shell renders again on every settings change.
  static ui::Entity<Shell> make(route::Route start, ui::App& app);

  Shell(Shell&&) = default;
  Shell& operator=(Shell&&) = default;

  // ---- Navigation
  const std::vector<route::Route>& history() const { return history_; }
  const route::Route& current_route() const { return history_.back(); }
  bool can_go_back() const { return history_.size() > 1; }
  // Appends the route unless it equals the current one; drops the oldest entry beyond
  // the limit; then saves its section, clears the title override, emits Navigated and
  // notifies.
  void push_route(route::Route route, Cx& cx);
  // Drops the current entry when there is an earlier one, then as push_route; with one
  // entry nothing happens.
  void back(Cx& cx);

  // ---- Views
  // Stores the view in the slot (releasing the one there) and notifies.
  void install_view(ShellSlot slot, ui::AnyView view, Cx& cx);
  const std::optional<ui::AnyView>& view(ShellSlot slot) const {
    return slots_[static_cast<std::size_t>(slot)];
  }

  // ---- Title, search and settings
  // Stores the override when it differs from the one held, and notifies.
  void set_title_override(std::optional<std::string> title, Cx& cx);
  const std::optional<std::string>& title_override() const { return title_override_; }
  // The window title for the current state (the override, or the page name and the
  // application's name).
  std::string window_title() const;
  void open_search(Cx& cx);
  void open_settings(Cx& cx);

  // The side column's width computed at the last render.
  float side_nav_width() const { return side_nav_width_; }

  ui::Div render(ui::Window& window, Cx& cx);

 private:
  explicit Shell(route::Route start) : history_{start} {}
  void remember_route(Cx& cx);
  ui::AnyElement page_element(ui::Window& window, Cx& cx);

  std::vector<route::Route> history_;
  std::string title_cache_;
  std::optional<std::string> title_override_;
  std::optional<ui::Entity<ShellIsland>> side_nav_island_;
  std::optional<ui::Entity<ShellIsland>> app_bar_island_;
  std::optional<ui::Entity<views::bars_overlay::BarsOverlay>> bars_overlay_;
  std::array<std::optional<ui::AnyView>, kShellSlots> slots_;
  std::optional<ui::EntityId> shown_page_;
  float side_nav_width_ = 0.0f;
  ui::Subscription settings_observer_;
};

// The current route of the main window's Shell (the last history entry). Aborts when the
// Shell global was never installed.
route::Route current(const ui::App& app);

// Through the ShellHandle global; each does nothing when the Shell is not installed.
void navigate(ui::App& app, route::Route route);
void go_back(ui::App& app);
void set_title_override(ui::App& app, std::optional<std::string> title);
void open_search(ui::App& app);
void open_settings(ui::App& app);

} // namespace tembro::shell
