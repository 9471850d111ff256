// The player bar: its pure rules in tables (morph, snapshot, volume, toasts, texts), then
// the bar itself in a headless window over a real player (fake output, real library).
#include <tembro/views/player_bar/player_bar.hpp>
#include <tembro/views/seek_bar/seek_bar.hpp>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro/app/assets.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::player_bar {
namespace {

using namespace std::chrono_literals;
using player::PlayerEvent;
using tembro_core::i18n::t;
using tembro_core::i18n::t_with;

// Gives the table tests a complete song without a library or a file behind it. They only compare
// and format its fields, so nothing has to exist at the path.
tembro_core::Song record(std::string title) {
  tembro_core::Song song;
  song.id = tembro_core::queue::SongRef::library(4);
  song.title = std::move(title);
  song.file_path = "/m/a.flac";
  song.filename = "a.flac";
  song.duration = 3.0;
  return song;
}

// Each case changes one field of a snapshot and states whether the result still counts as equal. A
// field missing from the comparison would leave the bar showing an old value, because a snapshot
// that compares equal causes no redraw.
TEST(Snapshot, EqualityFollowsWhatTheViewShows) {
  BarSnapshot base{.song = record("A"), .volume = 40};
  struct Case {
    const char* what;
    std::function<void(BarSnapshot&)> change;
    bool equal;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing", [](BarSnapshot&) {}, true},
           {"title tag", [](BarSnapshot& s) { s.song->title = "B"; }, false},
           {"volume", [](BarSnapshot& s) { s.volume = 41; }, false},
           {"muted", [](BarSnapshot& s) { s.muted = true; }, false},
           {"playing", [](BarSnapshot& s) { s.playing = true; }, false},
           {"shuffle", [](BarSnapshot& s) { s.shuffle = true; }, false},
           {"pip", [](BarSnapshot& s) { s.pip_open = true; }, false},
           {"NaN duration", [](BarSnapshot& s) { s.song->duration = std::nan(""); }, false},
       }) {
    SCOPED_TRACE(c.what);
    // The same change goes into both copies, so b is a twin of a. Only the NaN case needs the
    // twin; the other cases compare a with the unchanged base.
    BarSnapshot a = base, b = base;
    c.change(a);
    c.change(b);
    if (std::string_view(c.what) == "nothing") {
      EXPECT_TRUE(snapshot_eq(a, base));
    } else if (std::string_view(c.what) == "NaN duration") {
      // NaN is unequal to itself, so a song with a NaN duration makes a snapshot differ even from
      // its twin. Comparing with base would prove nothing here, since 3.0 and NaN differ anyway.
      EXPECT_EQ(snapshot_eq(a, b), c.equal); // even against an identical copy
    } else {
      EXPECT_EQ(snapshot_eq(a, base), c.equal);
    }
  }
  // Neither snapshot is given a song, and a difference in the repeat flag alone must still count.
  BarSnapshot none_a, none_b;
  none_b.repeat_one = true;
  EXPECT_FALSE(snapshot_eq(none_a, none_b));
}

// The volumes sit on both sides of each icon's limit: 0 is mute, 1 to 35 min, 36 to 65 medium and
// 66 to 100 max.
TEST(VolumeControls, IconThresholdsWheelAndSliderRounding) {
  struct Case {
    std::uint8_t volume;
    bool muted;
    const char* icon;
    const char* tooltip;
  };
  // The muted flag wins over the level, so 40 while muted shows the mute icon. Volume 0 shows the
  // same icon, but its tooltip still offers to mute, because the tooltip follows the flag and not
  // the level.
  for (Case c : {Case{40, true, "tembro/volume-mute.svg", "player.bar.unmute"},
                 Case{0, false, "tembro/volume-mute.svg", "player.bar.mute"},
                 Case{1, false, "tembro/volume-min.svg", "player.bar.mute"},
                 Case{35, false, "tembro/volume-min.svg", "player.bar.mute"},
                 Case{36, false, "tembro/volume-medium.svg", "player.bar.mute"},
                 Case{65, false, "tembro/volume-medium.svg", "player.bar.mute"},
                 Case{66, false, "tembro/volume-max.svg", "player.bar.mute"},
                 Case{100, false, "tembro/volume-max.svg", "player.bar.mute"}}) {
    SCOPED_TRACE(static_cast<int>(c.volume));
    EXPECT_STREQ(mute_look(c.volume, c.muted).icon, c.icon);
    EXPECT_STREQ(mute_look(c.volume, c.muted).tooltip_key, c.tooltip);
  }
  // Only the sign of the wheel's movement counts, not its size: 120 gives one step up, -0.01 one
  // step down, and 0 no step at all.
  EXPECT_EQ(wheel_step(120.0f), std::optional<std::int16_t>(1));
  EXPECT_EQ(wheel_step(-0.01f), std::optional<std::int16_t>(-1));
  EXPECT_EQ(wheel_step(0.0f), std::nullopt);
  // The slider's value is rounded to the nearest whole number and held within 0 to 100, so 49.5
  // gives 50, 49.4 gives 49 and 140 gives 100. NaN must come out as 0; it passes no range
  // comparison, and converting it straight to an integer is undefined in C++.
  for (auto [value, expected] : std::vector<std::pair<float, int>>{
           {49.5f, 50}, {49.4f, 49}, {-3.0f, 0}, {140.0f, 100}, {std::nanf(""), 0}}) {
    EXPECT_EQ(slider_volume(value), expected) << value;
  }
}

