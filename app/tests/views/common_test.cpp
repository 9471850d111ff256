// The shared view functions, the playing-bars painter and its phase, the cover geometry,
// the island and the anchors, on a headless test app.
#include <tembro/views/common/view_helpers.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/badge/badge.hpp>
#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/views/bars_overlay/bars_overlay.hpp>
#include <tembro/views/cover_image/cover_image.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views {
namespace {

using namespace std::chrono_literals;
using tembro_core::Song;
using tembro_core::queue::SongRef;
using tembro_library::store::CategoryRow;
using tembro_library::store::LibraryCategoryKind;
using tembro_library::store::SongListKey;

TEST(HexColor, ParsesTheStoredFormsAndRejectsTheRest) {
  struct Case {
    const char* text;
    std::optional<ui::Hsla> expected;
  };
  for (const Case& c : {
           Case{"  #1E90FF \n", ui::Hsla{0.5822f, 1.0f, 0.5588f, 1.0f}},
           Case{"#808080", ui::Hsla{0.0f, 0.0f, 0.5020f, 1.0f}},
           Case{"#FF0000", ui::Hsla{0.0f, 1.0f, 0.5f, 1.0f}},
           Case{"#f0f", ui::Hsla{0.8333f, 1.0f, 0.5f, 1.0f}}, // red the maximum, g < b: wraps
           Case{"#000000", ui::Hsla{0.0f, 0.0f, 0.0f, 1.0f}},
           Case{"", std::nullopt},
           Case{"1E90FF", ui::Hsla{0.5822f, 1.0f, 0.5588f, 1.0f}}, // the kit's parser takes it bare
           Case{"#1E90FG", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    std::optional<ui::Hsla> got = parse_hex_color(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->h, c.expected->h, 1e-4);
    EXPECT_NEAR(got->s, c.expected->s, 1e-4);
    EXPECT_NEAR(got->l, c.expected->l, 1e-4);
    EXPECT_EQ(got->a, 1.0f);
  }
}

Song song_with(std::optional<std::string> title, std::optional<std::string> artist,
               std::string filename) {
  Song song;
  song.title = std::move(title);
  song.artist = std::move(artist);
  song.file_path = std::filesystem::path("/music") / filename;
  song.filename = filename;
  return song;
}

TEST(SongTexts, TitleFallsBackToTheStemAndArtistToTheDash) {
  struct Case {
    Song song;
    std::string title, artist;
  };
  for (const Case& c : {
           Case{song_with("  Blue  ", " Joni ", "a.flac"), "Blue", "Joni"},
           Case{song_with("   ", "   ", "Intro.live.mp3"), "Intro.live", "\u2014"},
           Case{song_with(std::nullopt, std::nullopt, "track"), "track", "\u2014"},
       }) {
    EXPECT_EQ(song_row::title_and_artist(c.song), std::make_pair(c.title, c.artist));
  }
}

TEST(QueueRows, LibrarySongsComeFromTheMapAndFilesFromWhatWasReadOrTheirPath) {
  queue_rows::SongTexts texts{{1, {"One", "A"}}, {3, {"Three", "C"}}};
  queue_rows::FileTexts files{{"/m/song.ogg", {"Ogg Tone", "Vorbis"}}};
  std::vector<SongRef> entries{SongRef::library(1), SongRef::library(2),
                               SongRef::library(3), SongRef::external("C:/Music/Intro.mp3"),
                               SongRef::external("/m/song.ogg")};
  std::vector<queue_rows::QueueRow> rows = queue_rows::build_rows(entries, texts, files);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[4], std::make_optional(std::make_pair(std::string("Ogg Tone"),
                                                       std::string("Vorbis"))))
      << "a file the player read shows its tags, not its name";
  EXPECT_EQ(rows[0], std::make_optional(std::make_pair(std::string("One"), std::string("A"))));
  EXPECT_FALSE(rows[1].has_value());
  EXPECT_EQ(rows[2]->first, "Three");
  EXPECT_EQ(rows[3],
            std::make_optional(std::make_pair(std::string("Intro"), std::string("\u2014"))));
}

TEST(CategoryTexts, SubtitlesAndLogForms) {
  CategoryRow blank_album{.kind = LibraryCategoryKind::Album, .id = 1, .artist = "   "};
  CategoryRow album{.kind = LibraryCategoryKind::Album, .id = 1, .artist = " Nina "};
  CategoryRow folder{
      .kind = LibraryCategoryKind::Folder, .id = 2, .path = std::filesystem::path("/m/jazz")};
  CategoryRow bare_folder{.kind = LibraryCategoryKind::Folder, .id = 2};
  CategoryRow playlist{.kind = LibraryCategoryKind::Playlist, .id = 3, .song_count = 1};
  EXPECT_EQ(category_subtitle(blank_album), tembro_core::i18n::t("library.card.unknown_artist"));
  EXPECT_EQ(category_subtitle(album), "Nina");
  EXPECT_EQ(category_subtitle(folder), "/m/jazz");
  EXPECT_EQ(category_subtitle(bare_folder), "");
  EXPECT_EQ(category_subtitle(playlist),
            tembro_core::i18n::t_with("library.card.items", {{"count", "1"}}));
  EXPECT_EQ(category_key_text(SongListKey::album(12)), "Album(12)");
  EXPECT_EQ(category_key_text(SongListKey::folder(3)), "Folder(3)");
  EXPECT_EQ(category_key_text(SongListKey::playlist(7)), "Playlist(7)");
}

TEST(PlayingBarsPainter, LevelsFollowTheTriangleWaves) {
  using playing_bars::bar_levels;
  // t = 0: bar 1 at its lowest; t = 300: bar 1 at the top of its wave.
  EXPECT_NEAR(bar_levels(0.0f)[0], 0.25f, 1e-5);
  EXPECT_NEAR(bar_levels(300.0f)[0], 0.80f, 1e-5);
  // Bar 2 reaches 1.0 at the top of its wave (phase 380 of 760, t = 455).
  EXPECT_NEAR(bar_levels(455.0f)[1], 1.0f, 1e-5);
  // Every level stays within its bar's range at any time, negative ones included.
  const std::array<std::pair<float, float>, 4> ranges{
      {{0.25f, 0.80f}, {0.15f, 1.0f}, {0.30f, 0.70f}, {0.20f, 0.90f}}};
  for (float t = -2000.0f; t < 2000.0f; t += 37.0f) {
    std::array<float, 4> levels = bar_levels(t);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_GE(levels[i], ranges[i].first - 1e-5) << t;
      EXPECT_LE(levels[i], ranges[i].second + 1e-5) << t;
    }
  }
  // t and t plus a whole number of a bar's periods give that bar the same level.
  const std::array<float, 4> periods{600, 760, 560, 680};
  for (float t : {-1234.0f, 0.0f, 97.0f, 5000.0f}) {
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(bar_levels(t)[i], bar_levels(t + 3 * periods[i])[i], 1e-4) << t << " bar " << i;
    }
  }
}

