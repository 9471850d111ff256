// The now-playing page over the real Player and library: its texts, the accent colour
// read once per cover hash (a late reply for an older song dropped), the compact layout
// below 1024 px, the window title, and the song dialogs it opens through the dialogs'
// factory, holding one metadata editor at a time. It also leaves pictures of the page in
// both themes in the working directory (now_playing_<theme>.png).
#include <tembro/views/now_playing/now_playing.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/bars_overlay/bars_overlay.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro_library/store/writes.hpp>
#include <ui/detail/frame_reuse.hpp>
#include <ui/detail/frame_walks.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::now_playing {
namespace {

using player::test::LibrarySong;
using player::test::shared_tone;
using tembro_core::queue::SongRef;
using ::testing::Not;
using Cx = player::Player::Cx;

constexpr const char* kHash = "aa11bb22cc33dd44ee55ff6600778899aa11bb22cc33dd44ee55ff6600778899";
constexpr const char* kOtherHash =
    "bb11bb22cc33dd44ee55ff6600778899aa11bb22cc33dd44ee55ff6600778899";

// A dialog that draws nothing and counts what it was asked.
struct FakeDialog {
  ui::Div render(ui::Window&, ui::Context<FakeDialog>&) { return ui::div(); }
};
struct DialogLog {
  std::vector<std::string> calls;
  std::vector<std::function<void(ui::App&)>> close_metadata; // each editor's on_closed
  bool refuse_to_close = false;                              // unsaved edits
};

struct ShellLike;

class NowPlayingTest : public player::test::PlayerFixture {
 protected:
  ui::test::TestWindow<ShellLike> open_playing();
  void SetUp() override {
    kelvane::init(app());
    a_ = add_song(shared_tone("a", 60),
                  {.title = "Alpha", .artist = "Ann", .cover_hash = std::string(kHash)});
    b_ = add_song(shared_tone("b", 60),
                  {.title = "Beta", .artist = "   ", .cover_hash = std::string(kOtherHash)});
    put_cover(kHash, "#3a5f8c");
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    install_factory();
  }

  void put_cover(const char* hash, const char* accent) {
    auto done =
        library_
            ->write([cover = tembro_library::covers::CoverInfo{hash, accent, 10, 10}](
                        tembro_library::db::Connection& c) -> tembro_library::LibraryResult<bool> {
              auto r = tembro_library::store::upsert_cover(c, cover);
              if (!r) return tl::unexpected(tembro_library::LibraryError(r.error()));
              return true;
            })
            .recv_timeout(player::test::kPatience);
    ASSERT_TRUE(done && *done);
  }

  void install_factory() {
    SongDialogFactory f;
    auto log = log_;
    auto dialog = [log](std::string name, ui::App& app) {
      SongDialog d{
          ui::AnyView(
              app.new_entity<FakeDialog>([](ui::Context<FakeDialog>&) { return FakeDialog{}; })),
          [log, name](SongRef song, ui::Window&, ui::App&) {
            log->calls.push_back(name + ":" + std::to_string(song.library_id().value_or(-1)));
          }};
      return d;
    };
    f.text_dialog = [dialog](bool lyrics, tembro_library::metadata_ops::MetadataOps, ui::Window&,
                             ui::App& app) { return dialog(lyrics ? "lyrics" : "timeline", app); };
    f.save_as = [dialog](std::optional<tembro_library::actor::Library>, ui::Window&, ui::App& app) {
      return dialog("save-as", app);
    };
    f.metadata = [log](tembro_library::metadata_ops::MetadataOps, SongRef song,
                       std::function<void(ui::App&)> on_closed, ui::Window&, ui::App& app) {
      log->calls.push_back("metadata:" + std::to_string(song.library_id().value_or(-1)));
      log->close_metadata.push_back(on_closed);
      return MetadataEditor{ui::AnyView(app.new_entity<FakeDialog>(
                                [](ui::Context<FakeDialog>&) { return FakeDialog{}; })),
                            [log, on_closed](ui::Window&, ui::App& a) {
                              log->calls.push_back("close-asked");
                              if (!log->refuse_to_close) on_closed(a);
                            }};
    };
    app().set_global(std::move(f));
  }

  struct Host {
    ui::Entity<NowPlaying> page;
    ui::Div render(ui::Window&, ui::Context<Host>&) {
      return std::move(ui::div().size_full().child(page));
    }
  };

