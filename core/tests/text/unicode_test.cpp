/*
 * Pins the Unicode text helpers on UTF-8 input: lower-casing a whole string, upper-casing its
 * first character, and trimming, splitting and searching by white space. Expected values are
 * compared byte for byte, so they also fix the results for ill-formed bytes, empty text and
 * mappings that change the length.
 */
#include <tembro_core/text/unicode.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tembro_core::text {
namespace {

struct CaseMapping {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

TEST(UnicodeLower, FullMappingWithFinalSigma) {
  // The ill-formed literal is split after \xFF because a hex escape swallows every hex digit that
  // follows, and B is one.
  constexpr CaseMapping kCases[] = {
      {"ascii", "Ctrl+K", "ctrl+k"},
      {"latin with diaeresis", "ÄÖÜ", "äöü"},
      {"sigma ending a word is final", "ΟΔΟΣ", "οδος"},
      {"sigma inside a word is not", "ΣΑΣ ΟΔΟΣ", "σας οδος"},
      // The full mapping of İ adds a combining dot, so the text grows.
      {"length may change", "İ", "i\u0307"},
      {"vietnamese capitals", "ĐƯỜNG", "đường"},
      {"ill-formed byte becomes U+FFFD",
       "A\xFF"
       "B",
       "a\uFFFD"
       "b"},
      {"empty", "", ""},
  };
  for (const CaseMapping& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_lower(c.input), c.expected);
  }
}

TEST(UnicodeUpperFirst, MapsOnlyTheFirstCharacter) {
  constexpr CaseMapping kCases[] = {
      {"ascii", "space", "Space"},
      {"digit after letter", "f5", "F5"},
      {"accented", "é", "É"},
      {"one character becomes two", "ßx", "SSx"},
      {"rest untouched", "aBc", "ABc"},
      {"plus sign unchanged", "+", "+"},
      {"empty", "", ""},
  };
  for (const CaseMapping& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(upper_first(c.input), c.expected);
  }
}

TEST(UnicodeWhiteSpace, TrimAndSplitUseTheWhiteSpaceProperty) {
  // U+00A0 (no-break space) and U+3000 (ideographic space) are White_Space; U+200B
  // (zero width space) is not.
  EXPECT_EQ(trim("\u00A0\t g m \u3000\n"), "g m");
  EXPECT_EQ(trim("\u200Bx\u200B"), "\u200Bx\u200B");
  EXPECT_EQ(trim(" \u3000 "), "");
  // A run of separators counts as one, and runs at either end give no empty piece.
  EXPECT_EQ(split_white_space("  g\u00A0\u00A0m\u3000p "),
            (std::vector<std::string_view>{"g", "m", "p"}));
  EXPECT_TRUE(split_white_space(" \t ").empty());

  WhiteSpaceAt at = find_white_space("/volume\u300040");
  // Offsets count bytes: "/volume" takes 7 and U+3000 takes 3 in UTF-8, so the text after the
  // space starts at 7 + 3 = 10.
  EXPECT_EQ(at.position, 7u);
  EXPECT_EQ(at.length, 3u);
  EXPECT_EQ(find_white_space("/help").position, std::string_view::npos);
}

} // namespace
} // namespace tembro_core::text
