// The clipboard of another X client, read through read_clipboard: a picture large
// enough to come in pieces (INCR), a list of files, and text.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/app.hpp>
#include <ui/clipboard.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/test/png.hpp>

#include "desktop_env.hpp"

namespace ui {
namespace {

namespace fs = std::filesystem;
using desktop_test::DesktopTest;

class ClipboardTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    dir_ = fs::temp_directory_path() / ("ui-clipboard-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    DesktopTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // xclip owns the clipboard with `bytes` as `target` until another client takes it.
  void offer(const std::string& target, const std::vector<std::byte>& bytes) {
    const fs::path file = dir_ / "offered";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // It stays behind to serve the selection: it must not hold a pipe of ours open.
    const std::string command = "xclip -selection clipboard -t '" + target + "' -i '" +
                                file.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static std::vector<std::byte> bytes_of(std::string_view text) {
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    return std::vector<std::byte>(data, data + text.size());
  }

  // Reads until the first entry is what `wanted` looks for: xclip takes the selection
  // after it went to the background, and the last owner serves until then.
  template <class Wanted> detail::X11ClipboardRead read_until(Wanted wanted) {
    detail::X11ClipboardRead read;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      read = detail::read_x11_clipboard(std::nullopt, std::chrono::seconds(10));
    } while ((read.contents.entries.empty() || !wanted(read.contents.entries[0])) &&
             std::chrono::steady_clock::now() < limit);
    return read;
  }

  fs::path dir_;
};

// Noise does not compress: the PNG stays as large as its pixels.
std::vector<std::byte> noisy_png(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t state = 12345;
  for (std::uint8_t& p : pixels) {
    state = state * 1664525u + 1013904223u;
    p = static_cast<std::uint8_t>(state >> 24);
  }
  return test::encode_png(width, height, 3, pixels);
}

TEST_F(ClipboardTest, APictureLargerThanOneRequestComesInPiecesWithItsFormat) {
  const std::vector<std::byte> png = noisy_png(1400, 1000); // about 4 MiB
  offer("image/png", png);
  detail::X11ClipboardRead read = read_until([](const ClipboardEntry& entry) {
    return std::holds_alternative<ClipboardImage>(entry.value);
  });
  ASSERT_EQ(read.contents.entries.size(), 1u);
  const auto* image = std::get_if<ClipboardImage>(&read.contents.entries[0].value);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->format, ImageFormat::Png);
  EXPECT_TRUE(image->bytes == png) << image->bytes.size() << " bytes of " << png.size();
  EXPECT_TRUE(read.incremental);

  // The same through the application, as a paste asks for it.
  Application application(std::move(platform_));
  std::optional<ClipboardContents> pasted, own;
  application.run([&](App& app) {
    app.spawn([&](AsyncApp cx) -> Task<void> {
         Task<ClipboardContents> reading = cx.update([](App& a) { return read_clipboard(a); }).value();
         pasted = co_await std::move(reading);
         // Text the app copied itself is read back through the X server too: the loop
         // answers for it while the reader waits.
         (void)cx.update([](App& a) { a.write_clipboard_text("copied here"); }); // xclip ends
         Task<ClipboardContents> again = cx.update([](App& a) { return read_clipboard(a); }).value();
         own = co_await std::move(again);
         (void)cx.update([](App& a) { a.quit(); });
       })
        .detach();
  });
  ASSERT_TRUE(pasted.has_value());
  ASSERT_FALSE(pasted->entries.empty());
  EXPECT_EQ(pasted->entries[0], (ClipboardEntry{ClipboardImage{png, ImageFormat::Png}}));
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->entries, std::vector<ClipboardEntry>{{std::string("copied here")}});
}

TEST_F(ClipboardTest, CopiedFilesAndTextAreRead) {
  struct Case {
    std::string target;
    std::string offered;
    ClipboardEntry expected;
  };
  const Case cases[] = {
      {"text/uri-list", "# copied\r\nfile:///music/a%20b.flac\r\nhttp://x/y\r\nfile:///music/c.mp3\r\n",
       {std::vector<fs::path>{"/music/a b.flac", "/music/c.mp3"}}},
      {"x-special/gnome-copied-files", "copy\nfile:///music/Vi%E1%BB%87t.flac",
       {std::vector<fs::path>{"/music/Việt.flac"}}},
      {"UTF8_STRING", "Tiếng Việt ♪", {std::string("Tiếng Việt ♪")}},
  };
  for (const Case& c : cases) {
    offer(c.target, bytes_of(c.offered));
    detail::X11ClipboardRead read =
        read_until([&](const ClipboardEntry& entry) { return entry == c.expected; });
    ASSERT_FALSE(read.contents.entries.empty()) << c.target;
    EXPECT_EQ(read.contents.entries[0], c.expected) << c.target;
    EXPECT_FALSE(read.incremental);
  }
  platform_->write_clipboard_text("done"); // takes the selection back; xclip ends
}

} // namespace
} // namespace ui