  ui::test::TestWindow<Host> open(ui::Size size, bool with_ops = true) {
    auto w = test_app().open_window<Host>(size, [&, with_ops](ui::Window& window, ui::App& cx) {
      NowPlayingSetup setup;
      setup.library = library_;
      if (with_ops) {
        auto ops = tembro_library::metadata_ops::MetadataOps::start(*library_, dir_ / "covers");
        EXPECT_TRUE(ops);
        if (ops) setup.metadata_ops = std::move(*ops);
      }
      setup.on_now_playing_route = true;
      setup.set_title = [this](std::optional<std::string> title, ui::App&) {
        titles_.push_back(title);
      };
      ui::Entity<NowPlaying> page = NowPlaying::create(window, cx, std::move(setup));
      return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{page}; });
    });
    w.draw();
    w.draw();
    return w;
  }
  template <class F> auto with_page(ui::test::TestWindow<Host>& w, F f) {
    return w.update([&](Host& h, ui::Window& window, ui::Context<Host>& cx) {
      return h.page.update(cx,
                           [&](NowPlaying& p, NowPlaying::Cx& pcx) { return f(p, window, pcx); });
    });
  }
  void play(const LibrarySong& song) {
    act([&](player::Player& p, Cx& cx) {
      p.play_category_result({a_.ref(), b_.ref()}, song.ref(), cx);
    });
    ASSERT_TRUE(wait([&] { return is_active(song.ref()) && player().extras_loaded(); }));
  }
  static ui::Point centre(ui::Bounds b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
  }

  LibrarySong a_, b_;
  std::shared_ptr<DialogLog> log_ = std::make_shared<DialogLog>();
  std::vector<std::optional<std::string>> titles_;
};

// The page as the shell holds it: kept between frames, with the bars' overlay, kept too,
// over it.
struct ShellLike {
  ui::Entity<NowPlaying> page;
  ui::Entity<bars_overlay::BarsOverlay> overlay;
  ui::Div render(ui::Window&, ui::Context<ShellLike>&) {
    return std::move(ui::div()
                         .relative()
                         .size_full()
                         .child(ui::AnyView(page).cached(ui::style().size_full()))
                         .child(ui::div().absolute().top(ui::px(0)).left(ui::px(0)).size_full().child(
                             ui::AnyView(overlay).cached(ui::style().size_full()))));
  }
};

ui::Bounds primitive_bounds(const ui::Primitive& primitive) {
  return std::visit(
      [](const auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, ui::Underline>) {
          return ui::Bounds{p.origin, {p.width, p.thickness}};
        } else {
          return p.bounds;
        }
      },
      primitive);
}

// What one scene holds that the other does not, each primitive counted as often as it
// occurs.
std::vector<ui::Primitive> only_in(const ui::Scene& a, const ui::Scene& b) {
  std::vector<ui::Primitive> rest(b.primitives().begin(), b.primitives().end());
  std::vector<ui::Primitive> only;
  for (const ui::Primitive& p : a.primitives()) {
    auto it = std::find(rest.begin(), rest.end(), p);
    if (it == rest.end()) {
      only.push_back(p);
    } else {
      rest.erase(it);
    }
  }
  return only;
}

// While the song sounds the bars ask for a frame when their picture next changes, not
// at every refresh, and such a frame changes the page nowhere else: the damage is the
// bars' squares. Paused, no frame comes.
// The page and the overlay as the shell holds them, the first song sounding.
ui::test::TestWindow<ShellLike> NowPlayingTest::open_playing() {
  auto w = test_app().open_window<ShellLike>({1280, 720}, [&](ui::Window& window, ui::App& cx) {
    NowPlayingSetup setup;
    setup.library = library_;
    setup.on_now_playing_route = true;
    ui::Entity<NowPlaying> page = NowPlaying::create(window, cx, std::move(setup));
    ui::Entity<bars_overlay::BarsOverlay> overlay = bars_overlay::BarsOverlay::make(cx);
    return cx.new_entity<ShellLike>([&](ui::Context<ShellLike>&) { return ShellLike{page, overlay}; });
  });
  play(a_);
  EXPECT_TRUE(play_in_time_until([&] { return !player().silence(); }));
  w.draw();
  w.draw();
  return w;
}