// Checks the step from a player event to a toast on its own, without a window or a queue. The
// expected texts are built with the same translation keys, so the test holds whatever the wording
// of the language in use.
TEST(PlaybackToasts, TextsKindsAndDurations) {
  using kelvane::toast::ToastKind;
  using tembro_audio::AudioError;
  // The title is expected between the curly quotes U+201C and U+201D, which the toast code adds
  // itself; they are part of the title argument and not of the translated sentence.
  const std::string quoted = "\u201cBlue\u201d";
  struct Case {
    PlayerEvent event;
    std::string message;
    ToastKind kind;
    ui::Duration duration;
  };
  // A title is trimmed before it is quoted, so "  Blue " becomes Blue in curly quotes. A blank or
  // absent title is replaced by the unknown-track text, without quotes. The case whose third field
  // is true expects the gave-up sentence after a space, and the kind Error where the other track
  // failures expect Warning.
  const std::vector<Case> cases{
      {PlayerEvent::TrackFailed{{}, "  Blue ", false, AudioError::FileNotFound},
       t_with("player.toast.kind.not_found", {{"title", quoted}}), ToastKind::Warning, 5s},
      {PlayerEvent::TrackFailed{{}, "   ", false, AudioError::CannotReadFile},
       t_with("player.toast.kind.io", {{"title", std::string(t("player.toast.unknown_track"))}}),
       ToastKind::Warning, 5s},
      {PlayerEvent::TrackFailed{{}, std::nullopt, false, AudioError::UnsupportedFormat},
       t_with("player.toast.kind.unsupported",
              {{"title", std::string(t("player.toast.unknown_track"))}}),
       ToastKind::Warning, 5s},
      {PlayerEvent::TrackFailed{{}, "Blue", true, AudioError::CorruptFile},
       t_with("player.toast.kind.corrupt", {{"title", quoted}}) + " " +
           std::string(t("player.toast.gave_up")),
       ToastKind::Error, 5s},
      {PlayerEvent::TrackFailed{{}, "Blue", false, AudioError::OutputUnavailable},
       t_with("player.toast.kind.output", {{"title", quoted}}), ToastKind::Warning, 5s},
      {PlayerEvent::OutputFailed{}, std::string(t("player.toast.output_failed")), ToastKind::Error,
       8s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::optional<kelvane::toast::Toast> toast = playback_toast(c.event);
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->message.view(), c.message);
    EXPECT_EQ(toast->kind, c.kind);
    EXPECT_EQ(toast->duration, c.duration);
  }
  EXPECT_EQ(playback_toast(PlayerEvent::OutputFailed{})->title->view(),
            t("player.toast.output_failed_title"));
  // Events that report no failure give no toast, and that includes the one for the output coming
  // back.
  EXPECT_FALSE(playback_toast(PlayerEvent::CoverChanged{}).has_value());
  EXPECT_FALSE(playback_toast(PlayerEvent::OutputRestored{}).has_value());
}

