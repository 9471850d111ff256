// What svg() and Window::paint_svg put into the scene: the icon's sprite in the
// element's box at the window's scale, tinted with the inherited text colour under the
// current opacity and clip, turned by its transformation; and what happens without the
// asset (AssetNotFound from the window, a warning and an empty box from the element).
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/log_capture.hpp>
#include <ui/test/memory_assets.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// The view box is 24 by 24, like the boxes the tests give the icon. The black fill is not expected
// back: sprites are checked for the element's text colour.
constexpr const char* kDot =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<circle cx="12" cy="12" r="10" fill="black"/></svg>)";

// Hands its render to a closure, so each test writes its tree in place. The closure is kept for
// later frames, so what it captures by reference must outlive the window.
struct Scratch {
  std::function<Div(Window&, App&)> build;
  Div render(Window& window, Context<Scratch>& cx) { return build(window, cx); }
};

// The view's builder moves `build` out of this function's parameter, which it captures by
// reference, so it has to run once and before open returns.
test::TestWindow<Scratch> open(test::TestApp& app, std::function<Div(Window&, App&)> build) {
  return app.open_window<Scratch>({200, 100}, [&](Window&, App& cx) {
    return cx.new_entity<Scratch>([&](Context<Scratch>&) { return Scratch{std::move(build)}; });
  });
}

// Sprites that carry a text_run are left out, so text does not count as icons. The scene's order
// is kept, which lets the tests index the icons as they were painted.
std::vector<MonochromeSprite> icons(const Scene& scene) {
  std::vector<MonochromeSprite> out;
  for (const Primitive& p : scene.primitives())
    if (const auto* sprite = std::get_if<MonochromeSprite>(&p); sprite && !sprite->text_run)
      out.push_back(*sprite);
  return out;
}

std::unique_ptr<AssetSource> dot_assets() {
  auto assets = std::make_unique<test::MemoryAssets>();
  assets->add("icons/dot.svg", kDot);
  return assets;
}

TEST(Svg, PaintsTheIconInItsBoxInTheInheritedTextColour) {
  test::TestApp app;
  // Has to come before the window opens: no draw is asked for between opening it and reading its
  // scene.
  app.set_asset_source(dot_assets());
  const Transformation turn = Transformation::rotate(1.5f);
  auto window = open(app, [&](Window&, App&) {
    return div()
        .p(px(10))
        .gap(px(6))
        .text_color(rgb(0x3366cc))
        .child(svg().id("plain").path("icons/dot.svg").size(px(24)))
        .child(
            div().opacity(0.5f).overflow_hidden().w(px(20)).child(svg()
                                                                      .id("turned")
                                                                      .path("icons/dot.svg")
                                                                      .size(px(24))
                                                                      .flex_shrink_0()
                                                                      .text_color(rgb(0xcc3300))
                                                                      .with_transformation(turn)));
  });

  std::vector<MonochromeSprite> sprites = icons(window.scene());
  ASSERT_EQ(sprites.size(), 2u);
  const MonochromeSprite& plain = sprites[0];
  EXPECT_EQ(plain.asset_path.view(), "icons/dot.svg");
  EXPECT_EQ(plain.bounds, window.bounds_of("plain"));
  EXPECT_EQ(plain.color, rgb(0x3366cc));
  EXPECT_TRUE(plain.transformation.is_identity());
  ASSERT_NE(plain.raster, nullptr);
  EXPECT_EQ(plain.raster->width(), 24u);

  // Its own text colour wins, the parent's opacity and clip apply, and the turn rides
  // along for the renderer to apply about the box's centre.
  const MonochromeSprite& turned = sprites[1];
  EXPECT_EQ(turned.bounds, window.bounds_of("turned"));
  EXPECT_EQ(turned.color, rgb(0xcc3300).opacity(0.5f));
  EXPECT_EQ(turned.transformation, turn);
  // The parent is 20 px wide and hides its overflow, while flex_shrink_0 keeps the icon at 24: the
  // mask is narrower than the sprite's bounds, which stay uncut.
  EXPECT_EQ(turned.content_mask.bounds.size.width, 20);
}

