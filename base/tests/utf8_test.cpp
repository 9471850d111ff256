#include <base/utf8.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace utf8 = base::utf8;
using namespace std::string_view_literals;

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

std::string repeat_fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += kFffd;
  return out;
}

// The byte strings of the table below, held in strings so that embedded NULs survive.
struct Case {
  const char* what;
  std::string input;
  std::string repaired;  // to_valid's result
  std::string each_byte; // with Repair::EachByte
};

TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalPart) {
  // Each ill-formed sequence is replaced by U+FFFD covering its longest valid prefix;
  // every byte that cannot start or continue a character is one U+FFFD. Repairing each
  // byte gives one U+FFFD for every byte of a cut-off sequence instead.
  const std::vector<Case> cases = {
      {"ascii and NUL", std::string("a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
      {"lone continuation", "a\x80z", "a" + repeat_fffd(1) + "z", "a" + repeat_fffd(1) + "z"},
      {"overlong two-byte lead", "\xC0\xAF", repeat_fffd(2), repeat_fffd(2)},
      {"overlong three-byte form", "\xE0\x80\xAF", repeat_fffd(3), repeat_fffd(3)},
      {"surrogate", "\xED\xA0\x80", repeat_fffd(3), repeat_fffd(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", repeat_fffd(4), repeat_fffd(4)},
      {"lead that cannot start", "\xFF", repeat_fffd(1), repeat_fffd(1)},
      {"truncated at the end", "ab\xE2\x82", "ab" + repeat_fffd(1), "ab" + repeat_fffd(2)},
      {"truncated before ascii", "\xF0\x9F\x8Ez", repeat_fffd(1) + "z", repeat_fffd(3) + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utf8::to_valid(c.input), c.repaired);
    EXPECT_EQ(utf8::to_valid(c.input, utf8::Repair::EachByte), c.each_byte);
    EXPECT_EQ(utf8::is_valid(c.input), c.input == c.repaired);
  }
}

TEST(Utf8, DecodesOneCharacterAndNeverReadsPastTheEnd) {
  // The texts are cut out of a longer buffer whose next bytes would complete them: a
  // read past the view's end would see them.
  const std::string buffer = "\xE2\x82\xAC\xF0\x9F\x8E\xB5";
  const std::string_view euro_cut = std::string_view(buffer).substr(0, 2);
  utf8::Decoded d = utf8::decode_at(euro_cut, 0);
  EXPECT_FALSE(d.valid);
  EXPECT_EQ(d.code_point, utf8::kReplacement);
  EXPECT_EQ(d.length, 2U);

  const std::string_view note_cut = std::string_view(buffer).substr(3, 3);
  d = utf8::decode_at(note_cut, 0);
  EXPECT_FALSE(d.valid);
  EXPECT_EQ(d.length, 3U);
  EXPECT_EQ(utf8::to_valid(note_cut), kFffd);

  d = utf8::decode_at(buffer, 3);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.code_point, U'\U0001F3B5');
  EXPECT_EQ(d.length, 4U);
}

TEST(Utf8, FirstCharsCountsCharactersNotBytes) {
  EXPECT_EQ(utf8::first_chars("2019-05-01", 4), "2019");
  EXPECT_EQ(utf8::first_chars("\xC3\xA9t\xC3\xA9s", 3), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(utf8::first_chars("ab", 4), "ab");
  // An ill-formed sequence is one character, kept as it stands.
  EXPECT_EQ(utf8::first_chars("\xE2\x82" "abc", 2), "\xE2\x82" "a");
  EXPECT_EQ(utf8::first_chars("", 4), "");
}

TEST(Utf8, TrimsWhiteSpaceAndKeepsIllFormedEnds) {
  EXPECT_EQ(utf8::trim_white_space(" \t\xC2\xA0title\xE3\x80\x80\n"), "title");
  EXPECT_EQ(utf8::trim_white_space("a b"), "a b");
  EXPECT_EQ(utf8::trim_white_space(" \xE2\x80\x83 "), "");
  EXPECT_EQ(utf8::trim_white_space(" \xC2 "), "\xC2");
  EXPECT_TRUE(utf8::is_white_space(U'\u2009'));
  EXPECT_FALSE(utf8::is_white_space(U'\u200B')); // zero width space is not White_Space
  EXPECT_FALSE(utf8::is_white_space(utf8::kReplacement));
}

// Every length of UTF-8 form, and the values that have none.
TEST(Utf8, EncodesEachCharacterAndReplacesWhatIsNotOne) {
  struct Row {
    char32_t c;
    std::string_view bytes;
  };
  const Row rows[] = {
      {U'a', "a"},
      {U'\u00E9', "\xC3\xA9"},
      {U'\u20AC', "\xE2\x82\xAC"},
      {U'\U0001F3B5', "\xF0\x9F\x8E\xB5"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, kFffd},   // a surrogate
      {0x110000, kFffd}, // beyond Unicode
  };
  for (const Row& row : rows) {
    EXPECT_EQ(utf8::encode(row.c), row.bytes) << static_cast<std::uint32_t>(row.c);
    if (row.bytes != kFffd) {
      const utf8::Decoded back = utf8::decode_at(row.bytes, 0);
      EXPECT_TRUE(back.valid);
      EXPECT_EQ(back.code_point, row.c);
      EXPECT_EQ(back.length, row.bytes.size());
    }
  }
  std::string out = "x";
  utf8::append(out, U'\u1EC7');
  EXPECT_EQ(out, "x\xE1\xBB\x87");
}

TEST(Utf8, BoundariesFallBetweenCharacters) {
  const std::string_view text = "a\xC3\xA9\xF0\x9F\x8E\xB5";
  std::vector<std::size_t> boundaries;
  for (std::size_t at = 0; at <= text.size(); ++at)
    if (utf8::is_boundary(text, at)) boundaries.push_back(at);
  EXPECT_EQ(boundaries, (std::vector<std::size_t>{0, 1, 3, 7}));
  EXPECT_EQ(utf8::previous_boundary(text, 7), 3u);
  EXPECT_EQ(utf8::previous_boundary(text, 3), 1u);
  EXPECT_EQ(utf8::previous_boundary(text, 7, 5), 5u); // never below the floor
  EXPECT_EQ(utf8::previous_boundary("\x80\x80", 2), 0u);
}

} // namespace
