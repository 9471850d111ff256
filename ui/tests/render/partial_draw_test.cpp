// Drawing only what changed between two scenes, over the pixels the first one left,
// must give the very pixels a full draw of the second scene gives.
#include <ui/image.hpp>
#include <ui/render/renderer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pixel_checks.hpp"

namespace ui {
namespace {

constexpr Size kWindowSize{240, 160};
constexpr float kScale = 1.5f;

class PartialDrawTest : public render_test::RenderTest {
 protected:
  static std::shared_ptr<const AlphaRaster> ramp(std::uint32_t width, std::uint32_t height) {
    // Coverage that varies across the raster, as glyph edges do.
    std::vector<std::uint8_t> coverage(width * height);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x)
        coverage[y * width + x] = static_cast<std::uint8_t>((x * 255 / width + y * 7) % 256);
    }
    return AlphaRaster::make(width, height, std::move(coverage));
  }

  // A window-like scene: a page, a card with a rounded border and a shadow, a row of
  // glyph-like sprites inside a rounded clip, and a line under them.
  struct Parts {
    Quad page, card;
    Shadow shadow;
    std::vector<MonochromeSprite> glyphs;
    Underline line;
    Quad badge; // far from the rest, painted last
  };

  Parts parts() {
    Parts p;
    p.page.bounds = {{0, 0}, kWindowSize};
    p.page.background = Fill(rgb(0xf4f4f4));
    p.page.content_mask = whole(kWindowSize);

    p.card.bounds = {{30, 30}, {150, 80}};
    p.card.background = Fill(rgb(0x2050a0));
    p.card.border_widths = {2, 2, 2, 2};
    p.card.border_color = rgb(0x101010);
    p.card.corner_radii = {12, 12, 12, 12};
    p.card.content_mask = whole(kWindowSize);

    p.shadow = Shadow::from(p.card.bounds, p.card.corner_radii,
                            BoxShadow{Hsla{0, 0, 0, 0.5f}, {0, 4}, 10, 0}, whole(kWindowSize));

    const ContentMask clip{Bounds{{40, 40}, {120, 30}}, Corners<float>{6, 6, 6, 6}};
    const auto raster = ramp(9, 14);
    for (int i = 0; i < 12; ++i) {
      MonochromeSprite glyph;
      glyph.bounds = {{36.0f + 11.0f * static_cast<float>(i), 48}, {9, 14}};
      glyph.color = rgb(0xffe070);
      glyph.content_mask = clip;
      glyph.raster = raster;
      p.glyphs.push_back(glyph);
    }
    p.line.origin = {40, 66};
    p.line.width = 100;
    p.line.thickness = 1;
    p.line.color = rgb(0xffffff);
    p.line.content_mask = whole(kWindowSize);

    p.badge.bounds = {{200, 130}, {30, 20}};
    p.badge.background = Fill(rgb(0x40a040));
    p.badge.corner_radii = {10, 10, 10, 10};
    p.badge.content_mask = whole(kWindowSize);
    return p;
  }

  // Draws `after` whole, then over `before` through the changes; the two must give the
  // same pixels. Gives the boxes the partial draw drew.
  std::vector<DeviceRect> expect_changes_drawn_as_whole(const Scene& before, const Scene& after) {
    std::vector<DeviceRect> drawn;
    EXPECT_EQ(bytes_unlike_full_draw(before, after, drawn), 0u);
    EXPECT_FALSE(drawn.empty());
    return drawn;
  }

  // Draws `after` whole, then over `before` through the changes: how many bytes of the
  // two differ, and the boxes the partial draw drew.
  std::size_t bytes_unlike_full_draw(const Scene& before, const Scene& after,
                                     std::vector<DeviceRect>& drawn) {
    const RgbaPixels full = render(after, kWindowSize, kScale);
    render(before, kWindowSize, kScale);
    auto partial = renderer_->render_changes(before, after, kWindowSize, kScale, white(), &drawn);
    if (!partial) {
      ADD_FAILURE() << partial.error().full_text();
      return full.rgba8.size();
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < full.rgba8.size(); ++i)
      differing += full.rgba8[i] != partial->rgba8[i];
    return differing;
  }

