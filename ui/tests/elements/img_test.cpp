// What img() and Window::paint_image put into the scene: the image's sprite placed by
// its object fit and clipped to the box's corner radii, with the grayscale flag and the
// current opacity; encoded images decoded in the background, shared by their hash
// across windows and painted once ready; broken ones reported once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/log_capture.hpp>
#include <ui/test/png.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

std::shared_ptr<const RenderImage> solid(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bgra(std::size_t{width} * height * 4, 0x80);
  return RenderImage::from_bgra(width, height, std::move(bgra));
}

std::shared_ptr<const EncodedImage> png(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3), 0x40);
  return std::make_shared<EncodedImage>(
      EncodedImage::make(test::encode_png(width, height, 3, rgb), ImageFormat::Png));
}

std::shared_ptr<const EncodedImage> broken(char fill) {
  return std::make_shared<EncodedImage>(
      EncodedImage::make(std::vector<std::byte>(64, std::byte(fill)), ImageFormat::Png));
}

std::vector<PolychromeSprite> images(const Scene& scene) {
  std::vector<PolychromeSprite> out;
  for (const Primitive& p : scene.primitives())
    if (const auto* sprite = std::get_if<PolychromeSprite>(&p)) out.push_back(*sprite);
  return out;
}

// A view that shows whatever the test puts in it.
struct Shows {
  std::function<Div(Window&, App&)> build;
  Div render(Window& window, Context<Shows>& cx) { return build(window, cx); }
};

test::TestWindow<Shows> open(test::TestApp& app, std::function<Div(Window&, App&)> build,
                             Size size = {200, 200}) {
  return app.open_window<Shows>(size, [&](Window&, App& cx) {
    return cx.new_entity<Shows>([&](Context<Shows>&) { return Shows{std::move(build)}; });
  });
}

TEST(Img, ObjectFitPlacesTheImageInItsBox) {
  struct FitCase {
    const char* name;
    Size image;
    ObjectFit fit;
    Bounds expected; // the box is 100 × 100 at (10, 10)
  };
  const FitCase cases[] = {
      {"fill stretches", {200, 100}, ObjectFit::Fill, {{10, 10}, {100, 100}}},
      {"contain, wide", {200, 100}, ObjectFit::Contain, {{10, 35}, {100, 50}}},
      {"contain, tall", {50, 100}, ObjectFit::Contain, {{35, 10}, {50, 100}}},
      {"contain, small grows", {10, 20}, ObjectFit::Contain, {{35, 10}, {50, 100}}},
      {"cover, wide", {200, 100}, ObjectFit::Cover, {{-40, 10}, {200, 100}}},
      {"cover, tall", {50, 100}, ObjectFit::Cover, {{10, -40}, {100, 200}}},
      {"cover, same aspect", {300, 300}, ObjectFit::Cover, {{10, 10}, {100, 100}}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    auto image = solid(static_cast<std::uint32_t>(c.image.width),
                       static_cast<std::uint32_t>(c.image.height));
    auto window = open(app, [&](Window&, App&) {
      return div().p(px(10)).child(
          img(image).id("img").size(px(100)).rounded(px(8)).object_fit(c.fit));
    });
    std::vector<PolychromeSprite> sprites = images(window.scene());
    ASSERT_EQ(sprites.size(), 1u);
    const PolychromeSprite& sprite = sprites[0];
    EXPECT_EQ(sprite.bounds, c.expected) << to_string(sprite.bounds);
    EXPECT_EQ(sprite.image, image);
    const Bounds box = window.bounds_of("img");
    if (sprite.bounds == box) {
      // Filling the box exactly, it is rounded by its own radii.
      EXPECT_EQ(sprite.corner_radii, Corners<float>::all(8));
    } else {
      // Otherwise the box, rounded, clips it.
      EXPECT_EQ(sprite.content_mask.bounds, box);
      EXPECT_EQ(sprite.content_mask.rounded, Corners<float>::all(8));
    }
  }
}

TEST(Img, CarriesGrayscaleOpacityAndTheOuterClip) {
  test::TestApp app;
  auto image = solid(4, 4);
  auto window = open(app, [&](Window&, App&) {
    return div()
        .opacity(0.5f)
        .overflow_hidden()
        .size(px(30))
        .child(img(image).size(px(40)).flex_shrink_0().grayscale(true))
        .child(img(image).size(px(40)).flex_shrink_0());
  });
  std::vector<PolychromeSprite> sprites = images(window.scene());
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_TRUE(sprites[0].grayscale);
  EXPECT_FALSE(sprites[1].grayscale);
  EXPECT_FLOAT_EQ(sprites[0].opacity, 0.5f);
  EXPECT_EQ(sprites[0].content_mask.bounds, (Bounds{{0, 0}, {30, 30}}));
  EXPECT_EQ(sprites[0].corner_radii, Corners<float>::all(0));
}

TEST(Img, PaintImageRefusesMissingImagesAndFrames) {
  test::TestApp app;
  auto image = solid(2, 2);
  std::vector<Result<void>> results;
  open(app, [&](Window&, App&) {
    return div().child(
        canvas([](Bounds, Window&, App&) {},
               [&](Bounds bounds, Window& w, App&) {
                 results.push_back(w.paint_image(bounds, {}, image, 1));
                 results.push_back(w.paint_image(bounds, {}, std::shared_ptr<const RenderImage>()));
               })
            .size(px(10)));
  });
  ASSERT_EQ(results.size(), 2u);
  for (const Result<void>& r : results) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::Paint);
  }
}