// With no title the first line falls back to the file name without its last extension:
// "Intro.live.mp3" gives "Intro.live", the inner dot kept. An artist made only of spaces counts as
// unknown, while "  Nina" comes back with its leading spaces.
TEST(BarTexts, TitleAndArtistLines) {
  tembro_core::Song spaced = record("");
  spaced.title.reset();
  spaced.filename = "Intro.live.mp3";
  spaced.artist = "  Nina";
  tembro_core::Song blank = record("Blue");
  blank.artist = "   ";
  EXPECT_EQ(bar_texts(std::nullopt), std::make_pair(std::string(t("player.bar.no_song")),
                                                    std::string(t("player.bar.unknown_artist"))));
  EXPECT_EQ(bar_texts(spaced), std::make_pair(std::string("Intro.live"), std::string("  Nina")));
  EXPECT_EQ(bar_texts(blank).second, t("player.bar.unknown_artist"));
}

// ---- The bar over a real player

// As the shell places the bar: on the surface, in the body text colour.
struct Host {
  // A handle to the view, which the fixture's bar() hands on to tests that read its snapshot or
  // observe it.
  ui::Entity<PlayerBar> bar;
  ui::Div render(ui::Window&, ui::Context<Host>& cx) {
    const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(cx.app());
    // The column pushes its one child to the bottom, so in a window 200 px high the 110 px bar
    // covers y from 90 to 200.
    return ui::div()
        .size_full()
        .flex_col()
        .justify_end()
        .bg(theme.colors.surface)
        .text_color(theme.colors.on_surface)
        .child(ui::div().w_full().h(ui::px(110)).child(bar));
  }
};

// Runs the bar in a headless window over a started player whose library holds two short songs.
// Tests act through simulated input on elements found by id, then check the player, the settings
// store, the bar's snapshot or the toast queue, so both directions between bar and player are
// covered.
class Bar : public player::test::PlayerFixture {
 protected:
  // The order matters: the songs are added before the player starts, and the window opens only
  // once the player reports its state restored, so no test begins in the middle of a restore.
  void SetUp() override {
    a_ = add_song(player::test::shared_tone("bar-a", 4.0));
    b_ = add_song(player::test::shared_tone("bar-b", 4.0));
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    // Both calls come before the window opens, because rendering reads the global theme and the
    // bar names its icons by asset path, such as tembro/volume-mute.svg.
    kelvane::init(app());
    test_app().set_asset_source(std::make_unique<app::Assets>());
    // The bar is created first and its handle captured by value, so the Host built afterwards
    // refers to that same bar.
    window_.emplace(test_app().open_window<Host>({1000, 200}, [](ui::Window& window, ui::App& a) {
      ui::Entity<PlayerBar> bar = PlayerBar::create(window, a, std::nullopt);
      return a.new_entity<Host>([bar](ui::Context<Host>&) { return Host{bar}; });
    }));
  }

  // Starts the given song from a list of a_ and b_, in that order, so play(a_) leaves b_ as the
  // one upcoming song. The song becomes active some time after the request, hence the wait. The
  // draw at the end lets centre() find the controls as they stand with a song.
  void play(const player::test::LibrarySong& song) {
    act([&](player::Player& p, player::Player::Cx& cx) {
      p.play_category_result({a_.ref(), b_.ref()}, song.ref(), cx);
    });
    ASSERT_TRUE(wait([&] { return is_active(song.ref()); }));
    window_->draw();
  }
  // The middle of an element in window coordinates: one that starts at x = 100 and is 36 px wide
  // gives 118. Aiming there keeps simulated input clear of the edges shared with neighbours.
  ui::Point centre(std::string_view id) {
    const ui::Bounds b = window_->bounds_of(id);
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }
  // The stored volume, which can differ from the bar's snapshot().volume until the bar rebuilds
  // its snapshot. The clock tests depend on that difference.
  std::uint8_t volume() { return state::SettingsStore::global(app()).read(app()).volume; }
  ui::Entity<PlayerBar> bar() {
    return window_->update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.bar; });
  }
  // Returns a copy of the entries queued for this window, so a test must call it again to see
  // toasts that arrive later.
  std::vector<kelvane::toast::ToastEntry> toasts() {
    return kelvane::toast::queue_for(window_->window().id(), app()).entries;
  }

  player::test::LibrarySong a_, b_;
  // Optional because the window can be opened only at the end of SetUp, after the player and the
  // theme are ready.
  std::optional<ui::test::TestWindow<Host>> window_;
};

