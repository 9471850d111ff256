/*
 * Draws the main player bar: cover, song texts, transport row, seek bar and volume, with a button
 * for the picture-in-picture window. Notices from the player, its clock and PipState lead to
 * sync_from_player, which rebuilds a snapshot and redraws only on a difference. Cover changes and
 * playback failures come as player events instead, the failures ending as toasts in the bar's
 * window. Input goes the other way: the buttons and the slider update the player entity, and the
 * bar follows when it is notified. render_transport takes its state as arguments, so the
 * picture-in-picture window can draw the same row.
 */
#include <tembro/views/player_bar/player_bar.hpp>

#include <cmath>

#include <fmt/format.h>

#include <base/ascii.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/effect/ripple.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/tooltip.hpp>
#include <kelvane/slider/slider.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro/route/route.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro/views/cover_image/cover_image.hpp>
#include <tembro/views/marquee/marquee.hpp>
#include <tembro/views/pip/pip.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/view.hpp>

namespace tembro::views::player_bar {

namespace {

using tembro_core::i18n::t;
using tembro_core::i18n::t_with;

// An empty text counts as blank too, since the search then finds nothing.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// A box that takes every press over its child, so nothing beneath (a window drag area)
// sees it.
ui::Div blocking_box(ui::ElementId id) {
  ui::Div box = ui::div();
  box.id(std::move(id)).occlude();
  return box;
}

} // namespace

// The values come from the settings and not from the player. The store is read without asking
// whether it exists, so it must be in place before a bar is drawn.
std::pair<std::uint8_t, bool> stored_volume(const ui::App& app) {
  const tembro_core::settings::Settings& settings = state::SettingsStore::global(app).read(app);
  return {settings.volume, settings.is_muted};
}

MuteLook mute_look(std::uint8_t volume, bool muted) {
  // Tested before the level, so a muted player shows the mute icon at any volume. At volume 0
  // without the flag the icon is the same, but the tooltip still offers to mute, because that is
  // what a click would do.
  if (muted) return {"tembro/volume-mute.svg", "player.bar.unmute"};
  if (volume == 0) return {"tembro/volume-mute.svg", "player.bar.mute"};
  // The bounds belong to the lower step: 35 is still the small icon and 36 the medium one, 65 is
  // medium and 66 the large one.
  if (volume <= 35) return {"tembro/volume-min.svg", "player.bar.mute"};
  if (volume <= 65) return {"tembro/volume-medium.svg", "player.bar.mute"};
  return {"tembro/volume-max.svg", "player.bar.mute"};
}

// Only the direction counts, so a long turn in one event moves the volume by one step like a short
// one. Zero, and a value that is not a number, fail both tests and give no step.
std::optional<std::int16_t> wheel_step(float delta_y_px) {
  if (delta_y_px > 0.0f) return std::int16_t{1};
  if (delta_y_px < 0.0f) return std::int16_t{-1};
  return std::nullopt;
}

std::uint8_t slider_volume(float value) {
  // Positive infinity becomes 100; negative infinity and a value that is not a number become 0,
  // since neither is greater than zero.
  if (!std::isfinite(value)) return value > 0.0f ? 100 : 0;
  const float nearest = std::round(value);
  // Clamped before the cast, because converting a float outside the range of the target type is
  // undefined. A value of 49.5 has been rounded to 50, and 130 ends as 100.
  return static_cast<std::uint8_t>(std::clamp(nearest, 0.0f, 100.0f));
}

// Turns the two kinds of failure event into a toast. Other events give none, which on_player_event
// takes as nothing to show.
std::optional<kelvane::toast::Toast> playback_toast(const player::PlayerEvent& event) {
  using kelvane::toast::Toast;
  using kelvane::toast::ToastKind;
  if (std::holds_alternative<player::PlayerEvent::OutputFailed>(event.value)) {
    Toast toast;
    toast.message = std::string(t("player.toast.output_failed"));
    toast.title = ui::SharedString(std::string(t("player.toast.output_failed_title")));
    toast.kind = ToastKind::Error;
    toast.duration = std::chrono::seconds(8);
    return toast;
  }
  const auto* failed = std::get_if<player::PlayerEvent::TrackFailed>(&event.value);
  if (!failed) return std::nullopt;
  std::string name;
  if (failed->title && !is_blank(*failed->title)) {
    // The title is trimmed before it is quoted, so spaces around it do not end up inside the
    // quotation marks.
    name = fmt::format("\u201c{}\u201d", base::ascii::trim(*failed->title));
  } else {
    name = std::string(t("player.toast.unknown_track"));
  }
  // The start value keeps the key valid for a kind that matches none of the cases below.
  const char* key = "player.toast.kind.not_found";
  switch (failed->kind) {
  case tembro_audio::AudioError::FileNotFound:
    key = "player.toast.kind.not_found";
    break;
  case tembro_audio::AudioError::CannotReadFile:
    key = "player.toast.kind.io";
    break;
  case tembro_audio::AudioError::UnsupportedFormat:
    key = "player.toast.kind.unsupported";
    break;
  case tembro_audio::AudioError::CorruptFile:
    key = "player.toast.kind.corrupt";
    break;
  case tembro_audio::AudioError::OutputUnavailable:
    key = "player.toast.kind.output";
    break;
  }
  std::string reason = t_with(key, {{"title", name}});
  Toast toast;
  // When the player has given up, a second sentence is added to the reason and the toast is raised
  // from a warning to an error.
  if (failed->gave_up) {
    toast.message = fmt::format("{} {}", reason, t("player.toast.gave_up"));
    toast.kind = ToastKind::Error;
  } else {
    toast.message = std::move(reason);
    toast.kind = ToastKind::Warning;
  }
  toast.title = ui::SharedString(std::string(t("player.toast.track_failed_title")));
  toast.duration = std::chrono::seconds(5);
  return toast;
}

// The pair is title first, then artist, although the bar draws the artist above the title. A blank
// artist is treated like a missing one.
std::pair<std::string, std::string> bar_texts(const std::optional<tembro_core::Song>& song) {
  if (!song)
    return {std::string(t("player.bar.no_song")), std::string(t("player.bar.unknown_artist"))};
  std::string artist = song->artist && !is_blank(*song->artist)
                           ? *song->artist
                           : std::string(t("player.bar.unknown_artist"));
  return {std::string(song->display_title()), std::move(artist)};
}

// Requires morph.player to be set, since it is read here without a test. The id is the stem for
// the ids of the surrounding box and the tooltip, so it must be unique within the window.
ui::Div play_button(const play_morph::MorphState& morph, const char* id, float glyph_size,
                    float button_size, bool enabled, const ui::FocusHandle& focus,
                    const kelvane::effect::ripple::RippleTrigger& ripple, ui::Window& window,
                    ui::App& app) {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app);
  const player::Player& p = morph.player->read(app);
  // The text names what a click will do, not the present state: a silent player offers to play.
  const ui::SharedString tooltip =
      std::string(t(p.silence() ? "player.bar.play" : "player.bar.pause"));

