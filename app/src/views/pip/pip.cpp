/*
 * Draws the small picture-in-picture player window and looks after its opening, closing and
 * remembered position. open_window picks a rectangle, opens the window with a PipView and records
 * its handle in PipState, where toggle and back_to_main find it again. The view holds a Snapshot
 * of player values and asks for a redraw when a fresh one differs, while cover changes arrive as
 * player events and redraw without that comparison. The cover and the transport row are islands
 * drawn from the view's own fields. Moves and resizes go through save_placement into the settings
 * store.
 */
#include <tembro/views/pip/pip.hpp>

#include <algorithm>
#include <cmath>

#include <kelvane/button/button.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/list/image_cache.hpp>
#include <kelvane/overlay/tooltip.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/platform/window_services.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/cover_image/cover_image.hpp>
#include <tembro/views/marquee/marquee.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>
#include <tembro_core/paths/paths.hpp>
#include <ui/elements/text.hpp>

#include "views/now_playing/pieces.hpp"

namespace tembro::views::pip {

namespace {

namespace pieces = now_playing::pieces;
using tembro_core::i18n::t;

constexpr const char* kLogTarget = "tembro::views::pip";

// The saved rectangle shows on a display when its top strip (36 px, where a title bar
// would be) overlaps the display by at least 100 px across and 16 px down.
std::optional<ui::DisplayId> display_showing(const tembro_core::settings::WindowPlacement& saved,
                                             const std::vector<ui::Display>& displays) {
  // Gives the width and height of the common part; a negative number is a gap, which the
  // thresholds in shows reject. A window at x 1850, 300 wide, on a display ending at 1920 gives
  // min(2150, 1920) - 1850 = 70 across, too little to count as shown.
  auto overlap = [&](const ui::Display& d) -> std::pair<float, float> {
    const float w =
        std::min(saved.x + saved.width, d.bounds.right()) - std::max(saved.x, d.bounds.left());
    const float h =
        std::min(saved.y + 36.0f, d.bounds.bottom()) - std::max(saved.y, d.bounds.top());
    return {w, h};
  };
  auto shows = [&](const ui::Display& d) {
    const auto [w, h] = overlap(d);
    return w >= 100 && h >= 16;
  };
  // The display the window was last on wins as long as the strip still shows there, even if
  // another display shows more of it. The largest overlap decides only when that display is gone
  // or no longer shows the strip.
  if (saved.display_id) {
    for (const ui::Display& d : displays)
      if (d.id == *saved.display_id && shows(d)) return d.id;
  }
  std::optional<ui::DisplayId> best;
  // A display that passes shows has an overlap of at least 100 * 16 = 1600, so the first one found
  // replaces this start value.
  float best_area = -1;
  for (const ui::Display& d : displays) {
    if (!shows(d)) continue;
    const auto [w, h] = overlap(d);
    // Of equal areas the later display.
    if (w * h >= best_area) {
      best_area = w * h;
      best = d.id;
    }
  }
  return best;
}

// Checked before any arithmetic on the saved rectangle: a coordinate that is infinite or not a
// number, or a size of zero or less, makes choose_placement fall back to a corner.
bool finite_size(const tembro_core::settings::WindowPlacement& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.width) &&
         std::isfinite(p.height) && p.width > 0 && p.height > 0;
}

// Reads the window as it is now, in the form the settings keep. When the window reports no
// display, display_id keeps its default.
tembro_core::settings::WindowPlacement placement_of(ui::Window& window) {
  const ui::Bounds b = window.bounds();
  tembro_core::settings::WindowPlacement p;
  p.x = b.origin.x;
  p.y = b.origin.y;
  p.width = b.size.width;
  p.height = b.size.height;
  p.maximized = window.is_maximized();
  if (const std::optional<ui::DisplayId> d = window.display()) p.display_id = *d;
  return p;
}

// Exact comparison; a value that is not a number always differs.
bool same_placement(const tembro_core::settings::WindowPlacement& a,
                    const tembro_core::settings::WindowPlacement& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.maximized == b.maximized && a.display_id == b.display_id;
}

// The values are given by position, so their order has to match the fields of Snapshot. Playing is
// the negation of silence(), and the last value comes from PipState rather than from the player.
Snapshot snapshot_of(const player::Player& p, const ui::App& app) {
  return Snapshot{p.current_song(), !p.silence(), p.queue().shuffle, p.queue().repeat,
                  PipState::is_open(app)};
}

} // namespace

// ---- PipView