  static Scene scene_of(const Parts& p, const std::vector<Primitive>& extra = {}) {
    Scene scene;
    scene.insert(p.page);
    scene.insert(p.shadow);
    scene.insert(p.card);
    for (const MonochromeSprite& glyph : p.glyphs)
      scene.insert(glyph);
    scene.insert(p.line);
    scene.insert(p.badge);
    for (const Primitive& primitive : extra)
      scene.insert(primitive);
    return scene;
  }
};

TEST_F(PartialDrawTest, DrawingTheChangesGivesTheFullDrawsPixels) {
  const Parts base = parts();
  const Scene before = scene_of(base);
  Quad tooltip;
  tooltip.bounds = {{150, 100}, {60, 24}};
  tooltip.background = Fill(rgb(0x303030));
  tooltip.corner_radii = {4, 4, 4, 4};
  tooltip.content_mask = whole(kWindowSize);

  struct Case {
    const char* name;
    std::function<Scene(Parts)> after;
    bool local; // the change covers a small part of the window
  };
  const Case cases[] = {
      {"the glyphs scroll by a fraction of a pixel",
       [](Parts p) {
         for (MonochromeSprite& glyph : p.glyphs)
           glyph.bounds.origin.x -= 1.5f;
         return scene_of(p);
       },
       true},
      {"one glyph takes another raster in its place",
       [](Parts p) {
         p.glyphs[5].raster = AlphaRaster::make(9, 14, std::vector<std::uint8_t>(9 * 14, 255));
         return scene_of(p);
       },
       true},
      {"one glyph turns",
       [](Parts p) {
         p.glyphs[3].transformation = Transformation::rotate(0.4f);
         return scene_of(p);
       },
       true},
      {"the card under the glyphs changes colour",
       [](Parts p) {
         p.card.background = Fill(rgb(0xa02050));
         return scene_of(p);
       },
       false},
      {"the shadow blurs further than the card",
       [](Parts p) {
         p.shadow = Shadow::from(p.card.bounds, p.card.corner_radii,
                                 BoxShadow{Hsla{0, 0, 0, 0.5f}, {0, 4}, 24, 0}, whole(kWindowSize));
         return scene_of(p);
       },
       false},
      {"the clip around the glyphs narrows",
       [](Parts p) {
         for (MonochromeSprite& glyph : p.glyphs)
           glyph.content_mask.bounds.size.width = 60;
         return scene_of(p);
       },
       true},
      {"a glyph comes in at the front and shifts the rest of the scene",
       [](Parts p) {
         MonochromeSprite first = p.glyphs.front();
         first.bounds.origin = {100, 44};
         p.glyphs.insert(p.glyphs.begin(), first);
         return scene_of(p);
       },
       true},
      {"the glyphs scroll and the badge far from them turns",
       [](Parts p) {
         for (MonochromeSprite& glyph : p.glyphs)
           glyph.bounds.origin.x -= 2;
         p.glyphs.erase(p.glyphs.begin());
         p.badge.background = Fill(rgb(0xe0e040));
         return scene_of(p);
       },
       true},
      {"a tooltip opens on top", [tooltip](Parts p) { return scene_of(p, {tooltip}); }, true},
      {"the last glyphs go",
       [](Parts p) {
         p.glyphs.resize(8);
         return scene_of(p);
       },
       true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DeviceRect> drawn = expect_changes_drawn_as_whole(before, c.after(base));
    if (c.local) {
      std::uint64_t area = 0;
      for (const DeviceRect& rect : drawn)
        area += std::uint64_t{rect.width} * rect.height;
      const auto window = static_cast<std::uint64_t>(std::ceil(kWindowSize.width * kScale) *
                                                     std::ceil(kWindowSize.height * kScale));
      EXPECT_LT(area, window / 4);
    }
  }
}

// A changed box that a quad covers with an opaque colour is drawn from that quad up, over
// what the last frame left there, without clearing it first (and by the program of the
// quads over it, which gives its inside the same pixels); any other page under the
// change (see-through, rounded, a gradient, or not reaching past the box by a pixel and a
// half) must still be drawn over the cleared box, or the old picture shows through.
TEST_F(PartialDrawTest, APageUnderTheChangeGivesTheFullDrawsPixels) {
  auto page_with = [](auto change) {
    Quad page;
    page.bounds = {{0, 0}, kWindowSize};
    page.background = Fill(rgb(0x6080c0));
    page.content_mask = whole(kWindowSize);
    change(page);
    return page;
  };
  struct Case {
    const char* name;
    Quad page;
    std::optional<Quad> card; // over the page, under the change
    // Where it is known, the draw calls of the partial frame: the quad that covers the
    // change joins the badge's.
    std::optional<std::size_t> draw_calls = std::nullopt;
  };
  const Case cases[] = {
      {"an opaque page over the whole window", page_with([](Quad&) {}), std::nullopt, 1},
      {"an opaque page over the change only",
       page_with([](Quad& q) { q.bounds = {{90, 80}, {70, 50}}; })},
      {"a see-through page", page_with([](Quad& q) { q.background = Fill(Hsla{0.6f, 0.5f, 0.5f, 0.6f}); })},
      {"a page with rounded corners",
       page_with([](Quad& q) {
         q.bounds = {{96, 86}, {50, 40}};
         q.corner_radii = {8, 8, 8, 8};
       })},
      {"a page with a gradient",
       page_with([](Quad& q) {
         q.background = Fill(LinearGradient{90, {rgb(0x102030), 0}, {rgb(0xf0e0d0), 1}});
       })},
      {"a page ending half a pixel past the change",
       page_with([](Quad& q) { q.bounds = {{0, 0}, {134.4f, 160}}; })},
      {"a page ending inside the change",
       page_with([](Quad& q) { q.bounds = {{0, 0}, {120.2f, 160}}; })},
      {"a page starting inside the change",
       page_with([](Quad& q) { q.bounds = {{110.3f, 0}, {129.7f, 160}}; })},
      {"an opaque card on an opaque page", page_with([](Quad&) {}),
       page_with([](Quad& q) {
         q.bounds = {{80, 70}, {90, 60}};
         q.background = Fill(rgb(0x208040));
       }),
       1},
      {"a see-through card on an opaque page", page_with([](Quad&) {}),
       page_with([](Quad& q) {
         q.bounds = {{80, 70}, {90, 60}};
         q.background = Fill(Hsla{0.1f, 0.6f, 0.5f, 0.5f});
       })},
      {"an opaque card on a see-through page",
       page_with([](Quad& q) { q.background = Fill(Hsla{0.6f, 0.5f, 0.5f, 0.6f}); }),
       page_with([](Quad& q) {
         q.bounds = {{80, 70}, {90, 60}};
         q.background = Fill(rgb(0x208040));
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quad badge;
    badge.bounds = {{100, 90}, {30, 20}};
    badge.background = Fill(rgb(0xe04020));
    badge.corner_radii = {5, 5, 5, 5};
    badge.content_mask = whole(kWindowSize);
    Scene before;
    before.insert(c.page);
    if (c.card) before.insert(*c.card);
    before.insert(badge);
    badge.bounds.origin.x += 3.5f;
    badge.background = Fill(Hsla{0.3f, 0.8f, 0.4f, 0.7f});
    Scene after;
    after.insert(c.page);
    if (c.card) after.insert(*c.card);
    after.insert(badge);
    expect_changes_drawn_as_whole(before, after);
    if (c.draw_calls) EXPECT_EQ(gpu().last_frame().draw_calls, *c.draw_calls);
  }
}

// A scrolling line whose glyphs leave it at one side and come into it at the other: each
// letter its own raster, repeated as a text repeats its letters, so that the glyphs of the
// two scenes pair up again only past the one that left or came.
TEST_F(PartialDrawTest, AScrolledLineThatLosesOrGainsAGlyphGivesTheFullDrawsPixels) {
  std::vector<std::shared_ptr<const AlphaRaster>> letters;
  for (std::uint32_t k = 0; k < 5; ++k)
    letters.push_back(ramp(7 + k % 3, 14));
  const Parts base = parts();
  // The sixth glyph turned, in both scenes, reaches above and below the line.
  auto line = [&](int first, int end, float shift, bool turned = false) {
    Parts p = base;
    p.glyphs.clear();
    for (int k = first; k < end; ++k) {
      MonochromeSprite glyph = base.glyphs.front();
      glyph.bounds = {{36.0f + 11.0f * static_cast<float>(k) - shift, 48}, {9, 14}};
      glyph.raster = letters[static_cast<std::size_t>(k) % letters.size()];
      if (turned && k == 5) glyph.transformation = Transformation::rotate(0.8f);
      p.glyphs.push_back(glyph);
    }
    return scene_of(p);
  };
  const struct {
    const char* name;
    Scene before, after;
  } cases[] = {
      {"the first glyph leaves", line(0, 12, 0), line(1, 12, 2)},
      {"a glyph comes in at the end", line(0, 12, 0), line(0, 13, 2)},
      {"one leaves and one comes in", line(0, 12, 0), line(1, 13, 3)},
      {"two leave", line(0, 12, 0), line(2, 12, 4)},
      {"a turned glyph scrolls with the rest", line(0, 12, 0, true), line(0, 12, 2, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DeviceRect> drawn = expect_changes_drawn_as_whole(c.before, c.after);
    std::uint64_t area = 0;
    for (const DeviceRect& rect : drawn)
      area += std::uint64_t{rect.width} * rect.height;
    EXPECT_LT(area, std::uint64_t{360} * 240 / 4);
  }
}

TEST_F(PartialDrawTest, ASceneThatLooksTheSameDrawsNothing) {
  Parts p = parts();
  const Scene before = scene_of(p);
  const RgbaPixels shown = render(before, kWindowSize);

  // Equal primitives, and a change nobody can see: a fully transparent box moving.
  Quad invisible;
  invisible.bounds = {{10, 10}, {20, 20}};
  invisible.content_mask = whole(kWindowSize);
  Quad moved = invisible;
  moved.bounds.origin = {100, 100};
  const Scene again = scene_of(p, {invisible});
  const Scene same_look = scene_of(p, {moved});

  // What drawing ignores: a glyph's text run and an icon's asset path, and the sign of a
  // zero.
  Parts relabelled = p;
  relabelled.glyphs[2].text_run = 7;
  relabelled.glyphs[4].asset_path = SharedString("icons/other.svg");
  relabelled.page.bounds.origin = {-0.0f, -0.0f};
  const Scene relabelled_scene = scene_of(relabelled);

  for (const auto& [name, previous, next] :
       {std::tuple{"the same primitives", &before, &before},
        std::tuple{"an invisible box moves", &again, &same_look},
        std::tuple{"a glyph's text run, an asset path and a zero's sign differ", &before,
                   &relabelled_scene}}) {
    SCOPED_TRACE(name);
    render(*previous, kWindowSize);
    std::vector<DeviceRect> drawn{DeviceRect{}};
    auto pixels = renderer_->render_changes(*previous, *next, kWindowSize, 1, white(), &drawn);
    ASSERT_TRUE(pixels.has_value()) << pixels.error().full_text();
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(pixels->rgba8, shown.rgba8);
    EXPECT_EQ(gpu().last_frame().draw_calls, 0u);
  }
}

// A small change is drawn from the primitives that reach into its box; those that reach
// in from outside their own bounds must not be passed over: a shadow's blur, a sprite
// moved or turned by its transformation, and edges that end a fraction of a pixel in.
TEST_F(PartialDrawTest, WhatReachesIntoTheChangeFromOutsideItsBoundsIsDrawn) {
  // The change: a small badge at (100, 90) that changes colour.
  const Bounds badge_bounds{{100, 90}, {20, 14}};
  auto sprite = [this](Bounds bounds, Transformation t) {
    MonochromeSprite s;
    s.bounds = bounds;
    s.color = rgb(0x202080);
    s.content_mask = whole(kWindowSize);
    s.transformation = t;
    s.raster = ramp(static_cast<std::uint32_t>(bounds.size.width * kScale),
                    static_cast<std::uint32_t>(bounds.size.height * kScale));
    return Primitive(s);
  };
  auto quad = [](Bounds bounds) {
    Quad q;
    q.bounds = bounds;
    q.background = Fill(rgb(0x30a060));
    q.content_mask = whole(kWindowSize);
    return Primitive(q);
  };
  Underline underline;
  underline.origin = {60, 95};
  underline.width = 40.4f;
  underline.color = rgb(0x000000);
  underline.content_mask = whole(kWindowSize);
  const struct {
    const char* name;
    Primitive neighbour; // painted after the badge
  } cases[] = {
      {"a shadow whose blur reaches in",
       Shadow::from({{60, 60}, {36, 30}}, Corners<float>::all(4),
                    BoxShadow{Hsla{0, 0, 0, 0.8f}, {0, 0}, 12, 0}, whole(kWindowSize))},
      {"a sprite moved in by its transformation",
       sprite({{60, 92}, {12, 10}}, Transformation::translate({44, 0}))},
      {"a sprite turned into it",
       sprite({{95, 76}, {30, 4}}, Transformation::rotate(1.5f))},
      {"a quad ending half a pixel in", quad({{80, 92}, {20.4f, 6}})},
      {"a quad starting half a pixel in", quad({{119.7f, 92}, {20, 6}})},
      {"an underline ending a fraction in", underline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quad page;
    page.bounds = {{0, 0}, kWindowSize};
    page.background = Fill(rgb(0xf0f0f0));
    page.content_mask = whole(kWindowSize);
    Quad badge;
    badge.bounds = badge_bounds;
    badge.background = Fill(rgb(0xe04020));
    badge.content_mask = whole(kWindowSize);
    Scene before;
    before.insert(page);
    before.insert(badge);
    before.insert(c.neighbour);
    badge.background = Fill(rgb(0x2040e0));
    Scene after;
    after.insert(page);
    after.insert(badge);
    after.insert(c.neighbour);
    expect_changes_drawn_as_whole(before, after);
  }
}

// Runs that a scene notes as unchanged from the previous one are not compared: while the
// notes hold, the frame comes out as a full draw makes it, in the same boxes as without
// them. The renderer takes a note at its word (one that lies leaves the old pixels), so
// notes made against a scene that has changed since must count for nothing.
TEST_F(PartialDrawTest, RunsNotedUnchangedAreSkippedOnlyWhileTheNotesHold) {
  const Parts base = parts();
  Parts scrolled = base;
  for (MonochromeSprite& glyph : scrolled.glyphs)
    glyph.bounds.origin.x -= 1.5f;
  Parts recoloured = base;
  recoloured.badge.background = Fill(rgb(0xe0e040));
  // The page, shadow and card, then the glyphs, line and badge: as in scene_of.
  const std::size_t glyphs_at = 3;
  const std::size_t line_at = glyphs_at + base.glyphs.size();
  // The page, shadow, card and line copied from `from` and noted, the glyphs and badge
  // painted from `p`, as a window takes over views that did not change.
  auto noted_scene = [&](const Scene& from, const Parts& p) {
    Scene scene;
    scene.note_unchanged(from, 0, glyphs_at);
    scene.append(from.primitives().subspan(0, glyphs_at));
    for (const MonochromeSprite& glyph : p.glyphs)
      scene.insert(glyph);
    scene.note_unchanged(from, line_at, 1);
    scene.append(from.primitives().subspan(line_at, 1));
    scene.insert(p.badge);
    return scene;
  };
  const Scene before = scene_of(base);
  std::vector<DeviceRect> unnoted_boxes;
  ASSERT_EQ(bytes_unlike_full_draw(before, scene_of(scrolled), unnoted_boxes), 0u);
  {
    SCOPED_TRACE("true notes");
    const Scene after = noted_scene(before, scrolled);
    ASSERT_FALSE(after.unchanged_from(before).empty());
    EXPECT_EQ(expect_changes_drawn_as_whole(before, after), unnoted_boxes);
  }
  {
    SCOPED_TRACE("a note that lies is believed");
    // The badge is noted unchanged, but painted in another colour.
    Scene after;
    after.note_unchanged(before, 0, line_at + 2);
    after.append(before.primitives().subspan(0, line_at + 1));
    after.insert(recoloured.badge);
    std::vector<DeviceRect> drawn;
    EXPECT_GT(bytes_unlike_full_draw(before, after, drawn), 0u);
    EXPECT_TRUE(drawn.empty());
  }
  {
    SCOPED_TRACE("notes against a scene painted over since");
    // Every primitive noted as the old scene's, which is then painted over in place with
    // the recoloured badge, as a window paints the frame before last: the badge's note
    // no longer holds.
    Scene previous = scene_of(base);
    Scene after;
    after.note_unchanged(previous, 0, previous.primitives().size());
    after.append(previous.primitives());
    const Scene repainted = scene_of(recoloured);
    previous.restart();
    for (const Primitive& primitive : repainted.primitives())
      previous.insert(primitive);
    previous.trim();
    ASSERT_TRUE(after.unchanged_from(previous).empty());
    expect_changes_drawn_as_whole(previous, after);
  }
}

// A renderer compiles a program when a frame first draws with it, and the ones left when
// its second frame begins: every frame of a renderer that brings in shadows, images and
// unclipped sprites only later must draw as a renderer that had every program from its
// first frame on, whole and as changes.
// What the frames' scans find in a changed box comes from where each primitive reaches,
// which a scene takes for its noted runs from the scene before: a run noted one place
// further on reaches where it reached there.
TEST_F(PartialDrawTest, ARunNotedUnchangedAtAnotherPlaceReachesWhereItDidThere) {
  Quad page;
  page.bounds = {{0, 0}, kWindowSize};
  page.background = Fill(rgb(0xf4f4f4));
  page.content_mask = whole(kWindowSize);
  std::vector<Primitive> tiles;
  for (int k = 0; k < 10; ++k) {
    Quad tile;
    tile.bounds = {{8.0f + 22.0f * static_cast<float>(k), 40}, {16, 16}};
    tile.background = Fill(rgb(0x203040 + 0x101010 * static_cast<std::uint32_t>(k % 4)));
    tile.corner_radii = {3, 3, 3, 3};
    tile.content_mask = whole(kWindowSize);
    tiles.push_back(tile);
  }
  // A see-through badge over the fifth tile, its colour the change.
  auto badge = [&](std::uint32_t colour) {
    Quad quad;
    quad.bounds = {{96, 44}, {12, 8}};
    quad.background = Fill(rgb(colour).opacity(0.5f));
    quad.content_mask = whole(kWindowSize);
    return quad;
  };
  auto scene_with = [&](std::uint32_t colour) {
    Scene scene;
    scene.insert(page);
    for (const Primitive& tile : tiles)
      scene.insert(tile);
    scene.insert(badge(colour));
    return scene;
  };
  const Scene first = scene_with(0xa02020);
  const Scene shown = scene_with(0x20a020);
  // A mark below the badge comes in after the page: the tiles stand one place further
  // on, noted as they were. The badge's neighbours reach wholly beside the two.
  Quad mark;
  mark.bounds = {{97, 120}, {10, 10}};
  mark.background = Fill(rgb(0x4040e0));
  mark.content_mask = whole(kWindowSize);
  Scene next;
  next.note_unchanged(shown, 0, 1);
  next.append(shown.primitives().subspan(0, 1));
  next.insert(mark);
  next.note_unchanged(shown, 1, tiles.size());
  next.append(shown.primitives().subspan(1, tiles.size()));
  next.insert(badge(0x2020a0));

  const RgbaPixels full = render(next, kWindowSize, kScale);
  render(first, kWindowSize, kScale);
  std::vector<DeviceRect> drawn;
  // Drawn in part, so that the table of where its primitives reach is made.
  ASSERT_TRUE(renderer_->render_changes(first, shown, kWindowSize, kScale, white(), &drawn));
  ASSERT_FALSE(drawn.empty());
  auto partial = renderer_->render_changes(shown, next, kWindowSize, kScale, white(), &drawn);
  ASSERT_TRUE(partial.has_value()) << partial.error().full_text();
  ASSERT_FALSE(drawn.empty());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < full.rgba8.size(); ++i)
    differing += full.rgba8[i] != partial->rgba8[i];
  EXPECT_EQ(differing, 0u);
}

TEST_F(PartialDrawTest, KindsFirstDrawnInALaterFrameGiveTheSamePixels) {
  const Parts base = parts();
  MonochromeSprite loose = base.glyphs.front(); // outside any clip: the plain sprite program
  loose.bounds.origin = {190, 20};
  loose.content_mask = whole(kWindowSize);
  Quad plain; // square, borderless, one colour: the plain quad program
  plain.bounds = {{10, 120}, {40, 20}};
  plain.background = Fill(rgb(0x806020));
  plain.content_mask = whole(kWindowSize);
  PolychromeSprite cover;
  cover.bounds = {{60, 118}, {24, 24}};
  cover.corner_radii = {5, 5, 5, 5};
  cover.content_mask = whole(kWindowSize);
  cover.image = RenderImage::from_bgra(
      2, 2, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 40, 40, 40, 128});
  const Scene full = scene_of(base, {loose, plain, cover});

  Scene page;
  page.insert(base.page);
  Scene text; // what a window's first frame draws: boxes and text, no shadow nor image
  text.insert(base.page);
  text.insert(base.card);
  for (const MonochromeSprite& glyph : base.glyphs)
    text.insert(glyph);
  text.insert(base.badge);
  text.insert(plain);
  Scene text_moved; // the text scrolled, over the page alone
  text_moved.insert(base.page);
  for (MonochromeSprite glyph : base.glyphs) {
    glyph.bounds.origin.y += 3;
    text_moved.insert(glyph);
  }

  struct Case {
    const char* name;
    std::vector<const Scene*> frames; // in order
  };
  const Case cases[] = {
      {"the page alone, then everything", {&page, &full}},
      {"the page alone twice, then everything", {&page, &page, &full}},
      {"boxes and text, then everything", {&text, &full}},
      {"boxes and text twice, then everything", {&text, &text_moved, &full}},
  };

  auto fresh = [] {
    auto made = HeadlessRenderer::create();
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().full_text());
    return made ? std::move(*made) : nullptr;
  };
  auto differing = [](const RgbaPixels& a, const RgbaPixels& b) {
    std::size_t count = a.rgba8.size() == b.rgba8.size() ? 0 : a.rgba8.size();
    for (std::size_t i = 0; count == 0 && i < a.rgba8.size(); ++i)
      count += a.rgba8[i] != b.rgba8[i];
    return count;
  };
  // Every program is compiled by its first frame, which draws every kind.
  std::unique_ptr<HeadlessRenderer> reference = fresh();
  ASSERT_TRUE(reference);
  auto expected = [&](const Scene& scene) {
    auto pixels = reference->render(scene, kWindowSize, kScale, white());
    EXPECT_TRUE(pixels.has_value()) << (pixels ? "" : pixels.error().full_text());
    return pixels ? std::move(*pixels) : RgbaPixels{};
  };
  ASSERT_FALSE(expected(full).rgba8.empty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool changes : {false, true}) {
      SCOPED_TRACE(changes ? "drawn as changes" : "drawn whole");
      std::unique_ptr<HeadlessRenderer> later = fresh();
      ASSERT_TRUE(later);
      for (std::size_t f = 0; f < c.frames.size(); ++f) {
        SCOPED_TRACE(fmt::format("frame {}", f + 1));
        const Scene& scene = *c.frames[f];
        auto pixels = changes && f > 0 ? later->render_changes(*c.frames[f - 1], scene,
                                                               kWindowSize, kScale, white())
                                       : later->render(scene, kWindowSize, kScale, white());
        ASSERT_TRUE(pixels.has_value()) << pixels.error().full_text();
        EXPECT_EQ(differing(*pixels, expected(scene)), 0u);
      }
    }
  }
}

} // namespace
} // namespace ui