  ui::Div button = ui::div();
  button.id(id)
      .track_focus(focus)
      .relative()
      .w(ui::px(button_size))
      .h(ui::px(button_size))
      .rounded_full()
      .text_color(theme.colors.on_surface)
      .center();
  if (enabled) button.cursor_pointer();
  // The ring lies 3 px outside the button on each side, and its radius grows by the same 3 px to
  // stay concentric: a 60 px button gets a radius of 33.
  if (kelvane::focus::is_focus_visible(focus, window, app)) {
    button.child(ui::div()
                     .absolute()
                     .top(ui::px(-3))
                     .left(ui::px(-3))
                     .right(ui::px(-3))
                     .bottom(ui::px(-3))
                     .rounded(ui::px(button_size / 2 + 3))
                     .border(3)
                     .border_color(kelvane::theme::half_alpha(app)));
  }
  // The closure that paints runs after this function has returned, so it takes a copy of the
  // morph. The copy is sampled at the time of painting; a later retarget reaches the screen only
  // through a new render.
  const play_morph::MorphState state = morph;
  const ui::Hsla glyph_color = theme.colors.on_surface;
  auto glyph = ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                          [state, glyph_color](ui::Bounds bounds, ui::Window& w, ui::App& a) {
                            play_morph::paint(state, bounds, glyph_color, w, a);
                          });
  glyph.w(ui::px(glyph_size)).h(ui::px(glyph_size)).flex_none();
  button.child(std::move(glyph));
  // A disabled button gets neither the ripple nor the pointer cursor.
  if (enabled) kelvane::effect::ripple::attach_ripple(button, {}, ripple);
  const ui::Entity<player::Player> player = *morph.player;
  button.on_click([player, ripple](const ui::ClickEvent& event, ui::Window& w, ui::App& a) {
    // A click from the keyboard fires the ripple by hand and refreshes the window so that it
    // shows; for pointer presses attach_ripple has done its part.
    if (event.from_keyboard) {
      ripple.fire();
      w.refresh();
    }
    player.update(a, [](player::Player& pl, player::Player::Cx& pcx) { pl.toggle_play(pcx); });
  });
  return blocking_box(ui::ElementId(fmt::format("{}-box", id)))
      .child(kelvane::overlay::tooltip::Tooltip(ui::ElementId(fmt::format("{}-tip", id)), tooltip,
                                                std::move(button)));
}

