// Window::drop_image and App::drop_image through a platform window that draws each
// frame it is shown with the GL renderer, as a desktop window does: the texture goes
// only after the frame under way has been drawn (which may still show the image), and
// a later paint uploads it again.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ui/detail/runtime.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/test_clock.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

constexpr Size kSize{40, 40};

// Draws every presented scene and remembers what the renderer held afterwards.
class DrawingWindow final : public PlatformWindow {
 public:
  void set_events(PlatformWindowEvents* events) override { events_ = events; }
  Bounds bounds() const override { return {{0, 0}, kSize}; }
  WindowBounds window_bounds() const override { return WindowBounds::windowed(bounds()); }
  float scale_factor() const override { return 1; }
  bool is_active() const override { return true; }
  Appearance appearance() const override { return Appearance::Light; }
  void set_title(std::string_view) override {}
  void present(const Scene& scene) override {
    Result<test::Pixels> drawn = test::render_scene(scene, kSize, 1, white());
    ASSERT_TRUE(drawn.has_value()) << drawn.error().full_text();
    last = std::move(*drawn);
    textures_after_draw.push_back(test::shared_renderer().image_texture_count());
    uploads.push_back(test::shared_renderer().last_frame().image_uploads);
  }
  void drop_image(std::uint64_t image_id) override { test::shared_renderer().drop_image(image_id); }
  // No window manager: requests change nothing.
  void minimize() override {}
  void zoom() override {}
  void restore() override {}
  void activate() override {}
  bool set_always_on_top(bool) override { return false; }
  std::optional<DisplayId> display() const override { return std::nullopt; }
  NativeHandle native_handle() const override { return {}; }
  void set_region_at(Fn<std::optional<WindowRegion>(Point)>) override {}
  void set_hit_regions(std::vector<HitRegion>) override {}

  test::Pixels last;
  std::vector<std::size_t> textures_after_draw;
  std::vector<std::size_t> uploads;

 private:
  PlatformWindowEvents* events_ = nullptr;
};

class DrawingPlatform final : public HeadlessPlatform {
 public:
  Result<std::unique_ptr<PlatformWindow>> open_window(const WindowOptions&) override {
    auto window = std::make_unique<DrawingWindow>();
    opened = window.get();
    return std::unique_ptr<PlatformWindow>(std::move(window));
  }
  DrawingWindow* opened = nullptr;
};

struct Probe {
  bool drop_while_painting = false;
  std::optional<std::size_t> textures_when_dropped;
};

struct Gallery {
  std::shared_ptr<const RenderImage> image;
  std::shared_ptr<Probe> probe;

  Div render(Window&, Context<Gallery>&) {
    return div()
        .child(img(image).size(px(20)))
        .child(canvas([](Bounds, Window&, App&) {},
                      [image = image, probe = probe](Bounds, Window& window, App&) {
                        if (!probe->drop_while_painting) return;
                        probe->drop_while_painting = false;
                        probe->textures_when_dropped =
                            test::shared_renderer().image_texture_count();
                        window.drop_image(image);
                      })
                   .size(px(1)));
  }
};

TEST(DropImage, FreesTheTextureOnlyAfterTheFrameUnderWay) {
  UI_SKIP_WITHOUT_GL();
  // Textures of images that tests before this one let go are freed by the next frame the
  // shared renderer draws: one empty frame leaves none to blur the counts.
  ASSERT_TRUE(test::render_scene(Scene{}, {1, 1}, 1, black()));
  ASSERT_EQ(test::shared_renderer().image_texture_count(), 0u);

  DrawingPlatform platform;
  detail::RuntimeConfig config;
  config.platform = &platform;
  config.clock = std::make_unique<test::TestClock>();
  config.inline_background = true;
  App app(std::move(config));
  detail::Runtime& runtime = detail::AppAccess::runtime(app);
  auto park = [&] {
    for (int turn = 0; turn < 1000; ++turn) {
      bool did = runtime.run_turn();
      did |= runtime.run_inline_background();
      if (!did && !runtime.has_pending_work()) return;
    }
    FAIL() << "the app never parked";
  };

  std::vector<std::uint8_t> bgra;
  for (int i = 0; i < 4; ++i)
    bgra.insert(bgra.end(), {0, 0xff, 0, 0xff});
  std::shared_ptr<const RenderImage> image = RenderImage::from_bgra(2, 2, std::move(bgra));
  auto probe = std::make_shared<Probe>();
  WindowOptions options;
  options.bounds = WindowBounds::windowed({{0, 0}, kSize});
  auto handle = app.open_window<Gallery>(std::move(options), [&](Window&, App& cx) {
    return cx.new_entity<Gallery>([&](Context<Gallery>&) { return Gallery{image, probe}; });
  });
  ASSERT_TRUE(handle.has_value());
  park();
  DrawingWindow& window = *platform.opened;
  ASSERT_EQ(window.textures_after_draw, (std::vector<std::size_t>{1}));

  // Dropped while the frame paints: that frame still draws the image, then frees it.
  probe->drop_while_painting = true;
  ASSERT_TRUE(handle->update(app, [](Gallery&, Window& w, Context<Gallery>&) { w.refresh(); }));
  park();
  EXPECT_EQ(probe->textures_when_dropped, 1u);
  ASSERT_EQ(window.textures_after_draw.size(), 2u);
  EXPECT_EQ(window.uploads[1], 0u); // drawn from the texture it had
  EXPECT_TRUE(test::PixelNear(window.last, 10, 10, test::rgb8(0x00ff00)));
  EXPECT_EQ(window.textures_after_draw[1], 0u);

  // The next paint uploads it again.
  ASSERT_TRUE(handle->update(app, [](Gallery&, Window& w, Context<Gallery>&) { w.refresh(); }));
  park();
  EXPECT_EQ(window.uploads.back(), 1u);
  EXPECT_EQ(window.textures_after_draw.back(), 1u);

  // Between frames, through the app: nothing goes until the next frame has been drawn.
  app.drop_image(image);
  EXPECT_EQ(test::shared_renderer().image_texture_count(), 1u);
  ASSERT_TRUE(handle->update(app, [](Gallery&, Window& w, Context<Gallery>&) { w.refresh(); }));
  park();
  EXPECT_TRUE(test::PixelNear(window.last, 10, 10, test::rgb8(0x00ff00)));
  EXPECT_EQ(window.textures_after_draw.back(), 0u);
}

