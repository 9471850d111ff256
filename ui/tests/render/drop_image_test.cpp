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

} // namespace
