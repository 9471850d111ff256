/*
 * Checks the built-in icon set as data: which paths it lists, which bytes it loads, and the
 * drawing rules its SVG files share. It also checks how an icon source maps to a path and how the
 * set is combined with an application's own assets. The combined source asks the application first
 * and falls back to the kit, while the kit's free functions list and load know only the kit's
 * icons.
 */
#include <kelvane/icon.hpp>

#include <string>

#include <gtest/gtest.h>

#include <ui/test/memory_assets.hpp>

namespace kelvane::icon {
namespace {

// Copies into plain strings so that a whole list can be compared, and printed, in one expectation.
std::vector<std::string> texts(const std::vector<ui::SharedString>& list) {
  std::vector<std::string> out;
  for (const ui::SharedString& s : list) out.push_back(s.str());
  return out;
}

TEST(IconList, PrefixesInMemberOrder) {
  EXPECT_EQ(list("").size(), kIconCount);
  EXPECT_EQ(list("icons/").size(), kIconCount);
  // The order is that of the enum, not the alphabet: down and up come before left and right.
  EXPECT_EQ(texts(list("icons/chevron-")),
            (std::vector<std::string>{"icons/chevron-down.svg", "icons/chevron-up.svg",
                                      "icons/chevron-left.svg", "icons/chevron-right.svg"}));
  EXPECT_EQ(texts(list("icons/close")),
            (std::vector<std::string>{"icons/close.svg", "icons/close-thin.svg"}));
  // Prefixes are compared with regard to case.
  EXPECT_TRUE(list("ICONS/CLOSE").empty());
  EXPECT_TRUE(list("images/").empty());
}

TEST(IconLoad, ExactPathsOnly) {
  std::optional<std::span<const std::byte>> check = load("icons/check.svg");
  ASSERT_TRUE(check);
  // Built from pointer and length, because a span of bytes promises no closing zero.
  const std::string text(reinterpret_cast<const char*>(check->data()), check->size());
  EXPECT_TRUE(text.starts_with("<svg")) << text;
  EXPECT_FALSE(load("icons/check"));
  EXPECT_FALSE(load("/icons/check.svg"));
  // This path exists only in an application's assets, which a later test supplies.
  EXPECT_FALSE(load("icons/app-logo.svg"));
}

// Every drawing follows the set's stroke rules, so the SVG element can tint it.
TEST(IconLoad, EveryDrawingIsAStrokeIconOnTheGrid) {
  // The cast from an index relies on the enum values running from 0 to kIconCount - 1 without
  // gaps.
  for (std::size_t i = 0; i < kIconCount; ++i) {
    const std::string_view path = icon_path(static_cast<IconName>(i));
    SCOPED_TRACE(std::string(path));
    std::optional<std::span<const std::byte>> bytes = load(path);
    ASSERT_TRUE(bytes);
    const std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    EXPECT_NE(text.find("viewBox=\"0 0 24 24\""), std::string::npos);
    EXPECT_NE(text.find("width=\"24\" height=\"24\""), std::string::npos);
    EXPECT_NE(text.find("fill=\"none\""), std::string::npos);
    EXPECT_NE(text.find("stroke=\"currentColor\""), std::string::npos);
    // The one exception to the common stroke width. A new icon with another width needs a case
    // here.
    const char* width = static_cast<IconName>(i) == IconName::CloseThin ? "stroke-width=\"1.333\""
                                                                      : "stroke-width=\"2\"";
    EXPECT_NE(text.find(width), std::string::npos);
    EXPECT_NE(text.find("stroke-linecap=\"round\" stroke-linejoin=\"round\""), std::string::npos);
  }
}

TEST(IconSource, Paths) {
  EXPECT_EQ(IconSource(IconName::Refresh).path(), "icons/refresh.svg");
  EXPECT_EQ(IconSource(AssetPath{"app/logo.svg"}).path(), "app/logo.svg");
  // A drawn icon has no file behind it, so its path is empty.
  EXPECT_TRUE(IconSource(Drawn{1}).path().empty());
}

} // namespace
} // namespace kelvane::icon

namespace kelvane::icon {
namespace {

TEST(IconAssetSource, TheApplicationsOwnAssetsComeFirstThenTheKits) {
  auto own = std::make_unique<ui::test::MemoryAssets>();
  own->add("icons/app-logo.svg", "<svg>logo</svg>");
  // Shares its path with a kit icon, to show which of the two wins.
  own->add("icons/check.svg", "<svg>the app's own check</svg>");
  std::unique_ptr<ui::AssetSource> source = asset_source(std::move(own));

  // Turns a failed load into an empty string, so "" below means that neither source has the path.
  auto text = [&](std::string_view path) -> std::string {
    std::optional<std::span<const std::byte>> bytes = source->load(path);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : "";
  };
  EXPECT_EQ(text("icons/app-logo.svg"), "<svg>logo</svg>");
  EXPECT_EQ(text("icons/check.svg"), "<svg>the app's own check</svg>");
  EXPECT_TRUE(text("icons/refresh.svg").starts_with("<svg"));
  EXPECT_EQ(text("icons/missing.svg"), "");
  // Wrapping the assets doesn't add them to the kit's own set.
  EXPECT_FALSE(load("icons/app-logo.svg"));

  // The two lists are joined without removing duplicates. "icons/check.svg" therefore appears
  // twice, once from each side, even though loading it gives the application's file.
  ui::Result<std::vector<std::string>> listed = source->list("icons/c");
  ASSERT_TRUE(listed);
  // Its own paths first, then the kit's, in member order.
  EXPECT_EQ(*listed, (std::vector<std::string>{"icons/check.svg", "icons/check.svg",
                                               "icons/chevron-down.svg", "icons/chevron-up.svg",
                                               "icons/chevron-left.svg", "icons/chevron-right.svg",
                                               "icons/close.svg", "icons/close-thin.svg",
                                               "icons/circle.svg", "icons/copy.svg"}));
}

} // namespace
} // namespace kelvane::icon
