// ui/test/real_text.hpp: the fixture of the RealText tests, an app that lays text out with
// a real font, DejaVu Sans, registered from memory. GoogleTest wants one fixture per
// suite, and the suite's tests stand in more than one file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>
#include <ui/test/test_app.hpp>

namespace ui::test {

class RealText : public ::testing::Test {
 protected:
  static inline const std::filesystem::path kDejaVuFile =
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  void SetUp() override {
    if (!std::filesystem::exists(kDejaVuFile)) UI_SKIP_OR_FAIL("fonts-dejavu-core is missing");
    std::ifstream in(kDejaVuFile, std::ios::binary);
    std::vector<std::byte> bytes(std::filesystem::file_size(kDejaVuFile));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files_.push_back(std::move(bytes));
    ASSERT_TRUE(app_.cx().text_system().add_fonts({files_.back()}).has_value());
  }

  std::vector<std::vector<std::byte>> files_;
  TestApp app_{TestOptions{.text = TextMode::Real}};
};

} // namespace ui::test