TEST_F(NowPlayingTest, ABarsFrameChangesOnlyTheBarsAndAPausedPageAsksForNoFrame) {
  auto w = open_playing();
  ASSERT_FALSE(player().silence());
  const playing_bars::Anchors* anchors = playing_bars::Anchors::get(app());
  ASSERT_TRUE(anchors);
  std::vector<ui::Bounds> squares;
  for (const auto& [view, rects] : anchors->entries)
    for (const playing_bars::AnchorRect& rect : rects)
      squares.push_back(rect.bounds);
  ASSERT_FALSE(squares.empty()) << "the queue's current row is an anchor";
  auto in_a_square = [&](const ui::Bounds& b) {
    return std::any_of(squares.begin(), squares.end(), [&](const ui::Bounds& s) {
      return b.origin.x >= s.origin.x - 0.5f && b.origin.y >= s.origin.y - 0.5f &&
             b.origin.x + b.size.width <= s.origin.x + s.size.width + 0.5f &&
             b.origin.y + b.size.height <= s.origin.y + s.size.height + 0.5f;
    });
  };

  // Time moves a millisecond at a time. Each frame that comes shows the bars changed, and
  // only them; once a refresh passed without one, a frame forced then shows what is on
  // screen already.
  int frames = 0;
  int last_frame = 0;
  for (int ms = 1; ms <= 300; ++ms) {
    SCOPED_TRACE(ms);
    const ui::Scene before = w.scene();
    const std::uint64_t presented = w.platform_window().frames_presented();
    test_app().advance_clock(std::chrono::milliseconds(1));
    if (w.platform_window().frames_presented() == presented) {
      if (ms - last_frame < 17) continue;
      w.draw();
      last_frame = ms;
      ASSERT_TRUE(only_in(w.scene(), before).empty() && only_in(before, w.scene()).empty())
          << "the bars changed without a frame";
      continue;
    }
    ++frames;
    last_frame = ms;
    const std::vector<ui::Primitive> gone = only_in(before, w.scene());
    const std::vector<ui::Primitive> came = only_in(w.scene(), before);
    ASSERT_FALSE(came.empty()) << "a frame that changed nothing";
    for (const auto* changed : {&gone, &came})
      for (const ui::Primitive& p : *changed)
        EXPECT_TRUE(in_a_square(primitive_bounds(p)))
            << "a change outside the bars at " << primitive_bounds(p).origin.x << ","
            << primitive_bounds(p).origin.y;
  }
  EXPECT_GE(frames, 3) << "the bars keep moving";

  act([](player::Player& p, Cx& cx) { p.pause(cx); });
  ASSERT_TRUE(wait([&] { return player().silence(); }));
  // The player's clock ticks once more to see the sound stop; then the window rests.
  test_app().advance_clock(std::chrono::milliseconds(300));
  const std::uint64_t paused = w.platform_window().frames_presented();
  test_app().advance_clock(std::chrono::milliseconds(500));
  EXPECT_EQ(w.platform_window().frames_presented(), paused);
}

// A step of the bars renders nothing and walks the overlay's drawing alone: the page,
// its panels and the title beside the bars are taken over from the last frame, and the
// frame is the one a walk of every view gives.
TEST_F(NowPlayingTest, ABarsStepWalksTheOverlayAloneAndDrawsWhatAFullWalkDraws) {
  auto w = open_playing();
  ASSERT_FALSE(player().silence());
  const ui::EntityId overlay =
      w.update([](ShellLike& shell, ui::Window&, ui::Context<ShellLike>&) { return shell.overlay.id(); });
  int steps = 0;
  for (int ms = 1; ms <= 200; ++ms) {
    SCOPED_TRACE(ms);
    const std::uint64_t presented = w.platform_window().frames_presented();
    test_app().advance_clock(std::chrono::milliseconds(1));
    if (w.platform_window().frames_presented() == presented) continue;
    const std::vector<ui::detail::ViewWalk> walks = ui::detail::last_frame_views(w.window());
    // The player's clock ticks every 250 ms: such a frame redraws the timeline too.
    if (std::any_of(walks.begin(), walks.end(), [](const auto& v) { return v.rendered; }))
      continue;
    ++steps;
    bool overlay_walked = false;
    for (const ui::detail::ViewWalk& walk : walks) {
      const bool walked = walk.prepainted || walk.painted;
      if (walk.view == overlay) {
        overlay_walked = walked;
      } else {
        EXPECT_FALSE(walked) << walk.type << " walked for a step of the bars";
      }
    }
    EXPECT_TRUE(overlay_walked);
    // The same frame again, every view walked, at the instant the step was drawn (the
    // step's timer fell inside the millisecond).
    const ui::Scene stepped = w.scene();
    const ui::Instant now = test_app().clock().now();
    test_app().clock().set(w.window().frame_time());
    ui::detail::set_frame_reuse(w.window(), false);
    w.draw();
    ui::detail::set_frame_reuse(w.window(), true);
    test_app().clock().set(now);
    EXPECT_TRUE(only_in(stepped, w.scene()).empty() && only_in(w.scene(), stepped).empty())
        << "the step differs from a full walk";
  }
  EXPECT_GE(steps, 3) << "the bars keep moving";
}

