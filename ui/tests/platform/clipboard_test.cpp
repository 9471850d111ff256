// The clipboard without an X server: its text, or what a test says another program
// copied; and the file lists that copied files arrive as.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/clipboard.hpp>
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