bool Snapshot::operator==(const Snapshot& other) const {
  // Songs are compared field by field, so a change in a song field that is not listed here does
  // not cause a redraw by itself. A field that the view starts to show must be added.
  auto same_song = [](const std::optional<tembro_core::Song>& a,
                      const std::optional<tembro_core::Song>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both are empty here, because the line above has returned for a mismatch; below, both hold a
    // song.
    if (!a) return true;
    return a->id == b->id && a->title == b->title && a->artist == b->artist &&
           a->album == b->album && a->album_artist == b->album_artist &&
           a->album_id == b->album_id && a->folder_id == b->folder_id &&
           a->file_path == b->file_path && a->filename == b->filename &&
           a->duration == b->duration && a->track_no == b->track_no && a->disc_no == b->disc_no &&
           a->cover_hash == b->cover_hash;
  };
  return same_song(song, other.song) && playing == other.playing && shuffle == other.shuffle &&
         repeat == other.repeat && pip_open == other.pip_open;
}

ui::Entity<PipView> PipView::create(ui::Window& window, ui::App& app,
                                    std::optional<std::filesystem::path> covers_dir) {
  ui::Entity<player::Player> player = player::PlayerHandle::get(app);
  // The builder captures by reference and moves covers_dir out, which relies on it running once
  // and before create returns.
  ui::Entity<PipView> view = app.new_entity<PipView>([&](Cx& cx) {
    // The morph starts at rest in the player's current state, so a new window shows the right icon
    // without playing the animation.
    PipView v(player, player_bar::play_morph::MorphState::at_rest(player, cx.app()));
    // The subscriptions are stored in the view and so live as long as it does.
    v.subscriptions_.push_back(cx.observe(player, [](PipView& pv, ui::Entity<player::Player>,
                                                     Cx& pcx) { pv.on_player_changed(pcx); }));
    v.subscriptions_.push_back(cx.template subscribe<player::PlayerEvent>(
        player, [](PipView& pv, ui::Entity<player::Player>, const player::PlayerEvent& e, Cx& pcx) {
          pv.on_player_event(e, pcx);
        }));
    // Runs for each reported move or resize; save_placement drops the reports that change nothing.
    v.subscriptions_.push_back(cx.observe_window_bounds(
        window, [](PipView&, ui::Window& w, Cx& pcx) { save_placement(w, pcx); }));
    // The clock is an entity of its own, so its ticks come separately from the player's notices
    // and pass through their own filter.
    v.subscriptions_.push_back(
        cx.observe(player.read(cx.app()).clock(),
                   [](PipView& pv, ui::Entity<player::PlaybackClock>, Cx& pcx) {
                     pv.on_clock_changed(pcx);
                   }));
    v.subscriptions_.push_back(cx.observe_window_activation(
        window, [](PipView& pv, ui::Window& w, Cx&) { pv.window_active_ = w.is_window_active(); }));
    // The starting values are read here instead of waiting for a first notice, so the first render
    // already has the song, the picture and the window's activity.
    v.window_active_ = window.is_window_active();
    v.snapshot_ = snapshot_of(player.read(cx), cx);
    v.covers_dir_ = std::move(covers_dir);
    v.cover_picture_ = player.read(cx).cover_image();
    v.cover_cache_ = kelvane::virtual_grid::LruImageCache::create(2, cx);
    // The handle is kept in the view so that each render passes the same one and the button does
    // not lose focus when it is rebuilt.
    v.play_focus_ = cx.app().focus_handle();
    v.play_focus_->tab_stop(true);
    v.seek_bar_ =
        cx.app().new_entity<seek_bar::SeekBar>([&window](ui::Context<seek_bar::SeekBar>& scx) {
          seek_bar::SeekBar bar = seek_bar::SeekBar::new_state(window, scx);
          bar.show_times = false;
          return bar;
        });
    using PipIsland = island::Island<PipView>;
    // The islands need the view's entity while the view is still being built. Their callbacks get
    // the view as an argument when they draw, so they see its fields as they are then, not as they
    // are here.
    const ui::Entity<PipView> self = cx.entity();
    v.cover_island_ = PipIsland::make(
        self,
        [](const PipView& pv, ui::Window& w, PipIsland::Cx& icx) {
          return pv.render_cover(w, icx.app());
        },
        cx.app());
    v.play_island_ = PipIsland::make(
        self,
        [](const PipView& pv, ui::Window& w, PipIsland::Cx& icx) {
          return pv.render_play(w, icx.app());
        },
        cx.app());
    return v;
  });
  return view;
}