// play() is not called, so the bar has no song. It then shows the text that bar_texts gives for
// none, and the wheel and the play button must leave volume and playback alone.
TEST_F(Bar, WithoutASongItIsDimmedAndNothingReacts) {
  EXPECT_THAT(window_->scene(), ui::test::HasText(std::string(t("player.bar.unknown_artist"))));
  const std::uint8_t before = volume();
  window_->simulate_scroll(centre("player-volume"), {ui::ScrollDelta::Unit::Lines, {0, 1}});
  window_->simulate_click(centre("player-play"));
  EXPECT_EQ(volume(), before);
  EXPECT_FALSE(player().playing());
}

// The cover's layer (dimmed, with its play button) shows only under the pointer, in
// both themes, and its button plays and pauses.
TEST_F(Bar, TheCoverShowsItsPlayLayerOnlyUnderThePointerInBothThemes) {
  play(a_);
  // Black at 40 % opacity. The match below is exact, so a change of the layer's colour has to be
  // made here as well.
  const ui::Hsla dim{0, 0, 0, 0.4f};
  // Draws a fresh frame and looks at the quad under the cover's centre. No quad there, or a fill
  // that is not a plain colour, counts as not dimmed.
  auto dimmed = [&] {
    window_->draw();
    const ui::Quad* quad = ui::test::quad_at(window_->scene(), centre("player-cover"));
    const ui::Hsla* colour = quad ? std::get_if<ui::Hsla>(&quad->background.value) : nullptr;
    return colour && *colour == dim;
  };
  for (kelvane::theme::ThemeMode mode :
       {kelvane::theme::ThemeMode::Light, kelvane::theme::ThemeMode::Dark}) {
    SCOPED_TRACE(mode == kelvane::theme::ThemeMode::Dark ? "dark" : "light");
    // A copy of the current configuration with only the mode changed, so the other theme settings
    // stay as they were.
    kelvane::theme::ThemeConfig config = kelvane::theme::Theme::global(app()).config;
    config.mode = mode;
    kelvane::theme::Theme::set_config(config, app());
    window_->simulate_mouse_move(centre("player-text"));
    EXPECT_FALSE(dimmed());
    window_->simulate_mouse_move(centre("player-cover"));
    EXPECT_TRUE(dimmed());
    // The second call draws again without moving the pointer, which shows that the layer lasts
    // beyond the frame that follows the movement.
    EXPECT_TRUE(dimmed()) << "and on the next frame too";
    // The state is compared with the one before the click because it alternates between rounds:
    // the light round pauses the song and the dark round starts it again.
    const bool before = player().playing();
    window_->simulate_click(centre("player-cover-play"));
    EXPECT_NE(player().playing(), before) << "the layer's button answers";
    window_->simulate_mouse_move(centre("player-text"));
    EXPECT_FALSE(dimmed());
  }
}

TEST_F(Bar, PauseAndPlayAndTheWheelOverTheVolume) {
  play(a_);
  EXPECT_TRUE(player().playing());
  window_->simulate_click(centre("player-play"));
  EXPECT_FALSE(player().playing());
  window_->simulate_click(centre("player-play"));
  EXPECT_TRUE(player().playing());

  // Starting one below the limit lets three events test both rules: the first goes from 99 to 100,
  // and the other two must stay there.
  act([](player::Player& p, player::Player::Cx& cx) { p.set_volume(99, cx); });
  for (int i = 0; i < 3; ++i)
    window_->simulate_scroll(centre("player-volume"), {ui::ScrollDelta::Unit::Pixels, {0, 40}});
  EXPECT_EQ(volume(), 100); // one step per event, and no further than 100
  // Three lines in one event still make a single step, so 100 becomes 99 and not 97.
  window_->simulate_scroll(centre("player-volume"), {ui::ScrollDelta::Unit::Lines, {0, -3}});
  EXPECT_EQ(volume(), 99);
  // The vertical part is 0, for which wheel_step gives no step.
  window_->simulate_scroll(centre("player-volume"), {ui::ScrollDelta::Unit::Pixels, {25, 0}});
  EXPECT_EQ(volume(), 99); // a horizontal gesture changes nothing
}

// A count of the times a view asked to be drawn again.
struct Redraws {
  int count = 0;
  // Kept beside the count, so the observation lasts as long as the entity that does the counting.
  ui::Subscription watching;
};

