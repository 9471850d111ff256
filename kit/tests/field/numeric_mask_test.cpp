/*
 * Checks the text rules behind numeric entry with tables of cases, without a window or an app. A
 * mask, built from a range or filled in by hand, decides which characters stay, how digits are
 * grouped and how text reads as a double. filter_edit combines these steps: it splices an
 * insertion into the text, normalizes the result and works out the caret. The tables share two
 * constant masks. The only outside state touched is the process-wide numeric locale, which the
 * parse test changes and puts back.
 */
#include <kelvane/field/numeric_mask.hpp>

#include <clocale>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kelvane::field::numeric_mask {
namespace {

using number::EditResult;
using number::filter_edit;

// Works out to four integer digits, no sign and no decimal separator.
const NumericMask kSeekStep = NumericMask::for_range(1, 3600, 0);
// Works out to two integer digits, a sign allowed, and a point with up to two decimals.
const NumericMask kSigned = NumericMask::for_range(-10, 10, 2);

TEST(NumericMask, ForRange) {
  struct Case {
    std::optional<double> min, max;
    std::size_t precision;
    std::optional<std::size_t> integer_digits;
    bool negative;
    std::optional<char32_t> separator;
  };
  // The digit limit needs both bounds: 1 to 3600 gives four and -0.5 to 99.9 gives two, but with
  // either bound missing there is no limit. A sign is allowed when the minimum is negative or
  // missing, and the separator exists only when the precision is above 0.
  const Case cases[] = {
      {1, 3600, 0, 4, false, std::nullopt},
      {1, 100, 0, 3, false, std::nullopt},
      {-10, 10, 2, 2, true, U'.'},
      {std::nullopt, 5, 0, std::nullopt, true, std::nullopt},
      {0, std::nullopt, 1, std::nullopt, false, U'.'},
      {std::nullopt, std::nullopt, 0, std::nullopt, true, std::nullopt},
      {-0.5, 99.9, 1, 2, true, U'.'},
  };
  for (const Case& c : cases) {
    const NumericMask m = NumericMask::for_range(c.min, c.max, c.precision);
    SCOPED_TRACE(testing::Message() << c.min.value_or(-1) << ".." << c.max.value_or(-1));
    EXPECT_EQ(m.max_integer_digits, c.integer_digits);
    EXPECT_EQ(m.allow_negative, c.negative);
    EXPECT_EQ(m.decimal_separator, c.separator);
    EXPECT_EQ(m.max_fraction_digits, c.precision);
    EXPECT_EQ(m.group_separator, std::nullopt);
  }
}

TEST(NumericMask, NormalizeAndIsNormalized) {
  struct Case {
    const NumericMask* mask;
    std::string text, normal;
  };
  // Characters that do not fit are dropped and the rest move together: "1.2.3" loses its second
  // point and becomes "1.23", and "12.5" becomes "125" when the mask has no decimals. Unfinished
  // entries such as "12." and "-" survive, or they could not be typed at all. The literal with
  // \xFF is split in two because a hex escape would otherwise take in the digit 2 after it.
  const Case cases[] = {
      {&kSeekStep, "12a3", "123"},
      {&kSeekStep, "-5", "5"},
      {&kSeekStep, "12345", "1234"},
      {&kSeekStep, "12.5", "125"},
      {&kSeekStep, "0000", "0000"},
      {&kSigned, "-1.234", "-1.23"},
      {&kSigned, "1.2.3", "1.23"},
      {&kSigned, "3-", "3"},
      {&kSigned, "123", "12"},
      {&kSigned, "  -3", "-3"},
      {&kSigned, "\u00A0\u3000-3", "-3"}, // Unicode spaces before the sign
      {&kSigned, "12.", "12."},
      {&kSigned, "-", "-"},
      {&kSigned, "\u0661\u0662", ""}, // only ASCII digits count
      {&kSigned, "1\xFF" "2\xE2\x82", "12"}, // malformed bytes are dropped, never read past
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumericMask::normalize(c.text, *c.mask), c.normal);
    // For masks without grouping, text counts as normalized exactly when normalize leaves it
    // unchanged.
    EXPECT_EQ(NumericMask::is_normalized(c.text, *c.mask), c.text == c.normal);
  }
  EXPECT_FALSE(NumericMask::is_normalized(" 1", kSigned));
  EXPECT_TRUE(NumericMask::is_normalized("-", kSigned));
  EXPECT_FALSE(NumericMask::is_normalized("-", kSeekStep));
}

// Digits are grouped in threes from the right of the integer part; the sign and the decimals stay
// out of the count.
TEST(NumericMask, GroupDigits) {
  NumericMask grouped;
  grouped.group_separator = U',';
  grouped.decimal_separator = U'.';
  grouped.max_fraction_digits = 2;
  EXPECT_EQ(NumericMask::group_digits("1234567.89", grouped), "1,234,567.89");
  EXPECT_EQ(NumericMask::group_digits("-1234", grouped), "-1,234");
  EXPECT_EQ(NumericMask::group_digits("123", grouped), "123");
  EXPECT_EQ(NumericMask::normalize("1,234.5", grouped), "1234.5");
  // With a group separator the two functions differ: normalize returns the plain digits, while
  // is_normalized expects the separators to be in place.
  EXPECT_TRUE(NumericMask::is_normalized("1,234.5", grouped));
  EXPECT_FALSE(NumericMask::is_normalized("1234.5", grouped));
  // A grouping separator equal to the decimal one groups nothing.
  grouped.group_separator = U'.';
  EXPECT_EQ(NumericMask::group_digits("1234.5", grouped), "1234.5");
  // A decimal comma reads as a point.
  NumericMask comma;
  comma.decimal_separator = U',';
  comma.max_fraction_digits = 3;
  EXPECT_EQ(NumericMask::to_canonical("-2,5", comma), "-2.5");
  EXPECT_EQ(NumericMask::parse("-2,5", comma), -2.5);
}