// Two windows show the same picture from two EncodedImage objects with equal bytes.
TEST(Img, EncodedImagesPaintOnceDecodedAndAreSharedByHash) {
  test::TestApp app;
  struct Seen {
    std::optional<std::size_t> first_frame_images;
  };
  auto make = [&](std::shared_ptr<std::optional<ImageSource>> source) {
    return open(app, [source](Window&, App&) {
      Div root = div();
      if (*source) root.child(img(**source).id("cover").size(px(40)));
      return root;
    });
  };
  auto source_a = std::make_shared<std::optional<ImageSource>>();
  auto source_b = std::make_shared<std::optional<ImageSource>>();
  auto a = make(source_a);
  auto b = make(source_b);
  const std::uint64_t a_frames = a.platform_window().frames_presented();

  Seen seen_a, seen_b;
  auto show = [&](test::TestWindow<Shows>& window, std::shared_ptr<std::optional<ImageSource>> slot,
                  Seen& seen) {
    // Through the handle, not TestWindow::update, so that both windows ask before the
    // app parks and the decode runs.
    ASSERT_TRUE(window.handle()
                    .update(app.cx(),
                            [&](Shows&, Window& w, Context<Shows>& cx) {
                              *slot = ImageSource(png(3, 2));
                              cx.notify();
                              w.on_next_frame([&seen](Window& w, App&) {
                                seen.first_frame_images = images(w.last_scene()).size();
                              });
                            })
                    .has_value());
  };
  show(a, source_a, seen_a);
  show(b, source_b, seen_b);
  app.run_until_parked();

  // The frame that first asked painted nothing; the decode's arrival drew it again.
  EXPECT_EQ(seen_a.first_frame_images, 0u);
  EXPECT_EQ(seen_b.first_frame_images, 0u);
  EXPECT_EQ(a.platform_window().frames_presented(), a_frames + 2);
  std::vector<PolychromeSprite> in_a = images(a.scene());
  std::vector<PolychromeSprite> in_b = images(b.scene());
  ASSERT_EQ(in_a.size(), 1u);
  ASSERT_EQ(in_b.size(), 1u);
  EXPECT_EQ(in_a[0].image, in_b[0].image); // one decode for both
  EXPECT_EQ(in_a[0].image->pixel_size(), (Size{3, 2}));
  EXPECT_EQ(in_a[0].bounds, a.bounds_of("cover"));

  // A third EncodedImage with those bytes, shown later, paints in its first frame.
  Seen seen_again;
  show(a, source_a, seen_again);
  app.run_until_parked();
  EXPECT_EQ(seen_again.first_frame_images, 1u);
  EXPECT_EQ(images(a.scene())[0].image, in_b[0].image);
}

TEST(Img, DecodesOnAPoolThreadAndPaintsWhenTheResultComesBack) {
  test::TestOptions options;
  options.real_background = true;
  test::TestApp app(options);
  auto picture = png(5, 4);
  auto window = open(app, [&](Window&, App&) { return div().child(img(picture).size(px(10))); });
  ASSERT_TRUE(app.run_until([&] { return !images(window.scene()).empty(); }));
  EXPECT_EQ(images(window.scene())[0].image->pixel_size(), (Size{5, 4}));
}

TEST(Img, ABrokenImageIsReportedOnceThenPaintsNothing) {
  test::TestApp app;
  test::LogCapture log;
  auto picture = broken('x');
  std::vector<Result<void>> results;
  auto window = open(app, [&](Window&, App&) {
    return div()
        .child(canvas([](Bounds, Window&, App&) {},
                      [&](Bounds bounds, Window& w, App&) {
                        results.push_back(w.paint_image(bounds, {}, picture));
                      })
                   .size(px(10)))
        .child(img(broken('y')).size(px(10)));
  });
  window.draw();
  window.draw();

  // Asked (nothing yet), then the failure once the decode ends, then nothing.
  ASSERT_GE(results.size(), 4u);
  EXPECT_TRUE(results[0].has_value());
  ASSERT_FALSE(results[1].has_value());
  EXPECT_EQ(results[1].error().kind(), ErrorKind::ImageDecode);
  EXPECT_TRUE(results[1].error().message().starts_with("cannot decode image: "))
      << results[1].error().message();
  for (std::size_t i = 2; i < results.size(); ++i)
    EXPECT_TRUE(results[i].has_value()) << i;
  EXPECT_TRUE(images(window.scene()).empty());
  // The element logs its failure once and leaves its box empty.
  std::vector<std::string> warnings = log.messages(test::LogLevel::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("cannot decode image: "), std::string::npos) << warnings[0];
}

TEST(Img, AppDropImageForgetsTheDecode) {
  test::TestApp app;
  auto picture = png(2, 2);
  auto window = open(app, [&](Window&, App&) { return div().child(img(picture).size(px(10))); });
  std::vector<PolychromeSprite> before = images(window.scene());
  ASSERT_EQ(before.size(), 1u);
  const std::uint64_t first_id = before[0].image->id();

  app.cx().drop_image(before[0].image);
  before.clear();
  window.draw();
  std::vector<PolychromeSprite> after = images(window.scene());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_GT(after[0].image->id(), first_id); // decoded afresh
}

} // namespace