TEST_F(NowPlayingTest, NoSongShowsItsPlaceholdersAndNoGlow) {
  auto w = open({1280, 720});
  EXPECT_THAT(w.scene(), ui::test::HasText("No song selected"));
  EXPECT_THAT(w.scene(), ui::test::HasText("Unknown artist"));
  EXPECT_FALSE(w.window().debug_bounds("now-playing-glow"));
  EXPECT_TRUE(w.window().debug_bounds("lyrics-panel"));
  EXPECT_TRUE(w.window().debug_bounds("queue-panel"));
}

TEST_F(NowPlayingTest, TheAccentIsReadOncePerCoverAndALateReplyIsDropped) {
  auto w = open({1280, 720});
  play(a_);
  ASSERT_TRUE(wait([&] {
    return with_page(
        w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) { return p.accent().has_value(); });
  }));
  EXPECT_EQ(with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) { return *p.accent(); }),
            ui::rgba(0x3A5F8CFF));
  w.draw();
  EXPECT_TRUE(w.window().debug_bounds("now-playing-glow"));
  EXPECT_THAT(w.scene(), ui::test::HasText("Alpha"));
  EXPECT_THAT(w.scene(), ui::test::HasText("Ann"));

  // Song b has a cover without a stored colour: no glow; and a reply for a's hash that
  // arrives now belongs to a song that is gone.
  play(b_);
  test_app().run_until_parked();
  with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx& cx) {
    EXPECT_EQ(p.cover_hash(), std::optional<std::string>(kOtherHash));
    p.land_accent_color(kHash, std::string("#ff0000"), cx);
    EXPECT_FALSE(p.accent());
  });
  w.draw();
  EXPECT_FALSE(w.window().debug_bounds("now-playing-glow"));
  EXPECT_THAT(w.scene(), ui::test::HasText("Unknown artist")) << "a blank artist";
}

TEST_F(NowPlayingTest, BelowTenTwentyFourPixelsTheLyricsMoveIntoADialog) {
  auto w = open({1023, 720});
  EXPECT_TRUE(
      with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) { return p.compact(); }));
  EXPECT_TRUE(w.window().debug_bounds("np-open-lyrics"));
  EXPECT_FALSE(w.window().debug_bounds("lyrics-panel"));

  w.simulate_click(centre(w.bounds_of("np-open-lyrics")));
  test_app().advance_clock(std::chrono::milliseconds(400));
  EXPECT_TRUE(w.window().debug_bounds("lyrics-panel")) << "inside the dialog";
  EXPECT_TRUE(with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) {
    return p.lyrics_dialog_state()->is_open();
  }));

  w.simulate_resize({1024, 720});
  test_app().advance_clock(std::chrono::milliseconds(400));
  w.draw();
  EXPECT_FALSE(
      with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) { return p.compact(); }));
  EXPECT_FALSE(with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) {
    return p.lyrics_dialog_state()->is_open();
  })) << "leaving the compact layout closes the dialog";
  EXPECT_FALSE(w.window().debug_bounds("np-open-lyrics"));
  EXPECT_TRUE(w.window().debug_bounds("lyrics-panel"));
}