// Player notices that leave the compared values alone end here without a redraw. Clock ticks that
// on_clock_changed lets through take the same path.
void PipView::on_player_changed(Cx& cx) {
  Snapshot fresh = snapshot_of(player_.read(cx), cx);
  if (fresh == snapshot_) return;
  // Stored before the notice goes out, so that the next comparison starts from what is about to be
  // drawn.
  snapshot_ = std::move(fresh);
  cx.notify();
}

// A tick is first judged by whether the window is active and the player is sounding. One that
// passes must still show a difference in the snapshot before anything is redrawn.
void PipView::on_clock_changed(Cx& cx) {
  if (player_bar::clock_tick_counts(window_active_, !player_.read(cx).silence()))
    on_player_changed(cx);
}

// The picture is not part of the snapshot, so a cover that arrives later for the same song would
// go unnoticed by on_player_changed. This event is what brings it to the screen.
void PipView::on_player_event(const player::PlayerEvent& event, Cx& cx) {
  if (std::holds_alternative<player::PlayerEvent::CoverChanged>(event.value))
    take_player_picture(cx);
}

void PipView::take_player_picture(Cx& cx) {
  cover_picture_ = player_.read(cx).cover_image();
  cx.notify();
}

// The picture held by the player comes first, then the small cached file. With neither, source
// stays empty and the placeholder is left to fill the box.
ui::AnyElement PipView::render_cover(ui::Window& window, ui::App& app) const {
  const player::Player& player = player_.read(app);
  // Points into the player's own optional, so it is good only within this call and must not be
  // kept.
  const tembro_core::Song* song = player.current_song() ? &*player.current_song() : nullptr;
  cover_image::Source source;
  if (cover_picture_) {
    source = cover_picture_;
  } else if (std::optional<std::filesystem::path> file =
                 pieces::cover_file(covers_dir_, song, false)) {
    source = *file;
  }
  // The album icon is drawn 16 px smaller than the placeholder size: at 131 it is 115 px,
  // a little larger than the 100 px box, as the cover's look wants.
  return cover_image::CoverImage{.source = std::move(source),
                                 .image_cache = *cover_cache_,
                                 .placeholder = cover_image::Placeholder::Compact,
                                 .placeholder_size = 131,
                                 .corner_radius = 4}
      .render(window, app);
}

// Uses the same row as the player bar, with the sizes and ids of kPipTransport. The morph, the
// focus handle and the ripple trigger are this view's own, so the two windows animate and take
// focus independently.
ui::AnyElement PipView::render_play(ui::Window& window, ui::App& app) const {
  const bool enabled = player_.read(app).current_song().has_value();
  ui::Div box = ui::div();
  // Each button takes its own presses; the gaps stay part of the drag area.
  box.size_full().flex_row().items_center().justify_center();
  box.child(player_bar::PlayerBar::render_transport(morph_, kPipTransport, enabled, *play_focus_,
                                                    ripple_trigger_, window, app));
  return ui::into_any_element(std::move(box));
}

ui::Div PipView::render_seek() {
  ui::Div row = ui::div();
  // The seek bar takes its own presses, so a drag on it seeks instead of moving the window.
  row.id("pip-seek")
      .w_full()
      .h(ui::px(16))
      .flex_none()
      .occlude()
      .child(ui::AnyView(*seek_bar_).cached(ui::style().size_full()));
  return row;
}

