// The main window as a person first sees it, in the light and the dark theme at two
// window sizes: each run writes its shot beside the test program (shell_<theme>_<size>.png)
// for a look, and the test checks the picture's size and that the theme reached it.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;

struct Screen {
  const char* theme;
  int width, height;
};

class ScreensTest : public testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  }
};

TEST_P(ScreensTest, TheWindowDrawsTheShellInTheTheme) {
  const Screen s = GetParam();
  ProgramHome home;
  home.write_settings(std::string("{\"theme\": \"") + s.theme + "\", \"window\": {\"x\": 0, " +
                      "\"y\": 0, \"width\": " + std::to_string(s.width) +
                      ", \"height\": " + std::to_string(s.height) + ", \"maximized\": false}}");
  auto run = ProgramRun::start(home, {"--keys", "wait@500 shot@screen"});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("KEYS DONE")) << run->error_text();
  const fs::path shot = home.shots() / "screen.png";
  const std::string name = std::string("shell_") + s.theme + "_" + std::to_string(s.width) + "x" +
                           std::to_string(s.height) + ".png";
  std::error_code ignored;
  fs::copy_file(shot, fs::current_path() / name, fs::copy_options::overwrite_existing, ignored);

  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load(shot.c_str(), &w, &h, &channels, 3);
  ASSERT_NE(pixels, nullptr) << "no shot at " << shot;
  EXPECT_EQ(w, s.width);
  EXPECT_EQ(h, s.height);
  // The middle of the content area: the page background.
  const unsigned char* p = pixels + (static_cast<std::size_t>(h / 2) * w + w / 2 + 60) * 3;
  const int luminance = (p[0] + p[1] + p[2]) / 3;
  if (std::string(s.theme) == "light")
    EXPECT_GT(luminance, 180);
  else
    EXPECT_LT(luminance, 80);
  stbi_image_free(pixels);
}

INSTANTIATE_TEST_SUITE_P(Themes, ScreensTest,
                         testing::Values(Screen{"light", 800, 600}, Screen{"dark", 800, 600},
                                         Screen{"light", 1280, 800}, Screen{"dark", 1280, 800}),
                         [](const testing::TestParamInfo<Screen>& info) {
                           return std::string(info.param.theme) + "_" +
                                  std::to_string(info.param.width);
                         });

} // namespace
} // namespace tembro::test
