// The program's asset source: its own icons by exact path and in their fixed order, the
// kit's for every other path.
#include <tembro/app/assets.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/icon.hpp>

namespace tembro::app {
namespace {

// Copies the span into a string that owns its bytes. The length comes from the span, so the data
// needs no terminating zero, and the result can be searched or compared as text.
std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(AssetsTest, ListsItsOwnPathsInOrderThenTheKits) {
  Assets assets;
  // The four names come back as mute, min, medium, max. This is not alphabetical, so the
  // comparison also pins the fixed order.
  auto volume = assets.list("tembro/volume-");
  ASSERT_TRUE(volume);
  EXPECT_EQ(*volume,
            (std::vector<std::string>{"tembro/volume-mute.svg", "tembro/volume-min.svg",
                                      "tembro/volume-medium.svg", "tembro/volume-max.svg"}));
  auto all = assets.list("");
  ASSERT_TRUE(all);
  const std::size_t kit = kelvane::icon::list("").size();
  ASSERT_EQ(all->size(), kAppIconCount + kit);
  EXPECT_EQ(all->front(), "tembro/close.svg");
  // The last own icon sits at kAppIconCount - 1 and the next index already holds a kit path, which
  // fixes where one list ends and the other begins.
  EXPECT_EQ((*all)[kAppIconCount - 1], "tembro/action.svg");
  EXPECT_TRUE((*all)[kAppIconCount].starts_with("icons/"));
}

TEST(AssetsTest, LoadsByExactPathAndFallsThroughToTheKit) {
  Assets assets;
  // Differs from a real path only in the capital C, so a lookup that ignored case would fail here.
  EXPECT_FALSE(assets.load("tembro/Close.svg"));
  auto kit_close = assets.load("icons/close.svg");
  ASSERT_TRUE(kit_close);
  EXPECT_EQ(text_of(*kit_close), text_of(*kelvane::icon::load("icons/close.svg")));
  // Both sources have a close icon. Different bytes show that the full path, not the file name,
  // picks the drawing.
  EXPECT_NE(text_of(*kit_close), text_of(*assets.load("tembro/close.svg")));
}

TEST(AssetsTest, EveryIconIsAMonochromeSquareDrawing) {
  Assets assets;
  const std::vector<std::string_view> paths = Assets::paths();
  ASSERT_EQ(paths.size(), kAppIconCount);
  for (std::string_view path : paths) {
    SCOPED_TRACE(path);
    auto bytes = assets.load(path);
    ASSERT_TRUE(bytes);
    const std::string svg = text_of(*bytes);
    EXPECT_NE(svg.find("currentColor"), std::string::npos);
    // One matching viewBox out of the four square sizes is enough.
    bool square = false;
    for (const char* box : {"viewBox=\"0 0 18 18\"", "viewBox=\"0 0 24 24\"",
                            "viewBox=\"0 0 36 36\"", "viewBox=\"0 0 46 46\""})
      square = square || svg.find(box) != std::string::npos;
    EXPECT_TRUE(square);
  }
}

} // namespace
} // namespace tembro::app