// The operation is a member function of the player that takes only its context, which lets one
// helper serve shuffle, previous, next and repeat.
ui::Div icon_button(const ui::Entity<player::Player>& player, float button_size, float icon_size,
                    bool enabled, const char* id, const char* icon, ui::SharedString tooltip,
                    bool active, PlayerOperation operation, ui::Window&, ui::App& app) {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app);
  // The closure below outlives this call, so it captures this copy of the entity and not the
  // reference passed in.
  const ui::Entity<player::Player> target = player;
  kelvane::button::IconButton button =
      kelvane::button::IconButton(id, kelvane::icon::IconSource(kelvane::icon::AssetPath{icon}))
          .icon_size(ui::px(icon_size))
          .kind(kelvane::button::ButtonKind::Text)
          .label_color(active ? kActiveGreen : theme.colors.on_surface_variant)
          .active_label_color(active ? kActiveGreen : theme.colors.on_surface)
          .disabled(!enabled)
          .accessible_label(tooltip)
          .on_click([target, operation](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            target.update(a,
                          [&](player::Player& p, player::Player::Cx& pcx) { (p.*operation)(pcx); });
          });
  button.w(ui::px(button_size)).h(ui::px(button_size)).rounded_full();
  // The tooltip text is moved only here, after the button has taken its copy as the accessible
  // label.
  return blocking_box(ui::ElementId(fmt::format("{}-box", id)))
      .child(kelvane::overlay::tooltip::attach_to_icon_button(
          ui::ElementId(fmt::format("{}-tip", id)), std::move(tooltip), std::move(button)));
}

void open_now_playing(ui::App& app) {
  shell::navigate(app, route::Route::now_playing());
}

// The label follows the state at the time the items are built. The action does not rely on it:
// toggle looks up the window again when the item is chosen.
kelvane::menu::Menu pip_menu_items(kelvane::menu::Menu menu, ui::Window&, ui::App& app) {
  const char* key = pip::PipState::is_open(app) ? "player.bar.pip_close" : "player.bar.pip";
  menu.items.push_back(
      kelvane::menu::MenuItem::item("player-menu-pip", std::string(t(key)))
          .icon(kelvane::icon::IconSource(kelvane::icon::AssetPath{"tembro/pip.svg"}))
          .on_select([](ui::Window&, ui::App& a) { pip::toggle(a); }));
  return menu;
}