// Next and previous move along the queue as the Player keeps it; previous at the first
// song goes back to its start. Shuffle turns on and off, the button lit while it is on.
TEST_F(Bar, NextPreviousAndShuffleDoWhatTheySay) {
  // The queue starts with a_ current and b_ upcoming. Next moves a_ into the history, and previous
  // takes it back and returns b_ to the upcoming songs.
  play(a_);
  window_->simulate_click(centre("player-next"));
  ASSERT_TRUE(wait([&] { return is_active(b_.ref()); }));
  EXPECT_EQ(player().queue().history, std::vector<tembro_core::queue::SongRef>{a_.ref()});

  window_->simulate_click(centre("player-prev"));
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  EXPECT_EQ(player().queue().upcoming, std::vector<tembro_core::queue::SongRef>{b_.ref()});

  // The history is empty again by now, so previous has no song to go back to. Playing past 0.5 s
  // makes the return to 0 a real move, and clearing the commands leaves only this click's seek to
  // count.
  ASSERT_TRUE(play_until([&] { return player().position() > 0.5; }));
  clear_commands();
  window_->simulate_click(centre("player-prev"));
  ASSERT_EQ(sent<player::test::EngineCommand::Seek>().size(), 1u);
  EXPECT_EQ(sent<player::test::EngineCommand::Seek>()[0].position, 0.0);
  EXPECT_TRUE(is_current(a_.ref()));

  // Reads the snapshot the bar draws from, not the queue, so it shows that the change has reached
  // the view.
  auto shuffle_lit = [&] {
    window_->draw();
    return bar().read(app()).snapshot().shuffle;
  };
  window_->simulate_click(centre("player-shuffle"));
  EXPECT_TRUE(player().queue().shuffle);
  EXPECT_TRUE(shuffle_lit());
  EXPECT_TRUE(is_current(a_.ref())) << "shuffle changes the order, not the song";
  window_->simulate_click(centre("player-shuffle"));
  EXPECT_FALSE(player().queue().shuffle);
  EXPECT_FALSE(shuffle_lit());
  EXPECT_EQ(player().queue().upcoming, std::vector<tembro_core::queue::SongRef>{b_.ref()})
      << "the list's own order is back";
}

// The bar's clock observer rebuilds the snapshot and redraws only when it changed, and not
// at all while the window is in the background. A volume stored without a notice of the
// Player is such a change.
TEST_F(Bar, AClockTickRedrawsTheBarOnlyForAChangeInAnActiveWindow) {
  play(a_);
  // The song must be paused here, since a tick is looked at even in a background window while
  // sound plays, and the background half of this test would then fail.
  window_->simulate_click(centre("player-play"));
  ASSERT_FALSE(player().playing());
  // Lets the work left over from playing and pausing finish before the counter is attached, so
  // that those redraws are not counted.
  test_app().run_until_parked();
  const ui::Entity<PlayerBar> view = bar();
  ui::Entity<Redraws> redraws = app().new_entity<Redraws>([&](ui::Context<Redraws>& cx) {
    Redraws r;
    r.watching = cx.observe(
        view, [](Redraws& w, ui::Entity<PlayerBar>, ui::Context<Redraws>&) { ++w.count; });
    return r;
  });
  const ui::Entity<player::PlaybackClock> clock = player().clock();
  // Sends out the clock's notice without changing the clock, and returns the total of redraws so
  // far, not those of this tick. That is why the repeated tick further down still expects 1.
  auto tick = [&] {
    clock.update(
        app(), [](player::PlaybackClock&, ui::Context<player::PlaybackClock>& cx) { cx.notify(); });
    return redraws.read(app()).count;
  };
  auto store_volume = [&](std::uint8_t v) {
    state::SettingsStore::update_quietly(app(),
                                         [v](tembro_core::settings::Settings& s) { s.volume = v; });
  };

  EXPECT_EQ(tick(), 0) << "nothing changed";

  // A value sure to differ from the one shown: 30, or 31 if the bar already shows 30. Storing the
  // shown value would be no change and prove nothing.
  const std::uint8_t stored = view.read(app()).snapshot().volume == 30 ? 31 : 30;
  store_volume(stored);
  // The bar must still show the old volume here; otherwise the redraw counted next could not be
  // put down to the tick.
  ASSERT_NE(view.read(app()).snapshot().volume, stored);
  EXPECT_EQ(tick(), 1);
  EXPECT_EQ(view.read(app()).snapshot().volume, stored);
  EXPECT_EQ(tick(), 1) << "the same picture again";

  window_->simulate_activation(false);
  // Taken after the window is deactivated, so a redraw caused by the deactivation itself would not
  // be counted against the tick.
  const int before = redraws.read(app()).count;
  store_volume(stored == 30 ? 31 : 30);
  EXPECT_EQ(tick(), before) << "a window in the background";
  EXPECT_EQ(view.read(app()).snapshot().volume, stored);
  window_->simulate_activation(true);
  // The change left waiting in the background is picked up by the first tick after activation.
  // Exactly one more redraw also means that the activation did not redraw the bar by itself.
  EXPECT_EQ(tick(), before + 1);
  EXPECT_EQ(view.read(app()).snapshot().volume, stored == 30 ? 31 : 30);
}