TEST(NumericMask, ParseIsLocaleFreeAndRefusesWhatIsNoNumber) {
  // A locale whose decimal separator is a comma must not change how "2.5" reads.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because the next setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string saved = previous ? previous : "C";
  // If the system lacks this locale the call fails and changes nothing, and the cases run in the
  // current one.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  struct Case {
    const NumericMask* mask;
    std::string text;
    std::optional<double> value;
  };
  const NumericMask unbounded = NumericMask::for_range(std::nullopt, std::nullopt, 0);
  const NumericMask fraction = NumericMask::for_range(std::nullopt, std::nullopt, 3);
  // 400 nines are far above the largest double, about 1.8e308. The table also holds that largest
  // value written out, 17 digits and 292 zeros, which must still parse.
  const std::string huge(400, '9');
  const Case cases[] = {
      {&kSeekStep, "0000", 0.0},
      {&kSeekStep, "", std::nullopt},
      {&kSigned, "-", std::nullopt},
      {&kSigned, ".5", 0.5},
      {&kSigned, "12.", 12.0},
      {&kSigned, "-.", std::nullopt},
      {&kSigned, ".", std::nullopt},
      {&kSigned, "2.5", 2.5},
      {&kSigned, "-9.99", -9.99},
      {&unbounded, "abc", std::nullopt},
      {&unbounded, "0012", 12.0},
      // Too many digits for a double: no value rather than infinity, either sign.
      {&unbounded, huge, std::nullopt},
      {&unbounded, "-" + huge, std::nullopt},
      {&unbounded, "17976931348623157" + std::string(292, '0'), 1.7976931348623157e308},
      {&fraction, "0.001", 0.001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(NumericMask::parse(c.text, *c.mask), c.value);
  }
  // Digits far below the smallest double read as zero, not as a failure.
  NumericMask tiny = NumericMask::for_range(std::nullopt, std::nullopt, 400);
  // The mask allows 400 decimals so that the final 1, in the 400th place, is not cut off before
  // parsing. The smallest positive double is about 4.9e-324, so 1e-400 rounds to zero.
  EXPECT_EQ(NumericMask::parse("0." + std::string(399, '0') + "1", tiny), 0.0);
  // The locale belongs to the whole process, so it is put back for later tests. The checks above
  // are EXPECTs, which do not return early, so a failed one still reaches this line.
  if (german) std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(FilterEdit, PasteSplicesNormalizesAndPlacesTheCaret) {
  struct Case {
    const NumericMask* mask;
    std::string text;
    std::size_t start, end;
    std::string inserted;
    std::optional<EditResult> result;
  };
  const NumericMask two_digits = NumericMask::for_range(0, 99, 0);
  // In the first case "a5" goes between 1 and 2, giving "1a52". Dropping the letter leaves 152,
  // the two-digit limit cuts that to "15", and the caret lands at 2, behind the inserted 5.
  const Case cases[] = {
      {&two_digits, "12", 1, 1, "a5", EditResult{"15", 2}},
      {&kSeekStep, "", 0, 0, "12345", EditResult{"1234", 4}},
      {&kSeekStep, "12", 0, 2, "12", std::nullopt},       // nothing changes
      {&kSeekStep, "12", 1, 1, "abc", std::nullopt},      // letters only
      {&kSeekStep, "12", 0, 0, "xyz", std::nullopt},
      {&kSigned, "1.5", 0, 0, "-", EditResult{"-1.5", 1}},
      {&kSigned, "1", 1, 1, ".25", EditResult{"1.25", 4}},
      {&kSigned, "5", 99, 120, "3", EditResult{"53", 2}}, // a range past the end is clamped
      {&kSeekStep, "7", 0, 0, "\xF0\x9F", EditResult{"7", 0}}, // a cut-short paste adds nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " <- " + c.inserted);
    const std::optional<EditResult> got = filter_edit(c.text, c.start, c.end, c.inserted, *c.mask);
    // An edit that leaves the text as it was is reported as no edit. The cut-short paste into "7"
    // therefore expects nullopt, although its row spells out a result.
    if (c.result && c.result->text == c.text) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      EXPECT_EQ(got, c.result);
    }
  }
  // A range that cuts a multi-byte character.
  EXPECT_EQ(filter_edit("1\u00E92", 2, 2, "3", kSeekStep), std::nullopt);
  // The caret after the k-th significant character, before a grouping separator.
  NumericMask grouped;
  grouped.group_separator = U',';
  // Four significant characters stand before the caret, and the added separator makes that offset
  // 5.
  const std::optional<EditResult> g = filter_edit("123", 3, 3, "4", grouped);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->text, "1,234");
  EXPECT_EQ(g->caret, 5u);
  const std::optional<EditResult> front = filter_edit("234", 0, 0, "1", grouped);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->text, "1,234");
  EXPECT_EQ(front->caret, 1u); // the separator stays right of the caret
}

} // namespace
} // namespace kelvane::field::numeric_mask