TEST(PlayingBarsPainter, RectanglesInAFourteenPixelBox) {
  std::array<ui::Bounds, 4> rects = playing_bars::bar_rects({10, 20}, 14.0f, 300.0f);
  // Bar 1 at level 0.80: top at (14 - 9.6) = 4.4 px, height 8 px, 2 px wide at x 1.5.
  EXPECT_NEAR(rects[0].origin.x, 11.5f, 1e-4);
  EXPECT_NEAR(rects[0].origin.y, 24.4f, 1e-4);
  EXPECT_NEAR(rects[0].size.height, 8.0f, 1e-4);
  EXPECT_NEAR(rects[0].size.width, 2.0f, 1e-4);
  EXPECT_NEAR(rects[3].origin.x, 20.5f, 1e-4);
  // A box twice the size doubles every length.
  std::array<ui::Bounds, 4> big = playing_bars::bar_rects({0, 0}, 28.0f, 300.0f);
  EXPECT_NEAR(big[0].size.height, 16.0f, 1e-4);
}

// The wait until bars drawn in some boxes next look different is the first whole ms at
// which an edge of a bar in any box reaches another device pixel: boxes at different
// sub-pixel places and sizes change at their own moments, and the earliest one counts.
TEST(PlayingBarsPainter, WaitsUntilAnEdgeInAnyBoxReachesAnotherPixel) {
  using playing_bars::bar_rects;
  using playing_bars::until_bars_change;
  auto edges = [](const ui::Bounds& box, float t, float scale) {
    std::vector<float> out;
    for (const ui::Bounds& rect : bar_rects(box.origin, box.size.width, t)) {
      out.push_back(ui::round_to_device(rect.top(), scale));
      out.push_back(ui::round_to_device(rect.bottom(), scale));
    }
    return out;
  };
  const std::vector<ui::Bounds> boxes{
      {{10, 20}, {14, 14}}, {{3, 40.3f}, {14, 14}}, {{0, 7.6f}, {28, 28}}};
  int waits_that_differ = 0;
  for (float scale : {1.0f, 2.0f}) {
    for (float t = 0.0f; t < 1500.0f; t += 23.0f) {
      SCOPED_TRACE(testing::Message() << "t " << t << " scale " << scale);
      std::vector<ui::Duration> alone;
      for (const ui::Bounds& box : boxes) {
        const ui::Duration wait = until_bars_change(std::span(&box, 1), t, scale);
        const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count());
        ASSERT_GE(ms, 1);
        ASSERT_LE(wait, playing_bars::kBarsLookAhead);
        for (int before = 1; before < ms; ++before)
          ASSERT_EQ(edges(box, t + static_cast<float>(before), scale), edges(box, t, scale)) << before;
        if (wait < playing_bars::kBarsLookAhead)
          EXPECT_NE(edges(box, t + static_cast<float>(ms), scale), edges(box, t, scale));
        alone.push_back(wait);
      }
      if (alone[0] != alone[1] || alone[1] != alone[2]) ++waits_that_differ;
      EXPECT_EQ(until_bars_change(boxes, t, scale), *std::min_element(alone.begin(), alone.end()));
    }
  }
  EXPECT_GT(waits_that_differ, 0) << "the boxes are placed so that they change apart";
}

