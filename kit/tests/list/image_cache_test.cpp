// The cover cache: pictures decoded off the main thread, at most `capacity` kept with
// the least recently used going first, failures remembered, everything let go on release.
#include <kelvane/list/image_cache.hpp>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::virtual_grid {
namespace {

using Cache = LruImageCache;

class ImageCacheTest : public ::testing::Test {
 protected:
  ImageCacheTest() {
    dir = std::filesystem::temp_directory_path() /
          ("kit-image-cache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 3; ++i) {
      ui::test::Pixels p;
      p.width = 4 + i;
      p.height = 4;
      p.rgba8.assign(static_cast<std::size_t>(p.width) * p.height * 4, static_cast<std::uint8_t>(60 * i));
      EXPECT_TRUE(ui::test::write_png(p, path(i)));
    }
    std::ofstream(dir / "broken.png") << "not a picture";
  }
  ~ImageCacheTest() override { std::filesystem::remove_all(dir); }

  std::filesystem::path path(int i) const { return dir / ("cover-" + std::to_string(i) + ".png"); }
  Cache::Answer get(const ui::Entity<Cache>& cache, const std::filesystem::path& file) {
    return cache.update(app.cx(), [&](Cache& c, ui::Context<Cache>& cx) { return c.get(file, cx); });
  }
  static bool loading(const Cache::Answer& a) {
    return std::holds_alternative<Cache::Pending>(a) && std::get<Cache::Pending>(a) == Cache::Pending::Loading;
  }
  static std::shared_ptr<const ui::RenderImage> image(const Cache::Answer& a) {
    const auto* held = std::get_if<std::shared_ptr<const ui::RenderImage>>(&a);
    return held ? *held : nullptr;
  }

  std::filesystem::path dir;
  ui::test::TestApp app;
};

TEST_F(ImageCacheTest, DecodesOnceAndDropsTheLeastRecentlyUsed) {
  ui::Entity<Cache> cache = Cache::create(2, app.cx());
  EXPECT_TRUE(loading(get(cache, path(0))));
  EXPECT_TRUE(loading(get(cache, path(1))));
  app.run_until_parked();
  const auto first = image(get(cache, path(0)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pixel_size().width, 4);
  EXPECT_EQ(image(get(cache, path(0))), first); // the same decode again
  ASSERT_TRUE(image(get(cache, path(1))));
  (void)get(cache, path(0)); // cover 1 is now the least recently used

  EXPECT_TRUE(loading(get(cache, path(2))));
  app.run_until_parked();
  EXPECT_TRUE(image(get(cache, path(2))));
  EXPECT_EQ(cache.read(app.cx()).size(), 2u);
  EXPECT_EQ(image(get(cache, path(0))), first);
  EXPECT_TRUE(loading(get(cache, path(1)))); // gone: loaded anew
}

TEST_F(ImageCacheTest, FailuresStayFailedAndCapacityIsAtLeastOne) {
  ui::Entity<Cache> cache = Cache::create(0, app.cx());
  EXPECT_EQ(cache.read(app.cx()).capacity(), 1u);
  (void)get(cache, dir / "broken.png");
  (void)get(cache, dir / "missing.png");
  app.run_until_parked();
  for (const char* name : {"broken.png", "missing.png"}) {
    const Cache::Answer answer = get(cache, dir / name);
    ASSERT_TRUE(std::holds_alternative<Cache::Pending>(answer)) << name;
    EXPECT_EQ(std::get<Cache::Pending>(answer), Cache::Pending::Failed) << name;
  }
  EXPECT_EQ(cache.read(app.cx()).size(), 0u);
}

// ready() gives a decoded picture as used, and nothing for one not decoded; a view that drew with what it gave does not draw again when the
// cache loads another picture, as a view that asked get() does.
TEST_F(ImageCacheTest, AReadyPictureIsReadWithoutDependingOnTheCache) {
  ui::Entity<Cache> cache = Cache::create(2, app.cx());
  EXPECT_FALSE(Cache::ready(cache, path(0)));
  (void)get(cache, path(0));
  (void)get(cache, path(1));
  EXPECT_FALSE(Cache::ready(cache, path(0))); // loading
  app.run_until_parked();
  const auto first = Cache::ready(cache, path(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first, image(get(cache, path(0))));
  (void)get(cache, path(1));
  (void)Cache::ready(cache, path(0)); // cover 1 is now the least recently used
  (void)get(cache, path(2));
  app.run_until_parked();
  EXPECT_EQ(Cache::ready(cache, path(0)), first);
  EXPECT_FALSE(Cache::ready(cache, path(1)));

  struct Shows {
    ui::Entity<Cache> cache;
    std::filesystem::path file;
    bool through_get = false;
    std::shared_ptr<int> renders = std::make_shared<int>(0);
    ui::Div render(ui::Window&, ui::Context<Shows>& cx) {
      ++*renders;
      if (through_get)
        (void)cache.update(cx.app(), [&](Cache& c, ui::Context<Cache>& ccx) { return c.get(file, ccx); });
      else
        (void)Cache::ready(cache, file);
      return ui::div().size_full();
    }
  };
  for (const bool through_get : {false, true}) {
    SCOPED_TRACE(through_get ? "get" : "ready");
    auto renders = std::make_shared<int>(0);
    auto w = app.open_window<Shows>({50, 50}, [&](ui::Window&, ui::App& cx) {
      return cx.new_entity<Shows>(
          [&](ui::Context<Shows>&) { return Shows{cache, path(0), through_get, renders}; });
    });
    w.draw();
    const int before = *renders;
    (void)get(cache, through_get ? path(2) : path(1)); // each one not held now
    app.run_until_parked(); // draws the windows that must draw
    EXPECT_EQ(*renders, before + (through_get ? 1 : 0));
  }
}

TEST_F(ImageCacheTest, ReleasingTheCacheLetsGoOfItsPictures) {
  std::weak_ptr<const ui::RenderImage> held;
  {
    ui::Entity<Cache> cache = Cache::create(4, app.cx());
    (void)get(cache, path(0));
    app.run_until_parked();
    held = image(get(cache, path(0)));
    ASSERT_FALSE(held.expired());
  }
  app.run_until_parked();
  EXPECT_TRUE(held.expired());
}

} // namespace
} // namespace kelvane::virtual_grid