ui::Entity<PlayerBar> PlayerBar::create(ui::Window& window, ui::App& app,
                                        std::optional<std::filesystem::path> covers_dir) {
  // The lambda is mutable because it moves its own copy of covers_dir into the bar.
  return app.new_entity<PlayerBar>([&window, covers_dir](ui::Context<PlayerBar>& cx) mutable {
    ui::Entity<player::Player> player = player::PlayerHandle::get(cx.app());
    PlayerBar bar(player, play_morph::MorphState::at_rest(player, cx.app()));
    bar.covers_dir_ = std::move(covers_dir);
    bar.cover_cache_ = kelvane::virtual_grid::LruImageCache::create(4, cx.app());
    bar.seek_bar_ =
        cx.app().new_entity<seek_bar::SeekBar>([&window](ui::Context<seek_bar::SeekBar>& scx) {
          return seek_bar::SeekBar::new_state(window, scx);
        });
    bar.play_focus_ = cx.app().focus_handle();
    // Of the two play buttons only the one in the transport row is made a tab stop here; the one
    // over the cover does the same thing.
    bar.play_focus_->tab_stop(true);
    bar.cover_play_focus_ = cx.app().focus_handle();
    // on_player_event is given no window, so the handle is kept to reach the right one for a
    // toast.
    bar.window_ = window.handle();
    bar.window_active_ = window.is_window_active();
    bar.menu_slot_ = kelvane::menu::make_context_slot();
    // Asking for the entity creates it if there is none yet, so the bar has something to observe
    // before the first picture-in-picture window is opened.
    const ui::Entity<pip::PipState> pip_state = pip::PipState::global(cx.app());
    bar.subscriptions_.push_back(
        cx.observe(player, [](PlayerBar& b, ui::Entity<player::Player>,
                              ui::Context<PlayerBar>& bcx) { b.sync_from_player(bcx); }));
    bar.subscriptions_.push_back(
        cx.observe(pip_state, [](PlayerBar& b, ui::Entity<pip::PipState>,
                                 ui::Context<PlayerBar>& bcx) { b.sync_from_player(bcx); }));
    bar.subscriptions_.push_back(
        cx.observe(player.read(cx.app()).clock(),
                   [](PlayerBar& b, ui::Entity<player::PlaybackClock>,
                      ui::Context<PlayerBar>& bcx) { b.on_clock_changed(bcx); }));
    bar.subscriptions_.push_back(cx.observe_window_activation(
        window, [](PlayerBar& b, ui::Window& w, ui::Context<PlayerBar>&) {
          b.window_active_ = w.is_window_active();
        }));
    bar.subscriptions_.push_back(cx.subscribe<player::PlayerEvent>(
        player, [](PlayerBar& b, ui::Entity<player::Player>, const player::PlayerEvent& event,
                   ui::Context<PlayerBar>& bcx) { b.on_player_event(event, bcx); }));
    // Set before the first snapshot, which is handed a pointer to it. render_volume calls the same
    // reader, so the drawn volume and the compared one have one source.
    bar.volume_reader_ = [](const ui::App& a) { return stored_volume(a); };
    bar.snapshot_ = BarSnapshot::build(player.read(cx.app()), &bar.volume_reader_, cx.app());
    using BarIsland = island::Island<PlayerBar>;
    // The islands are given the bar's entity while the bar is still being built; their callbacks
    // receive the finished bar when they draw.
    const ui::Entity<PlayerBar> self = cx.entity();
    bar.cover_island_ = BarIsland::make(
        self,
        [](const PlayerBar& b, ui::Window& w, BarIsland::Cx& icx) {
          return b.render_cover(w, icx.app());
        },
        cx.app());
    bar.transport_island_ = BarIsland::make(
        self,
        [](const PlayerBar& b, ui::Window& w, BarIsland::Cx& icx) {
          return b.render_transport_island(w, icx.app());
        },
        cx.app());
    bar.volume_island_ = BarIsland::make(
        self,
        [](const PlayerBar& b, ui::Window& w, BarIsland::Cx& icx) {
          return b.render_volume(w, icx.app());
        },
        cx.app());
    // Later pictures come through the CoverChanged event, but one the player already holds has to
    // be fetched here.
    bar.cover_picture_ = player.read(cx.app()).cover_image();
    return bar;
  });
}