TEST(PlayingBarsPhase, FreezesKeepsItsOffsetAndWraps) {
  playing_bars::Phase phase;
  const ui::Instant t0{1'000'000'000};
  phase.run(t0);
  EXPECT_NEAR(phase.time_ms(t0 + 250ms), 250.0f, 1e-3);
  phase.freeze(t0 + 250ms);
  // Stopped: time does not move, and a later run continues from 250 ms.
  EXPECT_NEAR(phase.time_ms(t0 + 10s), 250.0f, 1e-3);
  phase.run(t0 + 10s);
  EXPECT_NEAR(phase.time_ms(t0 + 10s + 100ms), 350.0f, 1e-3);
  // A clock that went backwards adds nothing.
  phase.freeze(t0);
  EXPECT_NEAR(phase.time_ms(t0), 250.0f, 1e-3);
  // Hours later the phase is the same as after the wrap.
  playing_bars::Phase long_run;
  long_run.run(t0);
  const ui::Duration hours = 3 * playing_bars::kPhaseWrap + 123ms;
  EXPECT_NEAR(long_run.time_ms(t0 + hours), 123.0f, 1e-3);
  long_run.freeze(t0 + hours);
  EXPECT_LT(long_run.offset, playing_bars::kPhaseWrap);
}

TEST(CoverGeometry, ThePictureCoversTheBoxCentred) {
  struct Case {
    ui::Size picture;
    ui::Bounds expected;
  };
  const ui::Bounds box{{10, 10}, {100, 100}};
  for (const Case& c : {
           Case{{200, 100},
                {{-40, 10}, {200, 100}}}, // wide: fills the height, cropped left and right
           Case{{50, 100},
                {{10, -40}, {100, 200}}},        // tall: fills the width, cropped top and bottom
           Case{{0, 0}, {{10, 10}, {100, 100}}}, // no size counts as 1 x 1
       }) {
    ui::Bounds got = cover_image::cover_rect(box, c.picture);
    EXPECT_NEAR(got.origin.x, c.expected.origin.x, 1e-3);
    EXPECT_NEAR(got.origin.y, c.expected.origin.y, 1e-3);
    EXPECT_NEAR(got.size.width, c.expected.size.width, 1e-3);
    EXPECT_NEAR(got.size.height, c.expected.size.height, 1e-3);
  }
  EXPECT_EQ(cover_image::contrast_on(ui::Hsla{0, 0, 0.95f, 1}).l, 0.0f);
  EXPECT_EQ(cover_image::contrast_on(ui::Hsla{0.6f, 0.8f, 0.3f, 1}).l, 1.0f);
}

// A view with an anchor and the overlay over it: the overlay paints the four bars inside
// the anchor's box, and once the view stops drawing its anchor they are gone that frame.
// Clipped, the anchor sits in a box that shows only its top half, as a list shows a row
// scrolled half out of it.
struct AnchorView {
  bool anchored = true;
  bool clipped = false;
  ui::Div render(ui::Window&, ui::Context<AnchorView>& cx) {
    playing_bars::Anchors::remove(cx.app(), cx.entity_id());
    ui::Div root = ui::div();
    root.p(ui::px(20)).size_full();
    if (anchored && clipped) {
      root.child(ui::div().overflow_hidden().w(ui::px(14)).h(ui::px(7)).child(
          playing_bars::anchor_element()));
    } else if (anchored) {
      root.child(playing_bars::anchor_element());
    }
    return root;
  }
};

// The view and the overlay kept between frames, as the shell keeps them; `shift` moves
// the view without rendering it again.
struct OverlayHost {
  ui::Entity<AnchorView> view;
  ui::Entity<bars_overlay::BarsOverlay> overlay;
  float shift = 0;
  ui::Div render(ui::Window&, ui::Context<OverlayHost>&) {
    return ui::div()
        .relative()
        .size_full()
        .child(ui::div().absolute().top(ui::px(0)).left(ui::px(shift)).size_full().child(
            ui::AnyView(view).cached(ui::style().size_full())))
        .child(ui::div().absolute().top(ui::px(0)).left(ui::px(0)).size_full().child(
            ui::AnyView(overlay).cached(ui::style().size_full())));
  }
};

int quads_inside(const ui::Scene& scene, ui::Bounds box) {
  int count = 0;
  for (const ui::Primitive& primitive : scene.primitives()) {
    const ui::Quad* quad = std::get_if<ui::Quad>(&primitive);
    if (!quad) continue;
    const ui::Bounds& b = quad->bounds;
    if (b.origin.x >= box.origin.x && b.origin.y >= box.origin.y &&
        b.origin.x + b.size.width <= box.origin.x + box.size.width + 0.01f &&
        b.origin.y + b.size.height <= box.origin.y + box.size.height + 0.01f)
      ++count;
  }
  return count;
}

TEST(BarsOverlay, PaintsAtAnchorsAndDropsAnAnchorNoLongerDrawn) {
  ui::test::TestApp t;
  kelvane::init(t.cx());
  auto w = t.open_window<OverlayHost>({200, 100}, [](ui::Window&, ui::App& app) {
    auto view = app.new_entity<AnchorView>([](ui::Context<AnchorView>&) { return AnchorView{}; });
    return app.new_entity<OverlayHost>([&](ui::Context<OverlayHost>& cx) {
      return OverlayHost{view, bars_overlay::BarsOverlay::make(cx.app())};
    });
  });
  w.draw();
  const ui::Bounds anchor{{20, 20}, {14, 14}};
  EXPECT_EQ(quads_inside(w.scene(), anchor), 4);
  w.update([](OverlayHost& h, ui::Window&, ui::Context<OverlayHost>& cx) {
    h.view.update(cx.app(), [](AnchorView& v, ui::Context<AnchorView>& vcx) {
      v.anchored = false;
      vcx.notify();
    });
  });
  w.draw();
  EXPECT_EQ(quads_inside(w.scene(), anchor), 0);

  // The overlay draws over the view, yet within the mask the anchor was painted in.
  w.update([](OverlayHost& h, ui::Window&, ui::Context<OverlayHost>& cx) {
    h.view.update(cx.app(), [](AnchorView& v, ui::Context<AnchorView>& vcx) {
      v.anchored = true;
      v.clipped = true;
      vcx.notify();
    });
  });
  w.draw();
  const ui::Bounds shown{{20, 20}, {14, 7}};
  int bars = 0;
  for (const ui::Primitive& primitive : w.scene().primitives()) {
    const ui::Quad* quad = std::get_if<ui::Quad>(&primitive);
    if (!quad || !anchor.contains(quad->bounds.origin)) continue;
    ++bars;
    const ui::Bounds& mask = quad->content_mask.bounds;
    EXPECT_GE(mask.origin.y, shown.origin.y - 0.01f);
    EXPECT_LE(mask.origin.y + mask.size.height, shown.origin.y + shown.size.height + 0.01f)
        << "a bar reaches below the box that clips its anchor";
  }
  EXPECT_EQ(bars, 4);

  // Moved but not rendered again, the view paints its anchor elsewhere; the overlay,
  // drawn after it, follows in the same frame.
  w.update([](OverlayHost& h, ui::Window&, ui::Context<OverlayHost>& cx) {
    h.shift = 50;
    cx.notify();
  });
  w.draw();
  EXPECT_EQ(quads_inside(w.scene(), ui::Bounds{{70, 20}, {14, 14}}), 4);
}

// Moving bars placed inline (the palette's rows) ask for a frame when their picture next
// changes: their view is walked again, not rendered, and a frame that comes shows them
// changed.
struct InlineBars {
  int renders = 0;
  ui::Div render(ui::Window& window, ui::Context<InlineBars>& cx) {
    ++renders;
    return ui::div().p(ui::px(20)).size_full().child(
        playing_bars::PlayingBars{"playing-bars", 14, true}.render(window, cx.app()));
  }
};
struct InlineHost {
  ui::Entity<InlineBars> bars;
  ui::Div render(ui::Window&, ui::Context<InlineHost>&) {
    return ui::div().size_full().child(ui::AnyView(bars).cached(ui::style().size_full()));
  }
};

TEST(PlayingBarsView, MovingInlineBarsAskForAFrameOnlyWhenTheyChange) {
  ui::test::TestApp t;
  kelvane::init(t.cx());
  ui::Entity<InlineBars> bars =
      t.cx().new_entity<InlineBars>([](ui::Context<InlineBars>&) { return InlineBars{}; });
  auto w = t.open_window<InlineHost>({100, 100}, [&](ui::Window&, ui::App& app) {
    return app.new_entity<InlineHost>([&](ui::Context<InlineHost>&) { return InlineHost{bars}; });
  });
  w.draw();
  const int rendered = bars.read(t.cx()).renders;
  int frames = 0;
  for (int ms = 1; ms <= 300; ++ms) {
    SCOPED_TRACE(ms);
    const ui::Scene before = w.scene();
    const std::uint64_t presented = w.platform_window().frames_presented();
    t.advance_clock(std::chrono::milliseconds(1));
    if (w.platform_window().frames_presented() == presented) continue;
    ++frames;
    EXPECT_FALSE(before.primitives().size() == w.scene().primitives().size() &&
                 std::equal(before.primitives().begin(), before.primitives().end(),
                            w.scene().primitives().begin()))
        << "a frame that changed nothing";
  }
  EXPECT_GE(frames, 3) << "the bars keep moving";
  EXPECT_EQ(bars.read(t.cx()).renders, rendered) << "a step renders the view again";
}

// A pill on the surface, as the lyrics panel shows three.
struct PillHost {
  ui::Div render(ui::Window& window, ui::Context<PillHost>& cx) {
    const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(cx.app());
    return ui::div().size_full().bg(theme.colors.surface).p(ui::px(20)).child(
        pill_button("pill", "Metadata", "tembro/album.svg", cx.app()).render(window, cx.app()));
  }
};

// The pill's label at rest and hovered, in both themes: drawn in the highlight colour
// that marks current rows, and readable over what lies under it (the surface, the pill's
// own fill and, hovered, the button's tint).
TEST(PillButton, HoverKeepsTheLabelReadableInBothThemes) {
  for (kelvane::theme::ThemeMode mode :
       {kelvane::theme::ThemeMode::Light, kelvane::theme::ThemeMode::Dark}) {
    ui::test::TestApp t;
    kelvane::init(t.cx());
    kelvane::theme::ThemeConfig config = kelvane::theme::Theme::global(t.cx()).config;
    config.mode = mode;
    kelvane::theme::Theme::set_config(config, t.cx());
    const kelvane::theme::ThemeColors colors = kelvane::theme::Theme::global(t.cx()).colors;
    auto w = t.open_window<PillHost>({300, 100}, [](ui::Window&, ui::App& app) {
      return app.new_entity<PillHost>([](ui::Context<PillHost>&) { return PillHost{}; });
    });
    w.draw();
    const ui::Bounds pill = w.bounds_of("pill");
    const ui::Point centre{pill.origin.x + 4, pill.origin.y + pill.size.height / 2};
    // Every fill painted at the point, one over the other.
    auto under_label = [&] {
      ui::Hsla seen = colors.surface;
      for (const ui::Primitive& p : w.scene().primitives()) {
        const ui::Quad* quad = std::get_if<ui::Quad>(&p);
        if (!quad || !quad->bounds.contains(centre)) continue;
        if (const ui::Hsla* fill = std::get_if<ui::Hsla>(&quad->background.value)) {
          const ui::test::Rgb8 b = ui::test::blend(*fill, seen);
          seen = ui::rgb(static_cast<std::uint32_t>((b.r << 16) | (b.g << 8) | b.b));
        }
      }
      return seen;
    };
    auto label = [&]() -> std::optional<ui::Hsla> {
      for (const ui::SceneTextRun& run : w.scene().text_runs())
        if (std::string_view(run.text) == "Metadata") return run.color;
      return std::nullopt;
    };
    for (const char* state : {"rest", "hovered"}) {
      SCOPED_TRACE(std::string(mode == kelvane::theme::ThemeMode::Dark ? "dark " : "light ") +
                   state);
      if (std::string_view(state) == "hovered") w.simulate_mouse_move(centre);
      const std::optional<ui::Hsla> drawn = label();
      ASSERT_TRUE(drawn);
      const ui::test::Rgb8 a = ui::test::blend(*drawn, colors.surface);
      const ui::test::Rgb8 e = ui::test::blend(colors.primary_on_surface, colors.surface);
      EXPECT_TRUE(a.r == e.r && a.g == e.g && a.b == e.b)
          << a.r << "," << a.g << "," << a.b << " against " << e.r << "," << e.g << "," << e.b;
      EXPECT_GE(kelvane::badge::contrast_ratio(*drawn, under_label()), 4.5f);
    }
  }
}

} // namespace
} // namespace tembro::views
