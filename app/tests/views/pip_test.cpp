// The picture-in-picture window on the headless platform: where it opens, that there is
// never a second one, that its record follows it closing by any road (a stale one
// included), that back returns to the main window, that its moves are saved, the cover
// it draws, its transport row and that it follows the player only while it is open.
#include <tembro/views/pip/pip.hpp>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <kelvane/fonts.hpp>
#include <kelvane/init.hpp>
#include <kelvane/overlay/tooltip.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/app/assets.hpp>
#include <tembro/state/globals.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/paths/paths.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/png.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::pip {
namespace {

using tembro_core::i18n::t;
using tembro_core::settings::WindowPlacement;

TEST(PipPlacement, SavedPlacementsAndTheDefaultCorner) {
  const std::vector<ui::Display> two = {
      ui::Display{0, ui::Bounds{{0, 0}, {1920, 1080}}, "left"},
      ui::Display{1, ui::Bounds{{1920, 0}, {1280, 1024}}, "right"}};
  struct Case {
    const char* name;
    std::optional<WindowPlacement> saved;
    std::vector<ui::Display> displays;
    std::optional<ui::DisplayId> main_display;
    ui::Bounds expected;
    std::optional<ui::DisplayId> display;
  };
  const Case cases[] = {
      {"nothing saved: 32 px inside the main window's display corner", std::nullopt, two, 1,
       ui::Bounds{{1920 + 1280 - 420 - 32, 1024 - 116 - 32}, {420, 116}}, 1},
      {"nothing saved, main display unknown: the primary display", std::nullopt, two, std::nullopt,
       ui::Bounds{{1920 - 452, 1080 - 148}, {420, 116}}, 0},
      {"a saved placement that still shows", WindowPlacement{100, 200, 420, 116, false, 0}, two, 1,
       ui::Bounds{{100, 200}, {420, 116}}, 0},
      {"too narrow a saved width is raised; maximized is ignored",
       WindowPlacement{2000, 50, 300, 80, true, 1}, two, 0, ui::Bounds{{2000, 50}, {420, 116}}, 1},
      {"its display is gone and no other shows it", WindowPlacement{5000, 50, 420, 116, false, 7},
       two, 0, ui::Bounds{{1920 - 452, 1080 - 148}, {420, 116}}, 0},
      {"only its lower part on a display does not count",
       WindowPlacement{100, -100, 420, 116, false, 0}, two, 0,
       ui::Bounds{{1920 - 452, 1080 - 148}, {420, 116}}, 0},
      {"no display at all",
       WindowPlacement{100, 200, 420, 116, false, 0},
       {},
       std::nullopt,
       ui::Bounds{{0, 0}, {420, 116}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PipPlacement p = choose_placement(c.saved, c.displays, c.main_display);
    EXPECT_EQ(p.bounds, c.expected);
    EXPECT_EQ(p.display, c.display);
  }
}

TEST(PipStateRecord, IsOpenCreatesNothing) {
  ui::test::TestApp t;
  EXPECT_FALSE(PipState::is_open(t.cx()));
  EXPECT_FALSE(PipState::window(t.cx()));
  EXPECT_EQ(t.cx().windows().size(), 0u);
}

struct MainView {
  ui::Div render(ui::Window&, ui::Context<MainView>&) { return ui::div(); }
};

class PipWindowTest : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    kelvane::init(app());
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    main_.emplace(test_app().open_window<MainView>({1000, 700}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<MainView>([](ui::Context<MainView>&) { return MainView{}; });
    }));
    state::MainWindow::install(app(), main_->handle().any());
  }

  std::vector<ui::AnyWindowHandle> pip_windows() {
    std::vector<ui::AnyWindowHandle> found;
    for (const ui::AnyWindowHandle& w : app().windows())
      if (w != main_->handle().any()) found.push_back(w);
    return found;
  }
  ui::Window& window_of(ui::AnyWindowHandle handle) {
    return ui::test::internal::window_or_abort(app(), handle.id());
  }
  void open() {
    open_window(app());
    test_app().run_until_parked();
  }

  std::optional<ui::test::TestWindow<MainView>> main_;
};