// While the sound plays a tick is looked at even with the window in the background: a
// change that reached the bar without a notice of the Player shows on the next tick.
TEST_F(Bar, AClockTickWhileTheSoundPlaysRefreshesABackgroundBar) {
  play(a_);
  // Waits for actual sound and not just for the playing state, because silence() is the condition
  // this test is about.
  ASSERT_TRUE(play_in_time_until([&] { return !player().silence(); }));
  test_app().run_until_parked();
  const ui::Entity<PlayerBar> view = bar();
  window_->simulate_activation(false);
  const std::uint8_t stored = view.read(app()).snapshot().volume == 30 ? 31 : 30;
  state::SettingsStore::update_quietly(
      app(), [stored](tembro_core::settings::Settings& s) { s.volume = stored; });
  // Shows that the quiet store did not reach the bar by itself, so the match at the end comes from
  // the tick.
  ASSERT_NE(view.read(app()).snapshot().volume, stored);
  player().clock().update(
      app(), [](player::PlaybackClock&, ui::Context<player::PlaybackClock>& cx) { cx.notify(); });
  EXPECT_EQ(view.read(app()).snapshot().volume, stored);
}

// A seek bar of its own in a window, kept as its last drawing.
struct SeekHost {
  ui::Entity<seek_bar::SeekBar> bar;
  ui::Div render(ui::Window&, ui::Context<SeekHost>&) {
    return ui::div().size_full().child(ui::AnyView(bar).cached(ui::style().size_full()));
  }
};

// The clock ticks four times a second; the bar draws again only when the tick moved its
// picture: the time text by a second or the fill by a pixel.
TEST_F(Bar, AClockTickRedrawsTheSeekBarOnlyWhenItsPictureMoves) {
  // Paused first, so the position stands still and the ticks before the song resumes have nothing
  // to move.
  play(a_);
  window_->simulate_click(centre("player-play"));
  ASSERT_FALSE(player().playing());
  auto seek = test_app().open_window<SeekHost>({600, 40}, [](ui::Window& window, ui::App& a) {
    auto bar = a.new_entity<seek_bar::SeekBar>([&](ui::Context<seek_bar::SeekBar>& cx) {
      return seek_bar::SeekBar::new_state(window, cx);
    });
    return a.new_entity<SeekHost>([bar](ui::Context<SeekHost>&) { return SeekHost{bar}; });
  });
  const ui::Entity<seek_bar::SeekBar> bar =
      seek.update([](SeekHost& h, ui::Window&, ui::Context<SeekHost>&) { return h.bar; });
  ui::Entity<Redraws> redraws = app().new_entity<Redraws>([&](ui::Context<Redraws>& cx) {
    Redraws r;
    r.watching = cx.observe(
        bar, [](Redraws& w, ui::Entity<seek_bar::SeekBar>, ui::Context<Redraws>&) { ++w.count; });
    return r;
  });
  std::uint64_t ticks = 0;
  // Calls the seek bar's tick handler directly with a rising number instead of notifying the
  // player's clock, then lets pending work finish. As in the test of the whole bar, the result is
  // the running total.
  auto tick = [&] {
    bar.update(app(), [&](seek_bar::SeekBar& s, ui::Context<seek_bar::SeekBar>& cx) {
      s.on_clock_tick(++ticks, cx);
    });
    test_app().run_until_parked();
    return redraws.read(app()).count;
  };
  // This total serves as the base, so the test does not depend on how many redraws the first
  // measurement took.
  const int measured = tick(); // the first picture came before the track was measured
  EXPECT_EQ(tick(), measured) << "paused: nothing moved";
  EXPECT_EQ(tick(), measured);

  window_->simulate_click(centre("player-play"));
  const double from = player().position();
  // The songs are 4 s long, so 0.3 s is 7.5 % of the track, many pixels in a window 600 px wide.
  // The fill must therefore move even if the time text still shows the same second.
  ASSERT_TRUE(play_until([&] { return player().position() > from + 0.3; }));
  // Counted only after the song has moved on, so redraws caused by pressing play are left out and
  // the tick has to add exactly one.
  const int before = redraws.read(app()).count;
  EXPECT_EQ(tick(), before + 1) << "the fill moved on";
}