// The common end of player, clock and PipState notices. Comparing before notifying keeps frequent
// notices that change nothing visible from redrawing the bar.
void PlayerBar::sync_from_player(ui::Context<PlayerBar>& cx) {
  BarSnapshot fresh = BarSnapshot::build(player_.read(cx.app()), &volume_reader_, cx.app());
  if (snapshot_eq(fresh, snapshot_)) return;
  snapshot_ = std::move(fresh);
  cx.notify();
}

// Redraws without a comparison, because the event itself says that the picture has changed.
void PlayerBar::sync_cover(ui::Context<PlayerBar>& cx) {
  cover_picture_ = player_.read(cx.app()).cover_image();
  cx.notify();
}

void PlayerBar::on_clock_changed(ui::Context<PlayerBar>& cx) {
  // The bar shows nothing that moves with the clock (the seek bar follows it on its
  // own); a tick only matters when it carried a change of what the bar shows.
  if (clock_tick_counts(window_active_, !player_.read(cx.app()).silence())) sync_from_player(cx);
}

void PlayerBar::on_player_event(const player::PlayerEvent& event, ui::Context<PlayerBar>& cx) {
  // Handled first and finished here, since a cover change has no toast.
  if (std::holds_alternative<player::PlayerEvent::CoverChanged>(event.value)) {
    sync_cover(cx);
    return;
  }
  std::optional<kelvane::toast::Toast> toast = playback_toast(event);
  // Most of the work stops here for ordinary events. With a toast, the update runs the closure in
  // the bar's window; if that window is gone the result is ignored and the toast is dropped.
  if (!toast || !window_) return;
  (void)window_->update(cx.app(), [&](ui::Window& window, ui::App& app) {
    kelvane::toast::push_toast(window, app, std::move(*toast));
  });
}