TEST_F(PipWindowTest, OpensOnceAboveTheOthersWithoutTakingTheFocus) {
  open();
  ASSERT_EQ(pip_windows().size(), 1u);
  const ui::AnyWindowHandle pip = pip_windows()[0];
  EXPECT_EQ(PipState::window(app()), pip);
  ui::Window& w = window_of(pip);
  EXPECT_EQ(w.bounds().size, (ui::Size{420, 116}));
  EXPECT_FALSE(w.is_window_active()) << "shown without being activated";
  EXPECT_TRUE(ui::test::internal::headless_window_of(w).is_always_on_top());
  EXPECT_THAT(w.last_scene(), ui::test::HasText("No song selected"));

  open();
  EXPECT_EQ(pip_windows().size(), 1u) << "a second request brings the open window forward";
  EXPECT_TRUE(window_of(pip).is_window_active());
}

TEST_F(PipWindowTest, ClosingByAnyRoadClearsTheRecordAndToggleOpensAgain) {
  open();
  const ui::AnyWindowHandle first = pip_windows()[0];
  window_of(first).remove();
  test_app().run_until_parked();
  EXPECT_FALSE(PipState::is_open(app()));

  toggle(app());
  test_app().run_until_parked();
  ASSERT_EQ(pip_windows().size(), 1u);
  toggle(app());
  test_app().run_until_parked();
  EXPECT_TRUE(pip_windows().empty());
  EXPECT_FALSE(PipState::is_open(app()));
}

TEST_F(PipWindowTest, AStaleRecordOpensANewWindowInsteadOfNothing) {
  open();
  const ui::AnyWindowHandle first = pip_windows()[0];
  // The window goes while nothing hears of it: the record outlives it.
  ui::Entity<PipState> state = PipState::global(app());
  window_of(first).remove();
  state.update(app(), [first](PipState& s, PipState::Cx& cx) { s.set_window(first, cx); });
  test_app().run_until_parked();
  ASSERT_EQ(PipState::window(app()), first);

  open();
  ASSERT_EQ(pip_windows().size(), 1u);
  EXPECT_NE(pip_windows()[0], first);
  EXPECT_EQ(PipState::window(app()), pip_windows()[0]);
}

TEST_F(PipWindowTest, BackClosesTheWindowAndBringsTheMainWindowForward) {
  open();
  const ui::AnyWindowHandle pip = pip_windows()[0];
  main_->simulate_activation(false);
  window_of(pip).activate();
  test_app().run_until_parked();
  const ui::Bounds back = window_of(pip).debug_bounds("pip-back").value();
  ui::test::TestWindow<PipView> pip_window(test_app(), ui::WindowHandle<PipView>(pip.id()));
  pip_window.simulate_click(
      {back.origin.x + back.size.width / 2, back.origin.y + back.size.height / 2});
  test_app().run_until_parked();
  EXPECT_TRUE(pip_windows().empty());
  EXPECT_FALSE(PipState::is_open(app()));
  EXPECT_TRUE(main_->window().is_window_active());
}

TEST_F(PipWindowTest, EveryMoveIsSavedOnceAndTheNextWindowOpensThere) {
  open();
  const ui::AnyWindowHandle pip = pip_windows()[0];
  ui::test::TestWindow<PipView> pip_window(test_app(), ui::WindowHandle<PipView>(pip.id()));
  pip_window.platform_window().simulate_move({300, 400});
  test_app().run_until_parked();
  const auto saved = [&] { return state::SettingsStore::global(app()).read(app()).pip_window; };
  ASSERT_TRUE(saved());
  EXPECT_EQ(saved()->x, 300);
  EXPECT_EQ(saved()->y, 400);
  EXPECT_EQ(saved()->width, 420);

  toggle(app());
  test_app().run_until_parked();
  open();
  EXPECT_EQ(window_of(pip_windows()[0]).bounds().origin, (ui::Point{300, 400}));
}

using Rgb = std::array<int, 3>;

// A colour seen through JPEG and the renderer: each channel within a margin.
bool near(Rgb got, Rgb want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 40) return false;
  return true;
}