// Repeat one keeps the queue as it is: the song plays again at its end.
TEST_F(Bar, RepeatOneReplaysTheSongAndLeavesTheQueue) {
  play(a_);
  window_->simulate_click(centre("player-repeat"));
  ASSERT_TRUE(player().queue().repeat);
  const std::vector<tembro_core::queue::SongRef> upcoming = player().queue().upcoming;
  // Drops the command that started the song, so the next Play seen is the one for the repeat at
  // its end.
  clear_commands();
  ASSERT_TRUE(play_until([&] { return !sent<player::test::EngineCommand::Play>().empty(); }));
  EXPECT_TRUE(is_current(a_.ref()));
  EXPECT_EQ(player().queue().upcoming, upcoming);
  // A replay does not count as moving on, so the song is not entered in the history.
  EXPECT_TRUE(player().queue().history.empty());
}

TEST_F(Bar, AFileThatVanishedShowsItsToastWithTheTitle) {
  const std::filesystem::path gone = dir_ / "vanishing.flac";
  std::filesystem::copy_file(player::test::shared_tone("bar-gone", 1.0), gone);
  tembro_library::store::ScannedSong row;
  row.title = "Vanishing Act";
  const player::test::LibrarySong song = add_song(gone, row);
  // Removed only after it was added: the library still knows the song and its title, and the
  // missing file is noticed when playback is asked for.
  std::filesystem::remove(gone);
  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({song.ref()}, song.ref(), cx);
  });
  ASSERT_TRUE(wait([&] { return !toasts().empty(); }));
  // Copied out, because toasts() returns a temporary vector and a reference into it would not
  // outlive this statement.
  const kelvane::toast::Toast toast = toasts().front().toast;
  EXPECT_EQ(toast.message.view(),
            t_with("player.toast.kind.not_found", {{"title", "\u201cVanishing Act\u201d"}}));
  EXPECT_EQ(toast.title->view(), t("player.toast.track_failed_title"));
}

TEST_F(Bar, NoSoundDeviceShowsTheNoOutputToastAndNoTrackToast) {
  // Set before playback is requested, so the failure meets the first attempt to open the output.
  device_->fail_next_opens(1, "no output device");
  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({a_.ref()}, a_.ref(), cx);
  });
  ASSERT_TRUE(wait([&] { return !toasts().empty(); }));
  window_->draw();
  // Exactly one toast: the failed output is reported as such, and the song that could not play
  // because of it adds no toast of its own.
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0].toast.title->view(), t("player.toast.output_failed_title"));
  EXPECT_EQ(toasts()[0].toast.message.view(), t("player.toast.output_failed"));
  EXPECT_EQ(toasts()[0].toast.kind, kelvane::toast::ToastKind::Error);
  EXPECT_EQ(toasts()[0].toast.duration, 8s);
}

// Pictures of the bar while a song plays, light and dark, 800 and 1600 px wide, written
// into the working directory as player_bar_<width>_<mode>.png to be looked at; the
// checks are on colours away from edges.
// Tab moves through the bar's controls in reading order, and Enter or Space acts on the
// one reached: the song's texts, then shuffle, previous and Play; after Play come next,
// repeat, the seek bar (under the buttons) and mute.
TEST_F(Bar, TabReachesEachControlInTurnAndEnterOrSpaceActs) {
  play(a_);
  // Sends the keys of a space-separated string in order, then draws, so the next press starts from
  // a bar that shows their effect.
  auto press = [&](const char* keys) {
    window_->simulate_keystrokes(keys);
    window_->draw();
  };
  // The texts, shuffle, previous, play, next.
  press("tab tab tab tab tab enter");
  // Five tabs lead past the texts, shuffle, previous and play to next. The change of song takes a
  // while, so it is waited for.
  EXPECT_TRUE(wait([&] { return is_active(b_.ref()); })) << "Enter on next did not go on";
  EXPECT_FALSE(player().queue().shuffle);
  // Focus stays on next after Enter, so one more tab reaches repeat. From there two more go over
  // the seek bar to mute.
  press("tab space");
  EXPECT_TRUE(player().queue().repeat) << "Space on repeat";
  press("tab tab enter");
  EXPECT_TRUE(state::SettingsStore::global(app()).read(app()).is_muted) << "Enter on mute";
}

