// The clipboard without an X server: its text, or what a test says another program
// copied; and the file lists that copied files arrive as.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <ui/clipboard.hpp>
#include <ui/platform/sdl.hpp>
#include <ui/test/test_app.hpp>

namespace {

namespace fs = std::filesystem;
using namespace ui;

TEST(Clipboard, WithoutAnXServerTheTextOrWhatATestCopiedIsRead) {
  test::TestApp app;
  std::vector<ClipboardContents> seen;
  auto read = [&] {
    Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> {
      seen.push_back(co_await read_clipboard(app.cx()));
    });
    app.run_until_parked();
  };
  read();
  app.cx().write_clipboard_text("Tiếng Việt");
  read();
  // Another program copied a picture and its file: the entries are given as they are,
  // until the app writes text of its own.
  const ClipboardContents copied{{{ClipboardImage{{std::byte{1}, std::byte{2}}, ImageFormat::Png}},
                                  {std::vector<fs::path>{"/covers/a.png"}}}};
  app.platform().set_clipboard_contents(copied);
  read();
  app.cx().write_clipboard_text("mine");
  read();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].entries.empty());
  EXPECT_EQ(seen[1], (ClipboardContents{{{std::string("Tiếng Việt")}}}));
  EXPECT_EQ(seen[2], copied);
  EXPECT_EQ(seen[3], (ClipboardContents{{{std::string("mine")}}}));
}

// A platform whose clipboard is an X selection, and whose own text read counts its calls:
// that read is the one that waits for the selection's owner on the UI thread.
class SelectionPlatform final : public HeadlessPlatform {
 public:
  bool x11_clipboard() const override { return true; }
  std::optional<std::string> read_clipboard_text() override {
    ++text_reads;
    return "read on the UI thread";
  }
  int text_reads = 0;
};

tl::expected<std::thread, std::error_code> no_thread(base::ThreadName,
                                                     base::UniqueFunction<void()>) {
  return tl::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(Clipboard, AReaderThreadThatCannotStartLeavesTheReadToTheBackgroundPool) {
  // No X server to reach: the reader finds nothing, at once.
  base::testing::ScopedEnv display("DISPLAY", nullptr);
  test::TestApp app;
  SelectionPlatform platform;
  std::optional<ClipboardContents> seen;
  Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> {
    seen = co_await detail::read_clipboard(platform, app.cx().background(), &no_thread);
  });
  EXPECT_EQ(platform.text_reads, 0);
  app.run_until_parked(); // the inline pool runs the reader here
  EXPECT_EQ(platform.text_reads, 0);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->entries.empty());
}

TEST(Clipboard, TheSelectionReaderServesWhereverAnXServerIsReachable) {
  struct Case {
    const char* driver;
    const char* display;
    bool reader;
  };
  const Case cases[] = {
      {"x11", ":1", true},         {"x11", nullptr, true},     {"wayland", ":0", true},
      {"wayland", nullptr, false}, {"wayland", "", false},     {"dummy", ":1", false},
      {"offscreen", ":1", false},  {"kmsdrm", nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::x11_selection_reachable(c.driver, c.display), c.reader)
        << c.driver << " " << (c.display ? c.display : "(unset)");
}

TEST(Clipboard, FileListsKeepOnlyLocalFiles) {
  struct Case {
    const char* text;
    bool gnome;
    std::vector<fs::path> files;
  };
  const Case cases[] = {
      {"file:///a.flac\r\nfile:///b%20c.mp3\r\n", false, {"/a.flac", "/b c.mp3"}},
      {"# a comment\nfile:///a.flac\n\nhttps://x/y.mp3\nfile://elsewhere/z\n", false, {"/a.flac"}},
      {"copy\nfile:///a.flac\nfile:///b.flac", true, {"/a.flac", "/b.flac"}},
      {"cut\nfile:///a.flac", true, {"/a.flac"}},
      {"file:///a.flac", true, {}}, // the first line is the action, not a file
      {"", false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detail::files_of_uri_list(c.text, c.gnome), c.files) << c.text;
}

} // namespace