// A texture let go with its image serves a later image of its size: what shows is the
// new image's pixels, each where it belongs, and an image of another size gets its own.
TEST(DropImage, ALaterImageOfAReleasedOnesSizeShowsItsOwnPixels) {
  UI_SKIP_WITHOUT_GL();
  // Four texels, top-left, top-right, bottom-left, bottom-right, as BGRA words.
  auto image = [](std::uint32_t size, std::initializer_list<std::uint32_t> rgb) {
    std::vector<std::uint8_t> bgra;
    const std::vector<std::uint32_t> colors(rgb);
    for (std::uint32_t y = 0; y < size; ++y) {
      for (std::uint32_t x = 0; x < size; ++x) {
        const std::uint32_t c = colors[(y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1)];
        bgra.insert(bgra.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c >> 16), 0xff});
      }
    }
    return RenderImage::from_bgra(size, size, std::move(bgra));
  };
  auto draw = [](const std::shared_ptr<const RenderImage>& shown) {
    Scene scene;
    PolychromeSprite sprite;
    sprite.bounds = {{0, 0}, {40, 40}};
    sprite.content_mask = ContentMask{{{0, 0}, kSize}, std::nullopt};
    sprite.image = shown;
    scene.insert(sprite);
    return test::render_scene(scene, kSize, 1, white());
  };
  auto corners_are = [](const test::Pixels& pixels, std::initializer_list<std::uint32_t> rgb) {
    const std::vector<std::uint32_t> colors(rgb);
    return test::PixelNear(pixels, 2, 2, test::rgb8(colors[0])) &&
           test::PixelNear(pixels, 37, 2, test::rgb8(colors[1])) &&
           test::PixelNear(pixels, 2, 37, test::rgb8(colors[2])) &&
           test::PixelNear(pixels, 37, 37, test::rgb8(colors[3]));
  };
  {
    std::shared_ptr<const RenderImage> first = image(4, {0xff0000, 0x00ff00, 0x0000ff, 0xffff00});
    Result<test::Pixels> drawn = draw(first);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().full_text();
    EXPECT_TRUE(corners_are(*drawn, {0xff0000, 0x00ff00, 0x0000ff, 0xffff00}));
  }
  // The first image is gone; the next frame lets its texture go.
  ASSERT_TRUE(test::render_scene(Scene{}, {1, 1}, 1, black()));
  const std::initializer_list<std::uint32_t> larger_colors{0x00ffff, 0xff00ff, 0x808080, 0x000000};
  std::shared_ptr<const RenderImage> larger = image(8, larger_colors);
  Result<test::Pixels> drawn = draw(larger);
  ASSERT_TRUE(drawn.has_value()) << drawn.error().full_text();
  EXPECT_TRUE(corners_are(*drawn, larger_colors));
  const std::initializer_list<std::uint32_t> second_colors{0xffffff, 0x000000, 0x00ff00, 0xff0000};
  std::shared_ptr<const RenderImage> second = image(4, second_colors);
  drawn = draw(second);
  ASSERT_TRUE(drawn.has_value()) << drawn.error().full_text();
  EXPECT_EQ(test::shared_renderer().last_frame().image_uploads, 1u);
  EXPECT_TRUE(corners_are(*drawn, second_colors));
}

} // namespace