ui::Div PlayerBar::render(ui::Window& window, ui::Context<PlayerBar>& cx) {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(cx.app());
  const player::Player& p = player_.read(cx.app());
  // Done before the transport and cover islands are added, as both draw their play icon from
  // morph_.
  play_morph::retarget(morph_, cx.app());
  const auto [title, artist] = bar_texts(p.current_song());
  const bool silent = p.silence();
  const bool has_song = p.current_song().has_value();

  ui::Div root = ui::div();
  root.id("player-bar-view")
      .size_full()
      .relative()
      .flex_row()
      .items_center()
      .gap(ui::rems(1))
      .font_weight(ui::kNormal);
  // One builder serves both the menu key and the context menu host, and both use the same slot, so
  // either way leads to the same menu.
  const kelvane::menu::MenuBuilder builder = kelvane::menu::make_menu_builder(pip_menu_items);
  root.on_action<kelvane::actions::kelvane_menu::OpenContextMenu>(
      kelvane::menu::menu_key_handler(menu_slot_, builder));
  root.child(kelvane::menu::ContextMenuHost(menu_slot_, builder));

  // The zero minimum width lets the block become narrower than its texts, so a long title cannot
  // push the other parts of the bar aside.
  ui::Div text_block = ui::div();
  text_block.id("player-text")
      .flex_1()
      .min_w(ui::px(0))
      .flex_col()
      .justify_center()
      .gap(ui::rems(0.25f))
      .cursor_pointer();
  text_block.on_click(
      [](const ui::ClickEvent&, ui::Window&, ui::App& app) { open_now_playing(app); });
  // A tab stop with the kit's focus ring: Enter or Space opens the page as a click does.
  const ui::FocusHandle text_focus =
      kelvane::use_focus_handle(kelvane::child_id(ui::ElementId("player-text"), "focus"), window, cx.app())
          .read(cx.app());
  // text_focus is const, so the flag is set through a copy; this relies on copies of a handle
  // standing for the same focus target.
  ui::FocusHandle(text_focus).tab_stop(true);
  // The relative position makes this block the frame for the absolutely placed focus ring added
  // next.
  text_block.relative().track_focus(text_focus);
  if (kelvane::focus::is_focus_visible(text_focus, window, cx.app()))
    text_block.child(ui::div().absolute().inset(ui::px(-3)).border(3).rounded(ui::px(6)).border_color(
        kelvane::theme::half_alpha(cx.app())));
  text_block.child(ui::div()
                       .w_full()
                       .text_size(ui::rems(0.875f))
                       .text_color(theme.colors.on_surface_variant)
                       .child(marquee::Marquee{"player-artist", artist, silent}));
  text_block.child(ui::div().w_full().child(marquee::Marquee{"player-title", title, silent}));

  ui::Div left = ui::div();
  // The left side and the volume side both ask for 30 %, which keeps the middle part between sides
  // of equal width.
  left.w(ui::pct(30)).min_w(ui::px(0)).flex_row().items_center().gap(ui::rems(0.75f));
  left.child(
      ui::AnyView(*cover_island_).cached(ui::style().w(ui::px(90)).h(ui::px(90)).flex_none()));
  left.child(std::move(text_block));
  root.child(std::move(left));

  ui::Div middle = ui::div();
  // Never narrower than the transport row: in a small window the sides give way (they
  // shrink from their 30 %) rather than have the buttons run over the texts and volume.
  const TransportConfig& transport = kBarTransport;
  // Five buttons in a row have four gaps. With icon buttons of 36, a play button of 48 and gaps of
  // 8, for example, this would be 144 + 48 + 32 = 224. A button added to the row must be counted
  // here as well.
  const float transport_width = 4 * transport.icon_button_size + transport.play_button_size +
                                4 * transport.gap;
  middle.flex_1()
      .min_w(ui::px(transport_width))
      .max_w(ui::px(640))
      .h_full()
      .flex_col()
      .justify_center();
  middle.child(
      ui::AnyView(*transport_island_).cached(ui::style().w_full().h(ui::px(60)).flex_none()));
  middle.child(ui::div()
                   .w_full()
                   .h(ui::px(16))
                   .m_t(ui::rems(0.25f))
                   .flex_none()
                   .child(ui::AnyView(*seek_bar_).cached(ui::style().size_full())));
  root.child(std::move(middle));

  root.child(
      ui::AnyView(*volume_island_).cached(ui::style().w(ui::pct(30)).h_full().min_w(ui::px(0))));

  // With no song the bar is dimmed to half. The blocking box is added last, so it lies over
  // everything else and takes the presses meant for the controls beneath it.
  if (!has_song) {
    root.opacity(0.5f);
    root.child(ui::div()
                   .id("player-bar-block")
                   .absolute()
                   .top(ui::px(0))
                   .left(ui::px(0))
                   .size_full()
                   .occlude());
  }
  return root;
}

ui::AnyElement PlayerBar::render_cover(ui::Window& window, ui::App& app) const {
  const player::Player& p = player_.read(app);
  cover_image::Source source;
  // The player's picture is preferred. The cached file is tried only when there is a song with a
  // hash and a covers folder, and if no path comes back the source stays empty, for the
  // placeholder.
  if (cover_picture_) {
    source = cover_picture_;
  } else if (p.current_song() && p.current_song()->cover_hash && covers_dir_) {
    if (std::optional<std::filesystem::path> path =
            tembro_library::covers::cover_file_path(*covers_dir_, *p.current_song()->cover_hash,
                                                    tembro_library::covers::CoverSize::Small)) {
      source = *path;
    }
  }
  ui::Div root = ui::div();
  // The group name ties the cover to its overlay: group_hover below refers to the same name, so
  // pointing anywhere at the cover reveals the play button.
  root.id("player-cover")
      .group("player-cover")
      .relative()
      .w(ui::px(90))
      .h(ui::px(90))
      .flex_none()
      .cursor_pointer();
  // Presses on the play button do not arrive here, because its blocking box takes them; the rest
  // of the cover opens the page.
  root.on_click([](const ui::ClickEvent&, ui::Window&, ui::App& app) { open_now_playing(app); });
  root.child(cover_image::CoverImage{.source = std::move(source),
                                     .image_cache = *cover_cache_,
                                     .placeholder = cover_image::Placeholder::Compact,
                                     .placeholder_size = 90.0f,
                                     .corner_radius = 0.0f});
  // The overlay is part of the tree all the time and only its visibility changes, so hovering
  // needs no state in the bar.
  ui::Div overlay = ui::div();
  overlay.id("player-cover-overlay")
      .absolute()
      .top(ui::px(0))
      .left(ui::px(0))
      .size_full()
      .flex_row()
      .center()
      .bg(ui::Hsla{0, 0, 0, 0.4f})
      .invisible()
      .group_hover("player-cover", ui::style().visible());
  // Passed as enabled without looking at the song: when there is none, the blocking box from
  // render lies over the cover.
  overlay.child(play_button(morph_, "player-cover-play", 32, 60, true, *cover_play_focus_,
                            ripple_trigger_, window, app));
  root.child(std::move(overlay));
  return ui::into_any_element(std::move(root));
}