// In the smallest main window (560 px wide) and wider, the bar's parts sit side by side:
// the texts end before the transport row, which ends before the mute button, and the
// picture-in-picture button stays inside the bar.
TEST_F(Bar, NothingOverlapsFromTheSmallestWindowUp) {
  play(a_);
  for (const float width : {560.0f, 700.0f, 1000.0f}) {
    SCOPED_TRACE(width);
    window_->simulate_resize({width, 200});
    window_->draw();
    const ui::Bounds text = window_->bounds_of("player-text");
    const ui::Bounds shuffle = window_->bounds_of("player-shuffle");
    const ui::Bounds repeat = window_->bounds_of("player-repeat");
    const ui::Bounds mute = window_->bounds_of("player-mute");
    const ui::Bounds pip = window_->bounds_of("player-pip");
    EXPECT_LE(text.origin.x + text.size.width, shuffle.origin.x);
    EXPECT_LE(repeat.origin.x + repeat.size.width, mute.origin.x);
    EXPECT_LE(pip.origin.x + pip.size.width, width);
    // The two fixed widths make sure that the parts fit without the buttons being squeezed, which
    // the position checks alone would let through.
    EXPECT_EQ(shuffle.size.width, kBarTransport.icon_button_size);
    EXPECT_EQ(mute.size.width, 36);
  }
}

TEST_F(Bar, PicturesLightAndDarkAtTwoWidths) {
  // Reading pixels back needs a working GL; without one the test is skipped, with the reason
  // given, and does not fail.
  if (std::optional<std::string> why = ui::test::gl_unavailable()) GTEST_SKIP() << *why;
  play(a_);
  // Past the first second of a 4 s song the track has a played part to look at, while its right
  // end, checked below, is still unplayed.
  ASSERT_TRUE(play_in_time_until([&] { return !player().silence() && player().position() > 1.0; }));
  struct Case {
    float width;
    kelvane::theme::ThemeMode mode;
    const char* name;
  };
  for (Case c : {Case{800, kelvane::theme::ThemeMode::Light, "light"},
                 Case{800, kelvane::theme::ThemeMode::Dark, "dark"},
                 Case{1600, kelvane::theme::ThemeMode::Light, "light"},
                 Case{1600, kelvane::theme::ThemeMode::Dark, "dark"}}) {
    SCOPED_TRACE(c.name);
    kelvane::theme::ThemeConfig config = kelvane::theme::Theme::global(app()).config;
    config.mode = c.mode;
    kelvane::theme::Theme::set_config(config, app());
    // As high as the bar's own box, so the bar fills the picture.
    window_->simulate_resize({c.width, 110});
    window_->draw();
    const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app());
    ui::test::Pixels pixels = window_->read_pixels(theme.colors.surface);
    const std::string file = fmt::format("player_bar_{}_{}.png", static_cast<int>(c.width), c.name);
    EXPECT_TRUE(ui::test::write_png(pixels, std::filesystem::current_path() / file));
    // The seek track's unplayed end is the track colour over the surface.
    const ui::Bounds track = window_->bounds_of("seek-bar-track");
    // The sample lies 6 px inside the track's right end and halfway down, clear of its edges. The
    // track colour is translucent, so the expected value is its blend over the surface, matched
    // within a tolerance of 6.
    EXPECT_TRUE(ui::test::PixelNear(
        pixels, static_cast<std::uint32_t>(track.origin.x + track.size.width - 6),
        static_cast<std::uint32_t>(track.origin.y + track.size.height / 2),
        ui::test::blend(theme.colors.neutral_alpha_300, theme.colors.surface), 6));
  }
}

} // namespace
} // namespace tembro::views::player_bar