class PipCoverTest : public PipWindowTest {
 protected:
  void SetUp() override {
    // The window finds the covers where the program keeps them, under the cache folder.
    cache_home_.emplace("XDG_CACHE_HOME", (dir_ / "cache").c_str());
    auto covers = tembro_core::paths::covers_dir();
    ASSERT_TRUE(covers);
    std::filesystem::create_directories(*covers);
    const std::filesystem::path red_file = *tembro_library::covers::cover_file_path(
        *covers, kRedHash, tembro_library::covers::CoverSize::Small);
    ASSERT_EQ(tembro_audio::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0xd02020:s=64x64",
                                              "-frames:v", "1", red_file.string()}),
              "");
    red_ = add_song(player::test::shared_tone("red"),
                    {.title = "Red Cover", .cover_hash = std::string(kRedHash)});
    plain_ = add_song(player::test::shared_tone("plain"), {.title = "No Cover"});
    // A file from outside the library whose own tags carry a blue picture.
    blue_file_ = dir_ / "Blue Inside.mp3";
    ASSERT_EQ(tembro_audio::test::run_ffmpeg({"-f",
                                              "lavfi",
                                              "-i",
                                              "sine=frequency=500:duration=1",
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "color=c=0x2040d0:s=64x64:d=1",
                                              "-frames:v",
                                              "1",
                                              "-map",
                                              "0:a",
                                              "-map",
                                              "1:v",
                                              "-c:a",
                                              "libmp3lame",
                                              "-c:v",
                                              "mjpeg",
                                              "-disposition:v:0",
                                              "attached_pic",
                                              "-id3v2_version",
                                              "3",
                                              "-metadata",
                                              "title=Blue Inside",
                                              blue_file_.string()}),
              "");
    PipWindowTest::SetUp();
  }

  void play(const player::test::SongRef& song) {
    act([&](player::Player& p, player::Player::Cx& cx) {
      p.play_category_result({song}, song, cx);
    });
    ASSERT_TRUE(wait([&] { return is_active(song); }));
  }
  // The colour at the middle of the window's cover box, as last drawn.
  Rgb cover_middle(ui::AnyWindowHandle pip) {
    ui::test::TestWindow<PipView> w(test_app(), ui::WindowHandle<PipView>(pip.id()));
    w.draw();
    const ui::Bounds box = w.bounds_of("pip-cover");
    const ui::test::Pixels pixels = w.read_pixels();
    const auto p = pixels.at(static_cast<std::uint32_t>(box.origin.x + box.size.width / 2),
                             static_cast<std::uint32_t>(box.origin.y + box.size.height / 2));
    last_ = pixels;
    return {int(p[0]), int(p[1]), int(p[2])};
  }
  void keep(const std::string& name) {
    const std::vector<std::byte> png = ui::test::encode_png(
        static_cast<int>(last_.width), static_cast<int>(last_.height), 4, last_.rgba8);
    std::ofstream("pip_cover_" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }

  static constexpr const char* kRedHash =
      "cc11bb22cc33dd44ee55ff6600778899aa11bb22cc33dd44ee55ff6600778899";
  std::optional<base::testing::ScopedEnv> cache_home_;
  player::test::LibrarySong red_, plain_;
  std::filesystem::path blue_file_;
  ui::test::Pixels last_;
};

// The window shows the playing song's cover: the library's cached picture, the
// placeholder for a song without one, the picture the player took from a file's own
// tags; and it follows each change of song, back to the first.
TEST_F(PipCoverTest, ShowsThePlayingSongsCoverAndFollowsTheSong) {
  UI_SKIP_WITHOUT_GL();
  const Rgb red{0xd0, 0x20, 0x20}, blue{0x20, 0x40, 0xd0};
  play(red_.ref());
  open();
  ASSERT_EQ(pip_windows().size(), 1u);
  const ui::AnyWindowHandle pip = pip_windows()[0];
  ASSERT_TRUE(wait([&] { return near(cover_middle(pip), red); })) << "the cached cover";
  keep("library");

  play(plain_.ref());
  ASSERT_TRUE(wait([&] {
    const Rgb c = cover_middle(pip);
    return !near(c, red) && !near(c, blue);
  }));
  // The placeholder: a neutral box with the album icon, no colour of a picture.
  const Rgb placeholder = cover_middle(pip);
  EXPECT_LE(std::max({std::abs(placeholder[0] - placeholder[1]),
                      std::abs(placeholder[1] - placeholder[2]),
                      std::abs(placeholder[0] - placeholder[2])}),
            24);
  keep("placeholder");

  const player::test::SongRef outside = player::test::SongRef::external(blue_file_);
  play(outside);
  ASSERT_TRUE(wait([&] { return near(cover_middle(pip), blue); })) << "the file's own picture";
  keep("embedded");

  play(red_.ref());
  ASSERT_TRUE(wait([&] { return near(cover_middle(pip), red); })) << "back to the first song";
}