ui::AnyElement PlayerBar::render_transport_island(ui::Window& window, ui::App& app) const {
  // Read from the player at drawing time rather than passed down from render, because an island is
  // drawn through its own callback.
  const bool enabled = player_.read(app).current_song().has_value();
  ui::Div box = ui::div();
  box.size_full().flex_row().items_center().justify_center();
  box.child(render_transport(morph_, kBarTransport, enabled, *play_focus_, ripple_trigger_, window,
                             app));
  return ui::into_any_element(std::move(box));
}

// Reads no field of the bar, so any view can draw the row if it brings its own morph, focus handle
// and ripple trigger. The morph must have its player set, as the buttons act on that one.
ui::Div PlayerBar::render_transport(const play_morph::MorphState& morph,
                                    const TransportConfig& config, bool enabled,
                                    const ui::FocusHandle& play_focus,
                                    const kelvane::effect::ripple::RippleTrigger& ripple,
                                    ui::Window& window, ui::App& app) {
  ui::Div play = play_button(morph, config.play_id, config.play_glyph_size,
                             config.play_button_size, enabled, play_focus, ripple, window, app);
  const ui::Entity<player::Player>& target = *morph.player;
  const player::Player& p = target.read(app);
  // Both flags are copied out, so building the buttons below does not depend on a reference into
  // the queue.
  const bool shuffle = p.queue().shuffle;
  const bool repeat = p.queue().repeat;
  const float size = config.icon_button_size, icon = config.icon_size;
  ui::Div row = ui::div();
  row.flex_row().items_center().justify_center().gap(ui::px(config.gap));
  row.child(icon_button(target, size, icon, enabled, config.shuffle_id, "tembro/shuffle.svg",
                        std::string(t("player.bar.shuffle")), shuffle,
                        &player::Player::toggle_shuffle, window, app));
  row.child(icon_button(target, size, icon, enabled, config.previous_id, "tembro/prev.svg",
                        std::string(t("player.bar.prev")), false, &player::Player::previous, window,
                        app));
  row.child(std::move(play));
  row.child(icon_button(target, size, icon, enabled, config.next_id, "tembro/next.svg",
                        std::string(t("player.bar.next")), false, &player::Player::next, window,
                        app));
  // Icon, tooltip and colour all follow the same flag. The tooltip names the present mode,
  // repeat_one while it is on and repeat_off while it is off, whereas the play button's names the
  // action.
  row.child(icon_button(target, size, icon, enabled, config.repeat_id,
                        repeat ? "tembro/loop-badge.svg" : "tembro/loop.svg",
                        std::string(t(repeat ? "player.bar.repeat_one" : "player.bar.repeat_off")),
                        repeat, &player::Player::toggle_repeat, window, app));
  return row;
}