// The scale changes how finely the icon is rastered, not the box it fills: 24 px at a scale of 2
// keeps bounds of 24 and takes a raster of 48.
TEST(Svg, RastersAtTheWindowScale) {
  test::TestApp app;
  app.set_asset_source(dot_assets());
  auto window = open(app, [](Window&, App&) {
    return div().child(svg().id("icon").path("icons/dot.svg").size(px(24)));
  });
  window.simulate_scale(2);
  std::vector<MonochromeSprite> sprites = icons(window.scene());
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0].bounds.size, (Size{24, 24})); // logical
  EXPECT_EQ(sprites[0].raster->width(), 48u);        // device
  EXPECT_EQ(sprites[0].raster->height(), 48u);
}

// The same missing path is tried twice in one frame, by the element and by a direct call from a
// canvas, since the two report the failure differently.
TEST(Svg, WithoutTheAssetTheWindowSaysSoAndTheElementPaintsNothing) {
  test::TestApp app; // no asset source installed: the app's is empty
  EXPECT_FALSE(app.cx().asset_source().load("icons/close.svg").has_value());
  // Listing an empty source succeeds and gives an empty list, unlike loading a path from it, which
  // fails.
  ASSERT_TRUE(app.cx().asset_source().list("").has_value());
  EXPECT_TRUE(app.cx().asset_source().list("")->empty());

  test::LogCapture log;
  // Filled only when paint_svg fails, so a value here also shows that the canvas's paint closure
  // ran.
  std::optional<Error> painted;
  auto window = open(app, [&](Window&, App&) {
    return div()
        .child(svg().path("icons/close.svg").size(px(24)))
        .child(canvas([](Bounds, Window&, App&) {},
                      [&](Bounds bounds, Window& w, App&) {
                        Result<void> r =
                            w.paint_svg(bounds, "icons/close.svg", Transformation{}, black());
                        if (!r) painted = r.error();
                      })
                   .size(px(24)))
        .child(div().id("after").size(px(10)).bg(rgb(0x00ff00)));
  });

  ASSERT_TRUE(painted.has_value());
  EXPECT_EQ(painted->kind(), ErrorKind::AssetNotFound);
  EXPECT_EQ(painted->message(), "asset not found: icons/close.svg");
  EXPECT_TRUE(icons(window.scene()).empty());
  // The frame went on past the failing icon.
  EXPECT_THAT(window.scene(),
              test::QuadAt(window.bounds_of("after").center(),
                           ::testing::Field(&Quad::background, Fill(rgb(0x00ff00)))));
  std::vector<std::string> warnings = log.messages(test::LogLevel::Warn);
  // Two failures but one warning: the element logs its own, while paint_svg returns the error to
  // its caller.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("asset not found: icons/close.svg"), std::string::npos) << warnings[0];
}

// The asset source an application installs is the one its windows paint icons from.
TEST(Svg, PaintsFromTheApplicationsAssetSource) {
  Application application(headless_platform());
  application.set_asset_source(dot_assets());
  std::vector<MonochromeSprite> painted;
  application.run([&](App& app) {
    Result<WindowHandle<Scratch>> window =
        app.open_window<Scratch>(WindowOptions{}, [&](Window& w, App& cx) {
          // Asked for while the window is still being built; the closure reads the scene of a
          // drawn frame and then quits, which lets run return to the checks below.
          w.on_next_frame([&](Window& w, App& cx) {
            painted = icons(w.last_scene());
            cx.quit();
          });
          return cx.new_entity<Scratch>([](Context<Scratch>&) {
            return Scratch{[](Window&, App&) {
              return div().child(svg().path("icons/dot.svg").size(px(24)));
            }};
          });
        });
    ASSERT_TRUE(window.has_value()) << window.error().full_text();
  });
  // The sprites were copied out during the run, so they can be read after it has ended; finding
  // one also shows that the frame callback ran.
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].asset_path.view(), "icons/dot.svg");
}

} // namespace