// The window's view follows the player while it is open; once the window is closed the
// view is gone with its observers, and the player's changes reach nothing and open
// nothing.
TEST_F(PipCoverTest, FollowsThePlayerWhileOpenAndLetsGoWhenClosed) {
  play(red_.ref());
  open();
  ASSERT_EQ(pip_windows().size(), 1u);
  const ui::AnyWindowHandle pip = pip_windows()[0];
  ui::test::TestWindow<PipView> w(test_app(), ui::WindowHandle<PipView>(pip.id()));
  const ui::WeakEntity<PipView> view =
      w.update([](PipView&, ui::Window&, PipView::Cx& cx) { return cx.weak_entity(); });
  const auto snapshot = [&] { return view.upgrade()->read(app()).snapshot(); };
  ASSERT_TRUE(snapshot().song);
  EXPECT_EQ(snapshot().song->title, std::optional<std::string>("Red Cover"));
  EXPECT_FALSE(snapshot().shuffle);

  act([](player::Player& p, player::Player::Cx& cx) { p.toggle_shuffle(cx); });
  test_app().run_until_parked();
  EXPECT_TRUE(snapshot().shuffle);
  play(plain_.ref());
  test_app().run_until_parked();
  EXPECT_EQ(snapshot().song->title, std::optional<std::string>("No Cover"));
  w.draw();
  EXPECT_THAT(w.scene(), ui::test::HasText("No Cover"));

  toggle(app());
  test_app().run_until_parked();
  ASSERT_TRUE(pip_windows().empty());
  EXPECT_FALSE(view.upgrade()) << "the closed window's view still lives, and with it its observers";
  act([](player::Player& p, player::Player::Cx& cx) { p.toggle_shuffle(cx); });
  play(red_.ref());
  test_app().run_until_parked();
  EXPECT_TRUE(pip_windows().empty());
  EXPECT_FALSE(PipState::is_open(app()));
}

class PipTransportTest : public PipWindowTest {
 protected:
  void SetUp() override {
    a_ = add_song(player::test::shared_tone("pip-a", 4.0), {.title = "First"});
    b_ = add_song(player::test::shared_tone("pip-b", 4.0), {.title = "Second"});
    PipWindowTest::SetUp();
    test_app().set_asset_source(std::make_unique<app::Assets>());
    act([&](player::Player& p, player::Player::Cx& cx) {
      p.play_category_result({a_.ref(), b_.ref()}, a_.ref(), cx);
    });
    ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
    open();
    ASSERT_EQ(pip_windows().size(), 1u);
    w_.emplace(test_app(), ui::WindowHandle<PipView>(pip_windows()[0].id()));
    w_->draw();
  }

  ui::Point centre(std::string_view id) { return w_->bounds_of(id).center(); }
  // The text of the tooltip that shows once the pointer has rested on the element.
  bool tooltip_shows(std::string_view id, std::string_view text) {
    w_->simulate_mouse_move(centre(id));
    test_app().advance_clock(kelvane::overlay::tooltip::kShowDelay +
                             kelvane::overlay::tooltip::kFade);
    w_->draw();
    for (const ui::SceneTextRun& run : w_->scene().text_runs())
      if (run.text.view() == text && run.color.a > 0) return true;
    return false;
  }
  // The icon drawn inside a button.
  const ui::MonochromeSprite* icon_in(std::string_view id) {
    w_->draw();
    const ui::Bounds button = w_->bounds_of(id);
    for (const ui::Primitive& p : w_->scene().primitives())
      if (const auto* sprite = std::get_if<ui::MonochromeSprite>(&p);
          sprite && !sprite->asset_path.view().empty() && button.contains(sprite->bounds.center()))
        return sprite;
    return nullptr;
  }

  player::test::LibrarySong a_, b_;
  std::optional<ui::test::TestWindow<PipView>> w_;
};

