// Characters the embedded families lack, in the built program under Xvfb: a song titled
// with emoji and Japanese shows both in its album's song list, the emoji in colour from
// the colour emoji font (fonts-noto-color-emoji, which scripts/setup installs) and the
// Japanese from a system font, with either embedded family chosen.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {
namespace text_fallback {

namespace fs = std::filesystem;

constexpr const char* kEmojiAlbumCard = "333,312";
constexpr const char* kEmojiClose = "782,18";

std::string tap_at(const char* at) {
  return std::string("down@") + at + " up@" + at + " ";
}

class TextFallbackProgram : public testing::TestWithParam<const char*> {};

TEST_P(TextFallbackProgram, ASongTitledWithEmojiAndJapaneseShowsBoth) {
  if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  if (!fs::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"))
    UI_SKIP_OR_FAIL("fonts-noto-color-emoji is missing");
  ProgramHome home;
  home.write_settings(std::string("{\"theme\": \"light\", \"font\": \"") + GetParam() + "\"}");
  ASSERT_TRUE(make_program_library(
      home, "Album", {{"\U0001F389\U0001F3B8 \u543E\u8F29\u306F\u732B", "1.mp3", 2.0}}));
  auto run = ProgramRun::start(home, {"--keys", "until@cards=1 wait@500 " + tap_at(kEmojiAlbumCard) +
                                                    "until@rows=1 wait@800 shot@emoji_row " +
                                                    tap_at(kEmojiClose)});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("KEYS DONE")) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  keep_shots(home, std::string("text_fallback_") + GetParam() + "_");

  std::optional<Shot> shot = Shot::load(home.shots() / "emoji_row.png");
  ASSERT_TRUE(shot);
  // The first row's title cell: the emoji are saturated colour; the Japanese is dark ink
  // on the light page, to the right of them.
  int coloured = 0, inked = 0;
  for (int y = 280; y < 306; ++y) {
    for (int x = 300; x < 480; ++x) {
      const auto [r, g, b] = shot->rgb(x, y);
      const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
      if (x < 345 && hi - lo > 80) ++coloured;
      if (x >= 345 && hi < 110) ++inked;
    }
  }
  EXPECT_GT(coloured, 40) << "no colour where the emoji stand";
  EXPECT_GT(inked, 30) << "no ink where the Japanese stands";
}

INSTANTIATE_TEST_SUITE_P(EmbeddedFamilies, TextFallbackProgram,
                         testing::Values("mona_sans", "be_vietnam_pro"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace text_fallback
} // namespace
} // namespace tembro::test
