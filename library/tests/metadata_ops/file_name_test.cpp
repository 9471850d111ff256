/*
 * Runs validate_file_name over a table of proposed names, each with the song's current path and
 * the refusal it must meet, or none. Accepted names must come back trimmed and as a single path
 * component. A second test fixes the message text for forbidden characters.
 */
#include <tembro_library/metadata_ops/file_name.hpp>

#include <gtest/gtest.h>

#include <tembro_core/text/unicode.hpp>

namespace {

using namespace tembro_library::metadata_ops;
using Kind = FileNameErrorKind;

struct Case {
  std::string name;
  std::string current;
  std::optional<Kind> error; // none: accepted
};

TEST(FileNameRules, NamesAreCheckedInOrderAndNeverLeaveTheFolder) {
  const std::string three_byte = "\xE2\x82\xAC"; // the euro sign
  // With "x.mp3" added this gives 245 bytes, one more than the 244 accepted in the table's last
  // row.
  std::string long_ok(240, 'a');
  std::string u100;
  // 98 signs of three bytes are 294 bytes, 298 with ".mp3", but only 102 characters: the limit
  // counts bytes.
  for (int i = 0; i < 98; ++i)
    u100 += three_byte;
  // A name that breaks two rules pins the order of the checks: "?/b.mp3" is refused for its path
  // before its question mark. The row with a NUL passes its length, since a plain literal would
  // end there. "Aux.backup.mp3" and "lpt9 .mp3" show that the part before the first dot decides,
  // without its trailing space.
  const Case cases[] = {
      {"   ", "/m/old.mp3", Kind::Empty},
      {"a/b.mp3", "/m/old.mp3", Kind::ContainsPath},
      {"a\\b.mp3", "/m/old.mp3", Kind::ContainsPath},
      {"?/b.mp3", "/m/old.mp3", Kind::ContainsPath},
      {"..", "/m/old", Kind::ContainsPath},
      {"../../etc/passwd", "/m/old", Kind::ContainsPath},
      {".", "/m/old", Kind::ContainsPath},
      {std::string("a\0b.mp3", 7), "/m/old.mp3", Kind::ForbiddenCharacter},
      {"what?.mp3", "/m/old.mp3", Kind::ForbiddenCharacter},
      {"song.mp3.", "/m/old.mp3", Kind::TrailingDot},
      {".flac", "/m/track.flac", Kind::Empty},
      {".FLAC", "/m/track.flac", Kind::Empty},
      {"track.mp3", "/m/track.flac", Kind::ExtensionChanged},
      {"track", "/m/track.flac", Kind::ExtensionChanged},
      {"noext.mp3", "/m/noext", Kind::ExtensionChanged},
      {"con.mp3", "/m/old.mp3", Kind::Reserved},
      {"Aux.backup.mp3", "/m/old.mp3", Kind::Reserved},
      {"nul.mp3", "/m/old.mp3", Kind::Reserved},
      {"lpt9 .mp3", "/m/old.mp3", Kind::Reserved},
      {long_ok + "x.mp3", "/m/old.mp3", Kind::TooLong},
      {u100 + ".mp3", "/m/old.mp3", Kind::TooLong},
      {"  New Song.mp3  ", "/m/old.mp3", std::nullopt},
      {"Track.Flac", "/m/track.flac", std::nullopt},
      {"other", "/m/noext", std::nullopt},
      {"com10.mp3", "/m/old.mp3", std::nullopt},
      {"console.mp3", "/m/old.mp3", std::nullopt},
      {"COM0.mp3", "/m/old.mp3", std::nullopt},
      {std::string(240, 'a') + ".mp3", "/m/old.mp3", std::nullopt}, // exactly 244 bytes
  };
  for (const Case& c : cases) {
    auto result = validate_file_name(c.name, c.current);
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name << " was accepted";
      EXPECT_EQ(result.error().kind(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
      EXPECT_EQ(*result, std::string(tembro_core::text::trim(c.name)));
      // filename() drops everything up to the last separator, so equality shows that no folder
      // part is left.
      EXPECT_EQ(std::filesystem::path(*result).filename().string(), *result);
    }
  }
}

TEST(FileNameRules, ForbiddenCharacterIsShownAsACharacterLiteral) {
  auto text = [](std::string name) {
    // error() is read without a check, so text() may only be given names that are refused.
    return validate_file_name(name, "/m/old.mp3").error().message();
  };
  EXPECT_EQ(text("what?.mp3"), "file name contains the forbidden character '?'");
  EXPECT_EQ(text("a|b:c.mp3"), "file name contains the forbidden character '|'");
  EXPECT_EQ(text("a\tb.mp3"), "file name contains the forbidden character '\\t'");
  // The literal is split because \x01 would otherwise take the b as one more hex digit.
  EXPECT_EQ(text("a\x01"
                 "b.mp3"),
            "file name contains the forbidden character '\\u{1}'");
  // C2 85 is the UTF-8 form of U+0085; the message gives the code point, not the bytes.
  EXPECT_EQ(text("a\xC2\x85"
                 "b.mp3"),
            "file name contains the forbidden character '\\u{85}'");
}

} // namespace