// The window's transport is the player bar's row at the window's sizes: the five buttons
// in the bar's order, each with the bar's tooltip, the back button with its own.
TEST_F(PipTransportTest, FiveButtonsInTheBarsOrderWithTheirTooltips) {
  const char* const order[] = {"pip-shuffle", "pip-prev", "pip-play", "pip-next", "pip-repeat"};
  float right = 0;
  for (const char* id : order) {
    const ui::Bounds b = w_->bounds_of(id);
    EXPECT_GE(b.origin.x, right) << id;
    right = b.origin.x + b.size.width;
  }
  EXPECT_EQ(w_->bounds_of("pip-shuffle").size, (ui::Size{30, 30}));
  EXPECT_EQ(w_->bounds_of("pip-play").size, (ui::Size{40, 40}));
  EXPECT_EQ(w_->bounds_of("pip-back").size, (ui::Size{28, 28}));

  struct Tip {
    const char* id;
    const char* key;
  };
  const char* play_key = player().silence() ? "player.bar.play" : "player.bar.pause";
  for (const Tip tip :
       {Tip{"pip-shuffle", "player.bar.shuffle"}, Tip{"pip-prev", "player.bar.prev"},
        Tip{"pip-play", play_key}, Tip{"pip-next", "player.bar.next"},
        Tip{"pip-repeat", "player.bar.repeat_off"}, Tip{"pip-back", "player.pip.back"}}) {
    EXPECT_TRUE(tooltip_shows(tip.id, t(tip.key))) << tip.id << ": no \"" << t(tip.key) << "\"";
  }
  EXPECT_EQ(t("player.pip.back"), "Back to the main window");
}

// Repeat one shows the badge icon in the fixed green and its own tooltip; the play glyph is
// the bar's morph, a painted path rather than an icon; the back button draws its icon in the
// transport's inactive colour on no filled background of its own.
TEST_F(PipTransportTest, RepeatBadgeMorphingGlyphAndTheBackButtonsLook) {
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app());
  const ui::MonochromeSprite* loop = icon_in("pip-repeat");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->asset_path.view(), "tembro/loop.svg");
  EXPECT_EQ(loop->color, theme.colors.on_surface_variant);

  act([](player::Player& p, player::Player::Cx& cx) { p.toggle_repeat(cx); });
  test_app().run_until_parked();
  const ui::MonochromeSprite* badge = icon_in("pip-repeat");
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->asset_path.view(), "tembro/loop-badge.svg");
  EXPECT_EQ(badge->color, player_bar::kActiveGreen);
  EXPECT_TRUE(tooltip_shows("pip-repeat", t("player.bar.repeat_one")));

  w_->draw();
  const ui::Bounds play = w_->bounds_of("pip-play");
  bool glyph_path = false;
  for (const ui::Primitive& p : w_->scene().primitives())
    if (const auto* path = std::get_if<ui::PathSprite>(&p))
      glyph_path = glyph_path || play.contains(path->bounds.center());
  EXPECT_TRUE(glyph_path) << "the play glyph is not the morph's path";
  EXPECT_FALSE(icon_in("pip-play")) << "the play glyph is an icon";

  w_->simulate_mouse_move({2, 2});
  test_app().advance_clock(std::chrono::seconds(1));
  const ui::MonochromeSprite* back = icon_in("pip-back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->asset_path.view(), "tembro/pip-exit.svg");
  EXPECT_EQ(back->color, theme.colors.on_surface_variant);
  const ui::Quad* under = ui::test::quad_at(w_->scene(), centre("pip-back"));
  ASSERT_TRUE(under);
  EXPECT_EQ(under->background, ui::Fill(theme.colors.surface))
      << "the back button has a fill of its own";
}

// Reached with the keyboard, the play button shows the bar's focus ring (3 px, outside the
// button), and Space plays or pauses with a ripple.
TEST_F(PipTransportTest, TheKeyboardReachesPlayWithItsFocusRing) {
  window_of(pip_windows()[0]).activate();
  test_app().run_until_parked();
  auto ring = [&] {
    w_->draw();
    const ui::Bounds play = w_->bounds_of("pip-play");
    for (const ui::Primitive& p : w_->scene().primitives())
      if (const auto* q = std::get_if<ui::Quad>(&p);
          q && q->border_widths.top == 3 && q->border_color == kelvane::theme::half_alpha(app()) &&
          std::abs(q->bounds.origin.x - (play.origin.x - 3)) < 0.5f &&
          std::abs(q->bounds.size.width - (play.size.width + 6)) < 0.5f)
        return true;
    return false;
  };
  EXPECT_FALSE(ring());
  for (int i = 0; i < 12 && !ring(); ++i)
    w_->simulate_keystrokes("tab");
  ASSERT_TRUE(ring()) << "Tab never reached the play button";
  // The ripple's waves: translucent discs over the button (the glyph is opaque).
  auto waves = [&] {
    w_->draw();
    const ui::Bounds play = w_->bounds_of("pip-play");
    int found = 0;
    for (const ui::Primitive& p : w_->scene().primitives())
      if (const auto* path = std::get_if<ui::PathSprite>(&p);
          path && play.contains(path->bounds.center()) && path->color.a > 0 && path->color.a < 1)
        ++found;
    return found;
  };
  EXPECT_EQ(waves(), 0);
  const bool before = player().playing();
  w_->simulate_keystrokes("space");
  test_app().run_until_parked();
  EXPECT_NE(player().playing(), before);
  test_app().advance_clock(std::chrono::milliseconds(100));
  EXPECT_GT(waves(), 0) << "the key press played no ripple";
}

