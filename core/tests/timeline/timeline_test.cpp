/*
 * Checks the path from timeline text to drawn rows. Text lines with a time and a name become
 * sections sorted by start, each ending where the next begins and the last at the song's duration;
 * the layout then turns sections into rows whose heights share out the available space by time.
 * Separate tables cover reading a single time and printing one. Two helpers compare whole lists,
 * and a third builds sections directly, so the layout tests do not depend on the parser.
 */
#include <tembro_core/timeline/timeline.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tembro_core::timeline {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Expected {
  std::string_view name;
  double start;
  double end;
};

// Times are compared exactly, which works because the expected values are whole seconds that a
// double holds without rounding.
void expect_sections(const std::vector<Section>& got, std::initializer_list<Expected> want) {
  // Stops this helper on a size mismatch, since the loop below indexes got by the position in
  // want. The calling test carries on.
  ASSERT_EQ(got.size(), want.size());
  std::size_t i = 0;
  for (const Expected& w : want) {
    EXPECT_EQ(got[i].name, w.name) << i;
    EXPECT_EQ(got[i].start, w.start) << i;
    EXPECT_EQ(got[i].end, w.end) << i;
    ++i;
  }
}

TEST(TimelineParse, SortsAndEndsEachSectionAtTheNext) {
  expect_sections(parse("1:30 Chorus\n0:00 Intro\njust some words\n2:00 Outro", 180),
                  {{"Intro", 0, 90}, {"Chorus", 90, 120}, {"Outro", 120, 180}});
}

TEST(TimelineParse, LineRules) {
  struct Case {
    const char* name;
    std::string_view text;
    std::initializer_list<Expected> sections;
  };
  // Every row is parsed with a duration of 100. A last section starting later than that ends at
  // its own start, as with 01:02:03 = 3600 + 120 + 3 = 3723. In the row without upper limits,
  // 0:0:90 is 90 and 1:75 is 60 + 75 = 135, so Y sorts before X and ends at 135.
  const Case cases[] = {
      {"byte-order marks at the start are skipped",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "0:10 A",
       {{"A", 10, 100}}},
      {"time without a name", "1:30\n1:30   \n", {}},
      {"tab separates", "1:30\tChorus", {{"Chorus", 90, 100}}},
      {"inner spaces of the name kept", "1:30   Big   Chorus  ", {{"Big   Chorus", 90, 100}}},
      {"line ends with CRLF and surrounding white space",
       "  0:05 A\r\n\u3000 0:07\u00A0B \r\n",
       {{"A", 5, 7}, {"B", 7, 100}}},
      {"hours, minutes and seconds", "01:02:03 X", {{"X", 3723, 3723}}},
      {"groups have no upper limit", "1:75 X\n0:0:90 Y", {{"Y", 90, 135}, {"X", 135, 135}}},
      {"malformed times ignored", "1:2:3:4 X\n-5 X\n+5 X\n1.5 X\n:30 X\n1::30 X\n1: X\n", {}},
      {"equal starts keep the text order",
       "1:00 First\n1:00 Second",
       {{"First", 60, 60}, {"Second", 60, 100}}},
      {"start after the song has length zero", "3:00 Late", {{"Late", 180, 180}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_sections(parse(c.text, 100), c.sections);
  }
}

// The duration matters just for the last section: A still ends at 20, where B starts, while B
// collapses to 20..20. Zero is treated like the others because it lies before B's start.
TEST(TimelineParse, UnusableDurationEndsTheLastSectionAtItsStart) {
  for (double duration : {-5.0, kNaN, std::numeric_limits<double>::infinity(), 0.0}) {
    SCOPED_TRACE(duration);
    expect_sections(parse("0:10 A\n0:20 B", duration), {{"A", 10, 20}, {"B", 20, 20}});
  }
}

TEST(TimelineParseTime, Cases) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> expected;
  };
  // Each colon multiplies the total by 60 and adds the next group, with overflow refused at both
  // steps. 307445734561825860 * 60 + 15 is exactly the 64-bit maximum, so :16 overflows in the
  // addition and ...861:0 already in the multiplication. Nothing is trimmed here, hence " 1"
  // fails.
  const Case cases[] = {
      {"0", 0},
      {"90", 90},
      {"1:75", 135},
      {"01:02:03", 3723},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"307445734561825860:15", std::numeric_limits<std::uint64_t>::max()},
      {"307445734561825860:16", std::nullopt},
      {"307445734561825861:0", std::nullopt},
      {"", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"1::3", std::nullopt},
      {" 1", std::nullopt},
      {"1a", std::nullopt},
      {"\xD9\xA1", std::nullopt}, // an Arabic-Indic digit is not an ASCII digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_time(c.text), c.expected) << c.text;
  }
}

