/*
 * Pins the exact wording of ui::Error. One table pairs errors built by the factory functions with
 * the kind and message they must report, and a second test checks how causes are joined into the
 * full text. A changed word or punctuation mark in a message fails here.
 */
#include <ui/error.hpp>

#include <gtest/gtest.h>

namespace {

TEST(Error, MessagesAreExact) {
  struct Case {
    ui::Error error;
    ui::ErrorKind kind;
    const char* message;
  };
  // Some factories put their argument into the message, as font_rejected does. window_open does
  // not: "no display" is missing from its message and shows up only in full_text(). platform uses
  // its argument as the whole message.
  const Case cases[] = {
      {ui::Error::entity_released(), ui::ErrorKind::EntityReleased, "entity released"},
      {ui::Error::window_not_found(), ui::ErrorKind::WindowNotFound, "window not found"},
      {ui::Error::shutting_down(), ui::ErrorKind::ShuttingDown, "application is shutting down"},
      {ui::Error::invalid_keystroke("ctrl-"), ui::ErrorKind::InvalidKeystroke,
       "Invalid keystroke \"ctrl-\". Expected a sequence of modifiers (`ctrl`, `alt`, `shift`, "
       "`fn`, `cmd`, `super`, or `win`) followed by a key, separated by `-`."},
      {ui::Error::font_rejected("bad.ttf"), ui::ErrorKind::FontRejected,
       "font data rejected: bad.ttf"},
      {ui::Error::asset_not_found("icons/x.svg"), ui::ErrorKind::AssetNotFound,
       "asset not found: icons/x.svg"},
      {ui::Error::image_decode("truncated"), ui::ErrorKind::ImageDecode,
       "cannot decode image: truncated"},
      {ui::Error::path_build("empty"), ui::ErrorKind::PathBuild, "cannot build path: empty"},
      {ui::Error::paint("svg"), ui::ErrorKind::Paint, "cannot paint: svg"},
      {ui::Error::window_open("no display"), ui::ErrorKind::WindowOpen, "cannot open window"},
      {ui::Error::no_file_chooser(), ui::ErrorKind::NoFileChooser, "no file chooser is available"},
      {ui::Error::platform("SDL said no"), ui::ErrorKind::Platform, "SDL said no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(Error, FullTextChainsTheCauses) {
  EXPECT_EQ(ui::Error::window_open("no display").full_text(), "cannot open window: no display");
  // An empty detail adds no cause, so no ": " is left hanging at the end.
  EXPECT_EQ(ui::Error::window_open("").full_text(), "cannot open window");
  // Causes are appended in call order, and message() stays at the outermost text.
  ui::Error error = ui::Error::platform("read failed").with_cause("EIO").with_cause("disk");
  EXPECT_EQ(error.message(), "read failed");
  EXPECT_EQ(error.full_text(), "read failed: EIO: disk");
}

} // namespace
