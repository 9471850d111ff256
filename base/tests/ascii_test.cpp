#include <base/ascii.hpp>

#include <string_view>

#include <gtest/gtest.h>

namespace {

namespace ascii = base::ascii;

TEST(Ascii, CaseFoldsOnlyTheAsciiLetters) {
  struct Row {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Row rows[] = {
      {"timeline", "TimeLine", true},
      {"ID3 ", "id3 ", true},
      {"", "", true},
      {"@[`{", "@[`{", true},          // the neighbours of A-Z and a-z are not letters
      {"@", "`", false},               // 0x40 and 0x60 differ by the case bit alone
      {"[", "{", false},               // so do 0x5B and 0x7B
      {"\xC3\x89", "\xC3\xA9", false}, // É and é: not ASCII
      {"abc", "abcd", false},
      {"trace", "TRACE ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + std::string(row.b));
    EXPECT_EQ(ascii::iequals(row.a, row.b), row.equal);
    EXPECT_EQ(ascii::iequals(row.b, row.a), row.equal);
  }
  EXPECT_EQ(ascii::lower("MP3.Flac-\xC3\x89Z@["), "mp3.flac-\xC3\x89z@[");
  EXPECT_EQ(ascii::lower('Q'), 'q');
  EXPECT_EQ(ascii::lower('5'), '5');
}

TEST(Ascii, TrimsTheGivenWhiteSpaceAtBothEnds) {
  struct Row {
    std::string_view text;
    std::string_view white_space;
    std::string_view trimmed;
  };
  const Row rows[] = {
      {" \t\n\r\f\vab c\v\f\r\n\t ", ascii::kWhiteSpace, "ab c"},
      {"  ", ascii::kWhiteSpace, ""},
      {"", ascii::kWhiteSpace, ""},
      {"x", ascii::kWhiteSpace, "x"},
      // No-break space and NUL are not ASCII white space.
      {"\xC2\xA0x\xC2\xA0", ascii::kWhiteSpace, "\xC2\xA0x\xC2\xA0"},
      {std::string_view("\0x\0", 3), ascii::kWhiteSpace, std::string_view("\0x\0", 3)},
      // A narrower set keeps what it does not name.
      {"\f #fff \v", " \t\n\r", "\f #fff \v"},
      {"\t#fff\r\n", " \t\n\r", "#fff"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ascii::trim(row.text, row.white_space), row.trimmed);
  }
  EXPECT_TRUE(ascii::is_white_space('\v'));
  EXPECT_FALSE(ascii::is_white_space('\0'));
  EXPECT_FALSE(ascii::is_white_space('\f', " \t\n\r"));
}

} // namespace