TEST(TimelineFormatTime, Cases) {
  struct Case {
    double seconds;
    std::string_view expected;
  };
  // Fractions are cut, not rounded, so 59.999 stays at 0:59. Minutes get a leading zero just when
  // hours are shown: 36123 = 10 * 3600 + 2 * 60 + 3. Infinity prints as zero, but a huge finite
  // value saturates.
  const Case cases[] = {
      {0, "0:00"},
      {-1, "0:00"},
      {kNaN, "0:00"},
      {std::numeric_limits<double>::infinity(), "0:00"},
      {5, "0:05"},
      {59.999, "0:59"},
      {754, "12:34"},
      {3599.5, "59:59"},
      {3600, "1:00:00"},
      {36123, "10:02:03"},
      {1e30, "5124095576030431:00:15"}, // saturates at the largest 64-bit count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_time(c.seconds), c.expected) << c.seconds;
  }
}

// An empty section marks a row for time that belongs to no section; otherwise it is the index into
// the section list.
struct ExpectedRow {
  std::optional<std::size_t> section;
  double start;
  double end;
  float y;
  float height;
};

void expect_rows(const std::vector<Row>& got, std::initializer_list<ExpectedRow> want) {
  ASSERT_EQ(got.size(), want.size());
  std::size_t i = 0;
  for (const ExpectedRow& w : want) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].section, w.section);
    EXPECT_EQ(got[i].start, w.start);
    EXPECT_EQ(got[i].end, w.end);
    // Positions come from float divisions, so they get a small tolerance, unlike the times above.
    EXPECT_FLOAT_EQ(got[i].y, w.y);
    EXPECT_FLOAT_EQ(got[i].height, w.height);
    ++i;
  }
}

std::vector<Section> sections(std::initializer_list<Expected> list) {
  std::vector<Section> out;
  for (const Expected& e : list)
    out.push_back({std::string(e.name), e.start, e.end});
  return out;
}

// Three rows need two gaps of 4, leaving 92 of the 100 for time. 30 of 120 seconds gives 23 and 60
// gives 46; the rows start at 0, 23 + 4 = 27 and 27 + 23 + 4 = 54, and end at 100.
TEST(TimelineLayout, LeadingRowAndGaps) {
  expect_rows(layout_rows(sections({{"A", 30, 60}, {"B", 60, 120}}), 120, 100, 4),
              {{std::nullopt, 0, 30, 0, 23}, {0, 30, 60, 27, 23}, {1, 60, 120, 54, 46}});
}

// A height that is zero, negative or NaN gives no rows at all, whereas a usable height gives at
// least one row here, even with no sections and a duration of 0.
TEST(TimelineLayout, EdgeCases) {
  EXPECT_TRUE(layout_rows(sections({{"A", 0, 10}}), 10, 0, 4).empty());
  EXPECT_TRUE(layout_rows(sections({{"A", 0, 10}}), 10, -1, 4).empty());
  EXPECT_TRUE(layout_rows(sections({{"A", 0, 10}}), 10, std::numeric_limits<float>::quiet_NaN(), 4)
                  .empty());
  expect_rows(layout_rows({}, 0, 80, 4), {{std::nullopt, 0, 0, 0, 80}});
  expect_rows(layout_rows({}, 200, 80, 4), {{std::nullopt, 0, 200, 0, 80}});
  // Sections that lie wholly after the song or have no length give no row.
  expect_rows(layout_rows(sections({{"Late", 300, 300}}), 200, 80, 4),
              {{std::nullopt, 0, 200, 0, 80}});
  // A section running past the end is cut at the duration; a negative gap counts as none.
  expect_rows(layout_rows(sections({{"A", 0, 50}, {"B", 50, 400}}), 100, 10, -3),
              {{0, 0, 50, 0, 5}, {1, 50, 100, 5, 5}});
}

// Four gaps of 4 would need 16 of the 10 available, so the gaps are dropped entirely and each
// fifth of the song gets 10 / 5 = 2.
TEST(TimelineLayout, RowsTouchWhenTheGapsDoNotFit) {
  auto five = sections({{"A", 0, 20}, {"B", 20, 40}, {"C", 40, 60}, {"D", 60, 80}, {"E", 80, 100}});
  expect_rows(layout_rows(five, 100, 10, 4), {{0, 0, 20, 0, 2},
                                              {1, 20, 40, 2, 2},
                                              {2, 40, 60, 4, 2},
                                              {3, 60, 80, 6, 2},
                                              {4, 80, 100, 8, 2}});
}

TEST(TimelineLayout, LastRowEndsAtTheBottom) {
  // Thirds do not add up exactly in floating point; the last row absorbs the error.
  auto thirds = sections({{"A", 0, 1}, {"B", 1, 2}, {"C", 2, 3}});
  std::vector<Row> rows = layout_rows(thirds, 3, 100, 1);
  ASSERT_EQ(rows.size(), 3u);
  // Exact equality on purpose: a tolerant comparison would hide the rounding error this test is
  // about.
  EXPECT_EQ(rows.back().y + rows.back().height, 100.0f);
}

} // namespace
} // namespace tembro_core::timeline