ui::AnyElement PlayerBar::render_volume(ui::Window&, ui::App& app) const {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app);
  const bool enabled = player_.read(app).current_song().has_value();
  // The volume is the stored one and stays what it was while muted; only the flag tells the two
  // cases apart.
  const auto [volume, muted] = volume_reader_(app);
  const bool pip_open = pip::PipState::is_open(app);
  // The handlers below capture this copy of the entity, so they do not depend on the bar itself.
  const ui::Entity<player::Player> player = player_;

  ui::Div slice = ui::div();
  slice.size_full()
      .flex_row()
      .items_center()
      .justify_end()
      .gap(ui::rems(0.75f))
      .p_r(ui::rems(0.75f));

  // Icon and tooltip come from one call, so they cannot disagree about the state.
  const MuteLook look = mute_look(volume, muted);
  kelvane::button::IconButton mute("player-mute",
                                   kelvane::icon::IconSource(kelvane::icon::AssetPath{look.icon}));
  mute.w(ui::px(36)).h(ui::px(36)).rounded_full();
  const ui::SharedString mute_tip = std::string(t(look.tooltip_key));
  slice.child(kelvane::overlay::tooltip::attach_to_icon_button(
      "player-mute-tip", mute_tip,
      std::move(mute)
          .icon_size(ui::px(28))
          .kind(kelvane::button::ButtonKind::Text)
          .label_color(theme.colors.on_surface_variant)
          .active_label_color(theme.colors.on_surface)
          .disabled(!enabled)
          .accessible_label(mute_tip)
          .on_click([player](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            player.update(a,
                          [](player::Player& p, player::Player::Cx& pcx) { p.toggle_mute(pcx); });
          })));

  // The slider gives way in a narrow bar, so that the buttons beside it keep their room.
  ui::Div area = ui::div();
  area.id("player-volume").w(ui::px(110)).flex_shrink().min_w(ui::px(0)).overflow_x_hidden();
  // Listens on the box around the slider, so the wheel works anywhere over it. The step goes to
  // the player, which works out the new volume from its own value rather than from the one drawn
  // here.
  area.on_scroll_wheel([player](const ui::ScrollWheelEvent& e, ui::Window&, ui::App& a) {
    const std::optional<std::int16_t> step = wheel_step(e.delta.pixels(16.0f).y);
    // An event with no vertical movement returns before stop_propagation, so sideways scrolling is
    // still passed on.
    if (!step) return;
    player.update(a,
                  [&](player::Player& p, player::Player::Cx& pcx) { p.step_volume(*step, pcx); });
    a.stop_propagation();
  });
  // The slider is drawn from the stored volume and ignores the mute flag, so muting does not move
  // it.
  area.child(kelvane::slider::Slider("player-volume-slider")
                 .width(ui::pct(100))
                 .min(0)
                 .max(100)
                 .step(1)
                 .value(static_cast<float>(volume))
                 .label(std::string(t("player.bar.volume")))
                 .disabled(!enabled)
                 .on_change([player](float value, ui::Window&, ui::App& a) {
                   // The slider reports a float; it is brought to a whole number from 0 to 100
                   // before it reaches the player.
                   const std::uint8_t v = slider_volume(value);
                   player.update(a, [&](player::Player& p, player::Player::Cx& pcx) {
                     p.set_volume(v, pcx);
                   });
                 }));
  slice.child(std::move(area));

  kelvane::button::IconButton pip_button(
      "player-pip", kelvane::icon::IconSource(kelvane::icon::AssetPath{"tembro/pip.svg"}));
  pip_button.w(ui::px(36)).h(ui::px(36)).rounded_full();
  // Uses the same two keys as the context menu, so button and menu name the action alike.
  const ui::SharedString pip_tip =
      std::string(t(pip_open ? "player.bar.pip_close" : "player.bar.pip"));
  slice.child(kelvane::overlay::tooltip::attach_to_icon_button(
      "player-pip-tip", pip_tip,
      std::move(pip_button)
          .icon_size(ui::px(24))
          .kind(kelvane::button::ButtonKind::Text)
          .label_color(theme.colors.on_surface_variant)
          .active_label_color(theme.colors.on_surface)
          .disabled(!enabled)
          .accessible_label(pip_tip)
          .on_click([](const ui::ClickEvent&, ui::Window&, ui::App& a) { pip::toggle(a); })));
  return ui::into_any_element(std::move(slice));
}

} // namespace tembro::views::player_bar