ui::Div PipView::render(ui::Window& window, Cx& cx) {
  const std::string title(t("player.pip.window_title"));
  // The text is translated on every render, so a change of language reaches the title bar with the
  // next one; the comparison keeps set_title from being called when the text is the same.
  if (title != window_title_) {
    window.set_title(title);
    window_title_ = title;
  }
  // Comes before the islands are added, since they draw from morph_. It starts an animation when
  // the player has switched between sounding and silent, and otherwise changes nothing.
  player_bar::play_morph::retarget(morph_, cx.app());
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(cx);
  const kelvane::theme::ThemeColors& c = theme.colors;
  const player::Player& player = player_.read(cx);
  const std::string song_title = player.current_song()
                                     ? std::string(player.current_song()->display_title())
                                     : std::string(t("player.bar.no_song"));

  ui::Div root = ui::div();
  root.id("pip")
      .size_full()
      .flex_row()
      .bg(c.surface)
      .text_color(c.on_surface)
      .font_family(theme.config.font_family)
      .text_size(ui::px(theme.config.text_size))
      .font_weight(ui::kNormal)
      .p(ui::px(8))
      .gap(ui::px(8))
      .window_drag_area();

  ui::Div cover = ui::div();
  cover.id("pip-cover").w(ui::px(100)).h(ui::px(100)).flex_none().child(
      ui::AnyView(*cover_island_).cached(ui::style().size_full()));
  root.child(std::move(cover));

  // The column matches the cover's height: header 28, seek bar 16 and transport 40, with two gaps
  // of 8, make 100.
  ui::Div column = ui::div();
  // Without the zero minimum width, a long title would keep the column from shrinking and push it
  // past the window's edge.
  column.flex_1().min_w(ui::px(0)).h_full().flex_col().gap(ui::px(8));

  ui::Div header = ui::div();
  header.h(ui::px(28)).flex_none().flex_row().items_center().gap(ui::rems(0.5f));
  header.child(
      ui::div()
          .id("pip-title-box")
          .flex_1()
          .min_w(ui::px(0))
          .child(
              marquee::Marquee{"pip-title", ui::SharedString(song_title), player.silence()}.render(
                  window, cx)));
  const ui::SharedString back_tip = std::string(t("player.pip.back"));
  kelvane::button::IconButton back(
      "pip-back", kelvane::icon::AssetPath{ui::SharedString("tembro/pip-exit.svg")});
  back.w(ui::px(28)).h(ui::px(28)).rounded_full();
  // The box takes the press, so that a click on the button is not treated as the start of a window
  // drag.
  header.child(ui::div().id("pip-back-box").occlude().child(
      kelvane::overlay::tooltip::attach_to_icon_button(
          "pip-back-tip", back_tip,
          std::move(back)
              .icon_size(ui::px(18))
              .kind(kelvane::button::ButtonKind::Text)
              .label_color(c.on_surface_variant)
              .active_label_color(c.on_surface)
              .accessible_label(back_tip)
              .on_click(
                  [](const ui::ClickEvent&, ui::Window&, ui::App& app) { back_to_main(app); }))));
  column.child(std::move(header));
  column.child(render_seek());
  column.child(ui::div().id("pip-transport").w_full().h(ui::px(40)).flex_none().child(
      ui::AnyView(*play_island_).cached(ui::style().size_full())));
  root.child(std::move(column));
  return root;
}

// ---- Opening and closing

PipPlacement choose_placement(const std::optional<tembro_core::settings::WindowPlacement>& saved,
                              const std::vector<ui::Display>& displays,
                              std::optional<ui::DisplayId> main_display) {
  // Three stages: the saved rectangle if it is usable and still shows somewhere, then the bottom
  // right corner of a display, and last the origin when there are no displays.
  if (saved && finite_size(*saved)) {
    if (const std::optional<ui::DisplayId> shown = display_showing(*saved, displays)) {
      // The saved position is kept as it is, while a size below kWidth or kHeight is raised to it,
      // so the window can only grow to the right and downwards.
      return {ui::Bounds{{saved->x, saved->y},
                         {std::max(saved->width, kWidth), std::max(saved->height, kHeight)}},
              shown};
    }
  }
  const ui::Display* display = nullptr;
  if (main_display) {
    for (const ui::Display& d : displays)
      if (d.id == *main_display) display = &d;
  }
  // Reached with no display when the main window's one is unknown or not in the list; the first in
  // the list stands in for it.
  if (!display && !displays.empty()) display = &displays.front();
  if (!display) return {ui::Bounds{{0, 0}, {kWidth, kHeight}}, std::nullopt};
  const ui::Bounds& b = display->bounds;
  // The display's own origin is part of right() and bottom(), so this holds for displays that do
  // not start at 0, 0. The margin is left free on both edges.
  return {ui::Bounds{{b.right() - kWidth - kCornerMargin, b.bottom() - kHeight - kCornerMargin},
                     {kWidth, kHeight}},
          display->id};
}

