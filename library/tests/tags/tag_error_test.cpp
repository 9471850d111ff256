/*
 * Pins the exact texts of the tag errors. Named factories build each error from a path, a format
 * or a reason, and the tests compare the kind, message, detail, path and debug text that come out.
 * The texts are compared whole, so a change of wording or punctuation in the library has to be
 * repeated here.
 */
#include <tembro_library/tags/tag_error.hpp>

#include <gtest/gtest.h>

namespace {

using namespace tembro_library::tags;

TEST(TagError, DisplayTextsOfEveryKind) {
  const std::filesystem::path song = "/music/a.mp3";
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  struct TextCase {
    TagError error;
    TagErrorKind kind;
    std::string text;
  };
  // The expected kind stands beside the text because the two do not map one to one: too_long
  // reports kind Write, just as write does, and only the message tells them apart. Limits are
  // printed with thousands separators, so 65'536 appears as 65,536.
  const TextCase cases[] = {
      {TagError::not_found(song), TagErrorKind::NotFound, "file not found: /music/a.mp3"},
      {TagError::read_only(song), TagErrorKind::ReadOnly, "file is read-only: /music/a.mp3"},
      {TagError::unsupported_format(song), TagErrorKind::UnsupportedFormat,
       "unrecognized audio format: /music/a.mp3"},
      {TagError::unsupported_cover(), TagErrorKind::UnsupportedCover,
       "cover is not a JPEG, PNG, WebP, GIF or BMP image"},
      {TagError::cover_too_large(), TagErrorKind::CoverTooLarge, "cover is larger than the limit"},
      {TagError::read(song, FormatKind::Flac), TagErrorKind::Read,
       "cannot read /music/a.mp3: failed to parse Flac file"},
      {TagError::read(song, std::nullopt), TagErrorKind::Read,
       "cannot read /music/a.mp3: failed to parse file"},
      {TagError::write(song, "disk full"), TagErrorKind::Write,
       "cannot write tags to /music/a.mp3: disk full"},
      {TagError::too_long(song, "title", 65'536), TagErrorKind::Write,
       "cannot write tags to /music/a.mp3: title is longer than 65,536 characters"},
      {TagError::too_long(song, "lyrics", 1'048'576), TagErrorKind::Write,
       "cannot write tags to /music/a.mp3: lyrics is longer than 1,048,576 characters"},
      {TagError::verify("/music/a.mp3.tembro-tmp", "title"), TagErrorKind::Verify,
       "read-back after writing found a wrong title: /music/a.mp3.tembro-tmp"},
      {TagError::replace(song, denied), TagErrorKind::Replace,
       "cannot replace /music/a.mp3, another app may have it open: Permission denied"},
      {TagError::panicked(song), TagErrorKind::Panicked, "tag library panicked on: /music/a.mp3"},
      {TagError::io(song, denied), TagErrorKind::Io,
       "i/o error on /music/a.mp3: Permission denied"},
  };
  // The trace carries the expected text, so a failing kind check also shows which case it belongs
  // to.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(TagError, ReadMessagesNameEachFormat) {
  const std::pair<FormatKind, const char*> formats[] = {
      {FormatKind::Aac, "Aac"},     {FormatKind::Aiff, "Aiff"}, {FormatKind::Ape, "Ape"},
      {FormatKind::Flac, "Flac"},   {FormatKind::Mpeg, "Mpeg"}, {FormatKind::Mp4, "Mp4"},
      {FormatKind::Mpc, "Mpc"},     {FormatKind::Opus, "Opus"}, {FormatKind::Vorbis, "Vorbis"},
      {FormatKind::Speex, "Speex"}, {FormatKind::Wav, "Wav"},   {FormatKind::WavPack, "WavPack"},
  };
  // detail() holds the reason without the path, so the "x" passed to read must not show up in it.
  for (const auto& [format, name] : formats)
    EXPECT_EQ(TagError::read("x", format).detail(),
              std::string("failed to parse ") + name + " file");
}

TEST(TagError, DebugFormListsFieldsInOrderAndErrorsOwnTheirPath) {
  // Declared outside the block so that the error outlives the path it was built from. If it kept
  // only a reference to that path, the checks below would read a destroyed object.
  std::optional<TagError> error;
  {
    std::filesystem::path temporary = "/m/a.flac";
    error = TagError::read(temporary, FormatKind::Flac);
  }
  EXPECT_EQ(error->debug_text(),
            "Read { path: \"/m/a.flac\", message: \"failed to parse Flac file\" }");
  EXPECT_EQ(error->path(), "/m/a.flac");
  // The debug form follows the data an error carries: named fields for path and message, one bare
  // value for a path alone, and just the kind's name for none.
  EXPECT_EQ(TagError::not_found("/a").debug_text(), "NotFound(\"/a\")");
  EXPECT_EQ(TagError::cover_too_large().debug_text(), "CoverTooLarge");
  // Cover errors are built without a file, so their path is empty.
  EXPECT_TRUE(TagError::unsupported_cover().path().empty());
}

} // namespace
