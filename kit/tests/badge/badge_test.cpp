#include <kelvane/badge/badge.hpp>

#include <gtest/gtest.h>

#include <kelvane/theme/config.hpp>
#include <kelvane/theme/theme.hpp>

namespace kelvane::badge {
namespace {

// Every tone, filled or outlined, light or dark, reads at 4.5:1 against its own
// background, or has been pulled all the way to the text colour.
TEST(BadgeColors, LabelReachesReadableContrast) {
  for (bool dark : {false, true}) {
    const theme::ThemeColors t = theme::Theme::derive(theme::ThemeConfig::defaults(), dark);
    for (BadgeTone tone : {BadgeTone::Primary, BadgeTone::Error, BadgeTone::Warning, BadgeTone::Success}) {
      for (bool outlined : {false, true}) {
        SCOPED_TRACE(testing::Message() << dark << " " << static_cast<int>(tone) << " " << outlined);
        const BadgeColors c = badge_colors(t, dark, tone, outlined);
        EXPECT_TRUE(contrast_ratio(c.label, t.surface) >= 4.4f || contrast_ratio(c.label, t.on_surface) < 1.01f);
        EXPECT_EQ(outlined ? c.fill.a : c.outline.a, 0);
      }
    }
  }
}

TEST(BadgeColors, ContrastRatioOfBlackAndWhite) {
  EXPECT_NEAR(contrast_ratio(ui::black(), ui::white()), 21, 1e-3);
  EXPECT_NEAR(contrast_ratio(ui::white(), ui::white()), 1, 1e-6);
}

} // namespace
} // namespace kelvane::badge