void open_window(ui::App& app) {
  const ui::Entity<PipState> state = PipState::global(app);
  if (const std::optional<ui::AnyWindowHandle> open = PipState::window(app)) {
    // The update fails when the window no longer exists, which is how a stale record is told from
    // a window that only needs bringing to the front.
    auto brought = open->update(app, [](ui::Window& w, ui::App&) { w.activate(); });
    if (brought) return;
    // The recorded window is gone without its closing having been seen: forget it and
    // open a new one, so that the request is not lost.
    state.update(app,
                 [](PipState& s, PipState::Cx& cx) { s.forget_window(s.recorded()->id(), cx); });
  }

  std::optional<ui::DisplayId> main_display;
  if (const std::optional<ui::AnyWindowHandle> main = state::MainWindow::get(app)) {
    // Two things can be missing: the update fails if the main window is gone, and display() may
    // itself be empty. Either way main_display stays empty and choose_placement takes the first
    // display.
    auto found = main->update(app, [](ui::Window& w, ui::App&) { return w.display(); });
    if (found) main_display = *found;
  }
  const std::optional<tembro_core::settings::WindowPlacement> saved =
      app.has_global<state::SettingsStore>()
          ? state::SettingsStore::global(app).read(app).pip_window
          : std::nullopt;
  const PipPlacement placement = choose_placement(saved, app.displays(), main_display);

  std::optional<std::filesystem::path> covers_dir;
  // A missing covers folder does not stop the window from opening; the view then has the player's
  // picture or the placeholder to show.
  if (auto dir = tembro_core::paths::covers_dir()) {
    covers_dir = std::move(*dir);
  } else {
    TEMBRO_LOG_WARN(kLogTarget, "pip: cannot locate covers: {}", dir.error().message());
  }

  ui::WindowOptions options;
  options.bounds = ui::WindowBounds::windowed(placement.bounds);
  options.display = placement.display;
  // The same limits that choose_placement applies to a saved size, so the bounds given above never
  // fall below the minimum.
  options.min_size = ui::Size{kWidth, kHeight};
  options.title = std::string(t("player.pip.window_title"));
  options.client_decorations = true;
  options.background = ui::WindowBackground::Opaque;
  options.focus = false;
  options.show = true;
  options.movable = true;
  options.resizable = false;
  options.minimizable = false;
  auto opened =
      app.open_window<PipView>(std::move(options), [covers_dir](ui::Window& window, ui::App& cx) {
        return PipView::create(window, cx, covers_dir);
      });
  // PipState is left untouched on failure, so the next toggle finds no window recorded and tries
  // to open one again.
  if (!opened) {
    TEMBRO_LOG_ERROR(kLogTarget, "cannot open the picture-in-picture window: {}",
                     opened.error().full_text());
    return;
  }
  const ui::AnyWindowHandle handle = opened->any();
  // Recorded only after the window exists. The notice from set_window reaches observers of
  // PipState, such as the player bar.
  state.update(app, [handle](PipState& s, PipState::Cx& cx) { s.set_window(handle, cx); });
  (void)handle.update(app, [](ui::Window& w, ui::App&) {
    // Without a window manager (a bare X server) the window is an ordinary one.
    if (!platform::always_on_top::set(w))
      TEMBRO_LOG_INFO(kLogTarget,
                      "pip: always on top is up to the window manager on this platform");
  });
}

// Does not touch PipState: its observer of closed windows clears the record once the window has
// closed.
void remove_window(ui::AnyWindowHandle window, ui::App& app) {
  // A window that is gone already has nothing to remove.
  (void)window.update(app, [](ui::Window& w, ui::App&) { w.remove(); });
}

void toggle(ui::App& app) {
  if (const std::optional<ui::AnyWindowHandle> open = PipState::window(app)) {
    // The removal is deferred to run after the current update, with the handle copied into the
    // closure because open is gone by then.
    app.defer([handle = *open](ui::App& a) { remove_window(handle, a); });
    return;
  }
  open_window(app);
}

// The button that calls this sits in the window being closed, so the removal must wait until its
// click has been handled.
void back_to_main(ui::App& app) {
  if (const std::optional<ui::AnyWindowHandle> open = PipState::window(app))
    app.defer([handle = *open](ui::App& a) { remove_window(handle, a); });
  // Called at once, before the deferred removal runs, and also when no picture-in-picture window
  // is recorded.
  state::activate_main_window(app);
}

void save_placement(ui::Window& window, ui::App& app) {
  if (!app.has_global<state::SettingsStore>()) return;
  const tembro_core::settings::WindowPlacement placement = placement_of(window);
  // A reference into the store, used only for the comparison and not after the update below
  // replaces the value.
  const std::optional<tembro_core::settings::WindowPlacement>& stored =
      state::SettingsStore::global(app).read(app).pip_window;
  if (stored && same_placement(*stored, placement)) return;
  // The quiet update saves through the debounced saver; nothing more to send.
  state::SettingsStore::update_quietly(
      app, [placement](tembro_core::settings::Settings& s) { s.pip_window = placement; });
}

} // namespace tembro::views::pip