// The window draws in the theme's font at its base size, not in a fallback; a song
// without a cover shows the album icon at 115 px (the placeholder's size of 131 less 16),
// centred on the 100 px cover and a little larger than it.
TEST_F(PipTransportTest, TheThemesFontAndThePlaceholderAt131) {
  // One of the kit's own families, which no window draws in unless it is asked to.
  kelvane::theme::ThemeConfig config = kelvane::theme::Theme::global(app()).config;
  config.font_family = ui::SharedString(std::string(kelvane::fonts::kBeVietnamPro));
  config.text_size = 15;
  kelvane::theme::Theme::set_config(config, app());
  test_app().run_until_parked();
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app());
  w_->draw();
  const ui::SceneTextRun* title = nullptr;
  for (const ui::SceneTextRun& run : w_->scene().text_runs())
    if (run.text.view() == "First") title = &run;
  ASSERT_TRUE(title);
  EXPECT_EQ(title->font_family.view(), theme.config.font_family.view());
  EXPECT_EQ(title->font_size, theme.config.text_size);

  const ui::Bounds cover = w_->bounds_of("pip-cover");
  EXPECT_EQ(cover.size, (ui::Size{100, 100}));
  const ui::MonochromeSprite* icon = icon_in("pip-cover");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->asset_path.view(), "tembro/album.svg");
  EXPECT_NEAR(icon->bounds.size.width, 115, 1);
  EXPECT_NEAR(icon->bounds.center().x, cover.center().x, 1);
  EXPECT_NEAR(icon->bounds.center().y, cover.center().y, 1);
}

struct Redraws {
  int count = 0;
  ui::Subscription watching;
};

// A playback tick is looked at while the window is active or while the sound plays: it
// brings the view's snapshot up to date (here the open-window flag, which changes after
// the view was built and without a notice of the player) and draws once for it. In a
// background window with the sound paused a tick changes nothing and draws nothing.
TEST_F(PipTransportTest, AClockTickCountsWhileTheWindowIsActiveOrTheSoundPlays) {
  struct Case {
    const char* name;
    bool sound;
    bool active;
    bool refreshed;
  };
  for (const Case c : {Case{"paused, in the background", false, false, false},
                       Case{"paused, active", false, true, true},
                       Case{"playing, in the background", true, false, true}}) {
    SCOPED_TRACE(c.name);
    toggle(app());
    test_app().run_until_parked();
    ASSERT_TRUE(pip_windows().empty());
    if (c.sound != player().playing())
      act([](player::Player& p, player::Player::Cx& cx) { p.toggle_play(cx); });
    ASSERT_TRUE(play_in_time_until([&] { return player().silence() != c.sound; }));
    open();
    ASSERT_EQ(pip_windows().size(), 1u);
    ui::test::TestWindow<PipView> w(test_app(), ui::WindowHandle<PipView>(pip_windows()[0].id()));
    w.simulate_activation(c.active);
    const ui::Entity<PipView> view =
        w.update([](PipView&, ui::Window&, PipView::Cx& cx) { return cx.entity(); });
    ASSERT_FALSE(view.read(app()).snapshot().pip_open) << "built before the window was recorded";
    ui::Entity<Redraws> redraws = app().new_entity<Redraws>([&](ui::Context<Redraws>& cx) {
      Redraws r;
      r.watching = cx.observe(
          view, [](Redraws& rd, ui::Entity<PipView>, ui::Context<Redraws>&) { ++rd.count; });
      return r;
    });
    player().clock().update(
        app(), [](player::PlaybackClock&, ui::Context<player::PlaybackClock>& cx) { cx.notify(); });
    test_app().run_until_parked();
    EXPECT_EQ(view.read(app()).snapshot().pip_open, c.refreshed);
    EXPECT_EQ(redraws.read(app()).count, c.refreshed ? 1 : 0);
  }
}

} // namespace
} // namespace tembro::views::pip