TEST_F(NowPlayingTest, TheWindowTitleFollowsTheSongOnTheNowPlayingRouteOnly) {
  auto w = open({1280, 720});
  play(a_);
  ASSERT_FALSE(titles_.empty());
  EXPECT_EQ(titles_.back(), std::optional<std::string>("Alpha - Ann | Tembrox"));
  with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx& cx) { p.set_route(false, cx); });
  const std::size_t written = titles_.size();
  play(b_);
  EXPECT_EQ(titles_.size(), written) << "another page owns the title";
  with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx& cx) { p.set_route(true, cx); });
  EXPECT_EQ(titles_.back(), std::optional<std::string>("Beta | Tembrox"));
}

TEST_F(NowPlayingTest, SongDialogsOpenForTheirSongAndOneMetadataEditorAtATime) {
  auto w = open({1280, 720});
  play(a_);
  w.draw();
  // From the lyrics panel's pills, for the current song.
  w.simulate_click(centre(w.bounds_of("np-lyrics")));
  w.simulate_click(centre(w.bounds_of("np-timeline")));
  w.simulate_click(centre(w.bounds_of("np-metadata")));
  w.simulate_click(centre(w.bounds_of("np-metadata")));
  const std::string a = std::to_string(a_.id), b = std::to_string(b_.id);
  EXPECT_EQ(log_->calls,
            (std::vector<std::string>{"lyrics:" + a, "timeline:" + a, "metadata:" + a}))
      << "a second metadata request while one is open is ignored";

  // The song changes: the editor opened for the song then current is asked to close.
  log_->refuse_to_close = true;
  play(b_);
  EXPECT_EQ(log_->calls.back(), "close-asked");
  EXPECT_TRUE(with_page(w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) {
    return p.has_metadata_editor();
  })) << "an editor with unsaved edits stays";
  log_->close_metadata.back()(app());
  EXPECT_FALSE(with_page(
      w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) { return p.has_metadata_editor(); }));

  // From the queue: the row's own song, current or not; an editor for a song that is not
  // current is never asked to close by a song change.
  with_page(w, [&](NowPlaying& p, ui::Window& window, NowPlaying::Cx& cx) {
    p.open_song_dialog(SongDialogKind::SaveAs, a_.ref(), window, cx);
    p.open_song_dialog(SongDialogKind::Metadata, a_.ref(), window, cx);
  });
  log_->refuse_to_close = false;
  act([&](player::Player& p, Cx& cx) { p.jump_to(a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  EXPECT_EQ(log_->calls.back(), "metadata:" + a);
  EXPECT_EQ(log_->calls[log_->calls.size() - 2], "save-as:" + a);
  EXPECT_TRUE(with_page(
      w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) { return p.has_metadata_editor(); }));
}

TEST_F(NowPlayingTest, WithoutTheMetadataWorkerOnlySaveAsOpens) {
  auto w = open({1280, 720}, false);
  play(a_);
  with_page(w, [&](NowPlaying& p, ui::Window& window, NowPlaying::Cx& cx) {
    for (SongDialogKind kind : {SongDialogKind::Lyrics, SongDialogKind::Timeline,
                                SongDialogKind::Metadata, SongDialogKind::SaveAs})
      p.open_song_dialog(kind, b_.ref(), window, cx);
  });
  EXPECT_EQ(log_->calls, (std::vector<std::string>{"save-as:" + std::to_string(b_.id)}));
}

TEST_F(NowPlayingTest, PicturesOfThePageInBothThemes) {
  UI_SKIP_WITHOUT_GL();
  auto w = open({1280, 720});
  play(a_);
  act([&](player::Player& p, Cx& cx) { p.pause(cx); });
  ASSERT_TRUE(wait([&] {
    return with_page(
        w, [](NowPlaying& p, ui::Window&, NowPlaying::Cx&) { return p.accent().has_value(); });
  }));
  for (const auto& [name, mode] : {std::pair{"light", kelvane::theme::ThemeMode::Light},
                                   std::pair{"dark", kelvane::theme::ThemeMode::Dark}}) {
    kelvane::theme::ThemeConfig config = kelvane::theme::Theme::global(app()).config;
    config.mode = mode;
    kelvane::theme::Theme::set_config(config, app());
    test_app().run_until_parked();
    w.draw();
    const ui::test::Pixels pixels =
        w.read_pixels(kelvane::theme::Theme::global(app()).colors.surface);
    EXPECT_TRUE(ui::test::write_png(pixels, fmt::format("now_playing_{}.png", name)));
  }
}

} // namespace
} // namespace tembro::views::now_playing
