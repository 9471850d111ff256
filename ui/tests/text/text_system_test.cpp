// The text system with pinned fonts: DejaVu from fonts-dejavu-core, registered from
// memory, and the fixed metric for exact wrapping and truncation arithmetic. The kit's
// embedded families are checked when scripts/fetch-fonts has fetched them.
#include <ui/text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include <ui/test/require.hpp>

namespace {

using ui::Font;
using ui::FontStyle;
using ui::FontWeight;
using ui::SharedString;
using ui::TextMode;
using ui::TextRun;
using ui::TextSystem;

// Absolute path, so the tests read these files straight from disk instead of asking the system's
// font lookup for them. Code that reads from here checks that the file exists first.
const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// The buffer is sized from file_size before the read, so one call fills it whole. file_size throws
// when the path does not exist, which is why callers test for the file and skip or fail with a
// clear message beforehand.
std::vector<std::byte> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::byte> bytes(std::filesystem::file_size(path));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

Font font(std::string_view family, float weight = 400, std::vector<SharedString> fallbacks = {}) {
  Font f;
  f.family = SharedString(family);
  f.weight = FontWeight{weight};
  f.fallbacks = std::move(fallbacks);
  return f;
}

// The single run spans the whole text. Its length counts bytes, not characters: a decomposed "ế"
// adds five, one for the letter and two for each mark.
std::vector<TextRun> runs_of(std::string_view text, const Font& f) {
  return {TextRun{text.size(), f, ui::black()}};
}

// Registers the given DejaVu files from memory.
class DejaVu : public ::testing::Test {
 protected:
  // Reads all four files before registering them as one batch. If the batch is refused, the fatal
  // assertion ends SetUp and googletest does not run the test body, so no test works with a
  // half-prepared text_.
  void SetUp() override {
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-ExtraLight.ttf",
                             "DejaVuSansMono.ttf"}) {
      if (!std::filesystem::exists(kDejaVu / name)) UI_SKIP_OR_FAIL("fonts-dejavu-core is missing");
      files_.push_back(read_file(kDejaVu / name));
    }
    // The spans only view the buffers held in files_; they copy no font data.
    std::vector<std::span<const std::byte>> spans(files_.begin(), files_.end());
    ASSERT_TRUE(text_.add_fonts(spans).has_value());
  }

  ui::ShapedLine shape(std::string_view s, const Font& f, float size = 16) {
    auto runs = runs_of(s, f);
    return text_.shape_line(s, size, runs);
  }

  // Declared before text_, so it is destroyed after it: the font bytes outlive the text system
  // they were registered with.
  std::vector<std::vector<std::byte>> files_;
  TextSystem text_;
};

TEST_F(DejaVu, RegistersFamiliesFromTheNameTables) {
  std::vector<std::string> families = text_.families();
  // Four files give two families, because the regular, bold and extra-light files share the name
  // "DejaVu Sans". The comparison also fixes the order of the list.
  EXPECT_EQ(families, (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono"}));
}

TEST_F(DejaVu, WeightsMatchTheWayCssMatchesThem) {
  // Faces at 200, 400 and 700.
  struct Case {
    float asked;
    float got;
  };
  // From 400 to 500 the search goes up to 500 first, then down, so 450 and 500 both get 400. Below
  // 400 it prefers lighter faces: 300 gets 200, while 100 finds nothing lighter and goes up to
  // 200. Above 500 it prefers heavier ones: 600 gets 700, and 800 falls back down to 700.
  const Case cases[] = {{400, 400}, {450, 400}, {500, 400}, {600, 700}, {800, 700},
                        {300, 200}, {100, 200}, {700, 700}, {200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // The family is asked for in lower case and reported below as "DejaVu Sans", so the lookup
    // must ignore case while the face keeps the spelling of its font.
    ui::FontId id = text_.resolve_font(font("dejavu sans", c.asked));
    EXPECT_EQ(text_.face_weight(id).value, c.got);
    EXPECT_EQ(text_.face_family(id), "DejaVu Sans");
  }
}

TEST_F(DejaVu, MetricsComeFromTheFontAndMeasuredCapAndXHeights) {
  // All these values are in font units, not pixels: an ascent of 1901 out of 2048 is about 14.85
  // px at a size of 16. The descent is a positive distance although it lies below the baseline.
  ui::FontMetrics m = text_.metrics(text_.resolve_font(font("DejaVu Sans")));
  EXPECT_EQ(m.units_per_em, 2048);
  EXPECT_EQ(m.ascent, 1901);
  EXPECT_EQ(m.descent, 483);
  // DejaVu's OS/2 table gives no cap or x height; they come from the 'H' and 'x' glyphs.
  EXPECT_EQ(m.cap_height, 1493);
  EXPECT_EQ(m.x_height, 1120);
}

TEST_F(DejaVu, ShapingAppliesKerningAndScalesWithTheSize) {
  Font sans = font("DejaVu Sans");
  float a = shape("A", sans).width(), v = shape("V", sans).width();
  // The half pixel of slack makes the pair clearly narrower than its two letters apart, so a
  // rounding difference alone cannot pass for kerning.
  EXPECT_LT(shape("AV", sans).width(), a + v - 0.5f);
  EXPECT_NEAR(shape("Hello", sans, 32).width(), 2 * shape("Hello", sans, 16).width(), 1e-3);
  EXPECT_NEAR(shape("Hello", sans, 16).ascent(), 16.0f * 1901 / 2048, 1e-4);
}

TEST_F(DejaVu, TrailingSpacesDoNotCountTowardsTheWidth) {
  Font sans = font("DejaVu Sans");
  ui::ShapedLine line = shape("ab  ", sans);
  EXPECT_FLOAT_EQ(line.width(), shape("ab", sans).width());
  // Caret positions still count the spaces that width() leaves out, so the caret after the last
  // space stands to the right of the measured width.
  EXPECT_GT(line.x_for_index(line.len()), line.width());
}

TEST_F(DejaVu, VietnameseComposedAndDecomposedShapeTheSame) {
  Font sans = font("DejaVu Sans");
  // The same words twice: nfc uses single code points such as U+1EBF, nfd a base letter followed
  // by its marks. The strings differ in byte length, so the loop below compares glyph ids and
  // positions but not the glyphs' byte indices.
  const std::string nfc = "Ti\u1EBFng Vi\u1EC7t c\u00F3 d\u1EA5u";
  const std::string nfd = "Tie\u0302\u0301ng Vie\u0323\u0302t co\u0301 da\u0302\u0301u";
  ui::ShapedLine a = shape(nfc, sans), b = shape(nfd, sans);
  ASSERT_EQ(a.runs().size(), 1u);
  ASSERT_EQ(b.runs().size(), 1u);
  const auto& ga = a.runs()[0].glyphs;
  const auto& gb = b.runs()[0].glyphs;
  ASSERT_EQ(ga.size(), gb.size());
  for (size_t i = 0; i < ga.size(); ++i) {
    EXPECT_NE(ga[i].id, 0u) << "glyph " << i << " is missing";
    EXPECT_EQ(ga[i].id, gb[i].id);
    EXPECT_FLOAT_EQ(ga[i].x, gb[i].x);
  }
  EXPECT_FLOAT_EQ(a.width(), b.width());
  // The decomposed "ế" is one cluster: no caret stop inside it.
  EXPECT_EQ(b.x_for_index(3), b.x_for_index(2));
  // The cluster starts at byte 2 and takes five bytes: one for "e" and two for each mark. Byte 6
  // is the second byte of the acute, so even an offset inside a UTF-8 sequence gives the x of the
  // cluster's start.
  EXPECT_EQ(b.x_for_index(6), b.x_for_index(2));
}

TEST_F(DejaVu, MarksWithoutAPrecomposedLetterStayOnTheirBase) {
  // DejaVu Sans Mono has "ê" but no "ế": the acute stays a mark of the "ê" cluster and
  // takes no room of its own.
  Font mono = font("DejaVu Sans Mono");
  ui::ShapedLine line = shape("e\u0302\u0301x", mono, 32);
  ASSERT_EQ(line.runs().size(), 1u);
  const auto& glyphs = line.runs()[0].glyphs;
  // Five code units of text before "x" become two glyphs, "ê" and the acute. Both carry index 0,
  // the byte where their cluster starts, and "x" carries 5, the first byte after it.
  ASSERT_EQ(glyphs.size(), 3u);
  for (const auto& g : glyphs)
    EXPECT_NE(g.id, 0u);
  EXPECT_EQ(glyphs[0].index, 0u);
  EXPECT_EQ(glyphs[1].index, 0u);
  EXPECT_EQ(glyphs[2].index, 5u);
  // The "x" begins exactly where a lone "ê" would end, which holds only if the acute adds no
  // advance.
  EXPECT_FLOAT_EQ(line.x_for_index(5), shape("\u00EA", mono, 32).width());
}

TEST_F(DejaVu, MissingCharactersFallBackAlongTheFallbacksThenFontconfig) {
  // Mono lacks the precomposed "ế" and Hebrew; DejaVu Sans has both.
  struct Case {
    const char* name;
    std::vector<SharedString> fallbacks;
    std::string text;
  };
  const Case cases[] = {
      {"named fallback", {"DejaVu Sans"}, "x\u1EBFx"},
      {"fontconfig fallback", {}, "x\u05D0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ShapedLine line = shape(c.text, font("DejaVu Sans Mono", 400, c.fallbacks));
    // One TextRun goes in and three shaped runs come out, since a run has a single face: Mono for
    // the first "x", DejaVu Sans for the character Mono lacks, then Mono again. The fallback must
    // not stick to the text after it.
    ASSERT_EQ(line.runs().size(), 3u);
    EXPECT_EQ(text_.face_info(line.runs()[0].face).family, "DejaVu Sans Mono");
    EXPECT_EQ(text_.face_info(line.runs()[1].face).family, "DejaVu Sans");
    EXPECT_EQ(text_.face_info(line.runs()[2].face).family, "DejaVu Sans Mono");
    for (const auto& run : line.runs())
      for (const auto& g : run.glyphs)
        EXPECT_NE(g.id, 0u);
  }
}

TEST_F(DejaVu, LongVietnameseWordsBreakOnlyBetweenGraphemes) {
  Font sans = font("DejaVu Sans");
  const std::string word = "Vie\u0323\u0302tVie\u0323\u0302tVie\u0323\u0302t";
  auto runs = runs_of(word, sans);
  // Room for "Vi" and one pixel more. The word has no spaces, so the wrapper is forced to break
  // inside it, close to the letters that carry marks.
  float width = shape("Vi", sans).width() + 1;
  auto lines = text_.wrap(word, 16, runs, width);
  ASSERT_GT(lines.size(), 3u);
  size_t expected_start = 0;
  for (const auto& line : lines) {
    // Each line must start where the one before ended, and the last must end at the end of the
    // word, so no byte is lost or repeated. Both marks used here, U+0323 and U+0302, begin with
    // the byte 0xCC in UTF-8, which is what the next check looks for.
    EXPECT_EQ(line.start, expected_start);
    // A line never starts with a combining mark.
    EXPECT_NE(static_cast<unsigned char>(word[line.start]), 0xCCu) << line.start;
    expected_start = line.end;
  }
  EXPECT_EQ(expected_start, word.size());
}

// The family behind this font depends on the machine, so the test asks only for some named face
// with usable metrics and a visible width, not for exact numbers.
TEST_F(DejaVu, TheSystemUiFontResolvesThroughFontconfig) {
  ui::FontId id = text_.resolve_font(ui::system_ui_font());
  EXPECT_FALSE(text_.face_family(id).empty());
  EXPECT_GT(text_.metrics(id).units_per_em, 0);
  EXPECT_GT(shape("Play", ui::system_ui_font()).width(), 0);
}

TEST(TextSystemFonts, RejectsTheWholeBatchWhenOneFileIsBad) {
  if (!std::filesystem::exists(kDejaVu / "DejaVuSans.ttf")) UI_SKIP_OR_FAIL("fonts-dejavu-core is missing");
  TextSystem text;
  std::vector<std::byte> good = read_file(kDejaVu / "DejaVuSans.ttf");
  // The first 200 bytes keep a genuine font header but lose the tables it points to. The noise
  // below fails differently, since it does not even begin like a font.
  std::vector<std::byte> bad(good.begin(), good.begin() + 200);
  std::vector<std::byte> noise(4000, std::byte{0x5a});
  for (const auto& broken : {bad, noise}) {
    // The good file comes first on purpose: a loader that registered files as it read them would
    // already have added DejaVu Sans by the time it met the broken one.
    auto result = text.add_fonts({good, broken});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ui::ErrorKind::FontRejected);
    // The position in the message counts from one, so the second file of the pair is "file 2 of
    // 2".
    EXPECT_TRUE(result.error().message().starts_with("font data rejected: file 2 of 2: "))
        << result.error().message();
  }
  // The same text system took both failed batches, so an empty list shows that neither left its
  // good file behind.
  EXPECT_TRUE(text.families().empty());
}

// -- Fixed metric: every grapheme is half an em, so at 10 px each is 5 px -------------

std::vector<std::string> wrapped(TextSystem& text, std::string_view s, float width, int clamp = 0) {
  auto runs = runs_of(s, ui::system_ui_font());
  std::vector<std::string> out;
  // A clamp of 0 means no limit. The collected text of a line keeps the spaces at its end, which
  // is why the expected lines below have them.
  for (const auto& line : text.wrap(s, 10, runs, width, {.line_clamp = clamp}))
    out.emplace_back(line.line.text());
  return out;
}

TEST(FixedText, Wrapping) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    int clamp;
    std::vector<std::string> lines;
  };
  // "alpha beta " is 11 graphemes, exactly 55 px. At 22 px four letters take 20 and a fifth would
  // need 25. "Việt " fits in 20 px because its trailing space is not counted. At 40 px "three…"
  // takes 30 and stays whole; at 25 px it has to lose a letter to become "thre…".
  const Case cases[] = {
      {"at spaces", "alpha beta gamma", 55, 0, {"alpha beta ", "gamma"}},
      {"all on one line", "alpha beta gamma", 1000, 0, {"alpha beta gamma"}},
      {"after hyphens", "well-known fact", 30, 0, {"well-", "known ", "fact"}},
      {"a word wider than the line at graphemes", "abcdefghij", 22, 0, {"abcd", "efgh", "ij"}},
      {"decomposed letters are one grapheme",
       "Vie\u0323\u0302t Nam",
       20,
       0,
       {"Vie\u0323\u0302t ", "Nam"}},
      {"newlines end lines", "a\nb", 100, 0, {"a", "b"}},
      {"a final newline leaves an empty line", "a\n", 100, 0, {"a", ""}},
      {"empty text is one empty line", "", 100, 0, {""}},
      {"clamped, the ellipsis fits after the last line",
       "one two three four",
       40,
       2,
       {"one two ", "three\u2026"}},
      {"clamped, the last line is cut for the ellipsis",
       "one two three four",
       25,
       3,
       {"one ", "two ", "thre\u2026"}},
      {"a clamp above the line count changes nothing", "one two", 100, 3, {"one two"}},
  };
  TextSystem text(TextMode::Fixed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrapped(text, c.text, c.width, c.clamp), c.lines);
  }
}

TEST(FixedText, WrappedLinesFitAndCoverTheText) {
  TextSystem text(TextMode::Fixed);
  const std::string s = "Xin ch\u00E0o th\u1EBF gi\u1EDBi, ng\u00E0y m\u1EDBi";
  auto runs = runs_of(s, ui::system_ui_font());
  // 42 is not a multiple of 5, so a line holds at most eight graphemes besides trailing spaces,
  // and a ninth at 45 px would show up as too wide.
  auto lines = text.wrap(s, 10, runs, 42);
  size_t at = 0;
  for (const auto& line : lines) {
    // Starts that meet the previous ends, together with the final check against s.size(), prove
    // that the lines cover the text without gaps or overlaps, spaces at the breaks included.
    EXPECT_EQ(line.start, at);
    EXPECT_LE(line.line.width(), 42);
    at = line.end;
  }
  EXPECT_EQ(at, s.size());
}

TEST(FixedText, Truncation) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    std::string shown;
    bool truncated;
  };
  const std::string label = "Xin ch\u00E0o th\u1EBF gi\u1EDBi"; // 17 graphemes, 85 px
  // At 50 px there is room for nine graphemes and the ellipsis; the ninth is a space and is
  // dropped, leaving "Xin chào…" at 45 px. At 30 px five graphemes and the ellipsis fit. "Tiếng"
  // needs 25 px, so 20 px keeps three letters and 15 px only two.
  const Case cases[] = {
      {"fits", label, 100, label, false},
      {"cut at a word, the space dropped", label, 50, "Xin ch\u00E0o\u2026", true},
      {"cut inside a word", label, 30, "Xin c\u2026", true},
      {"no room for the ellipsis shows nothing", label, 3, "", true},
      {"a decomposed letter stays whole", "Tie\u0302\u0301ng", 20, "Tie\u0302\u0301\u2026", true},
      {"a decomposed letter that does not fit goes whole", "Tie\u0302\u0301ng", 15, "Ti\u2026",
       true},
  };
  TextSystem text(TextMode::Fixed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runs = runs_of(c.text, ui::system_ui_font());
    ui::ShapedLine line = text.truncate_line(c.text, 10, runs, c.width);
    EXPECT_EQ(line.text(), c.shown);
    // The ellipsis alone takes 5 px. The narrower case is judged by its empty text instead of its
    // width.
    if (c.width >= 5) {
      EXPECT_LE(line.width(), c.width);
    }
    // The flag is also set when nothing at all is shown, so a caller can tell a text cut down to
    // nothing from one that was empty.
    EXPECT_EQ(line.truncated(), c.truncated);
  }
}

TEST(FixedText, ContentWidthsAndCarets) {
  TextSystem text(TextMode::Fixed);
  Font f = ui::system_ui_font();
  auto width_of = [&](std::string_view s, bool min) {
    auto runs = runs_of(s, f);
    return min ? text.min_content_width(s, 10, runs) : text.max_content_width(s, 10, runs);
  };
  // The minimum is the widest piece that cannot be broken, "alpha" or "gamma" at five graphemes.
  // The maximum below is the whole text on one line, 14 graphemes for 70 px.
  EXPECT_FLOAT_EQ(width_of("alpha be gamma", true), 25);
  EXPECT_FLOAT_EQ(width_of("alpha be gamma", false), 70);
  // A newline still ends a line at maximum width, so the answer is the widest line, "longer" with
  // six graphemes, and not the sum of both.
  EXPECT_FLOAT_EQ(width_of("a\nlonger", false), 30);

  const std::string s = "e\u0302x"; // graphemes at bytes 0 and 3
  auto runs = runs_of(s, f);
  ui::ShapedLine line = text.shape_line(s, 10, runs);
  // Byte 1 lies inside the first grapheme, so its caret falls back to the grapheme's left edge.
  EXPECT_FLOAT_EQ(line.x_for_index(1), 0);
  EXPECT_FLOAT_EQ(line.x_for_index(3), 5);
  EXPECT_FLOAT_EQ(line.x_for_index(4), 10);
  // The first grapheme reaches from 0 to 5 px with its middle at 2.5: a point at 2 goes to its
  // start, one at 3 to the next boundary, byte 3. A point far to the right gives the end of the
  // text.
  EXPECT_EQ(line.index_for_x(2), 0u);
  EXPECT_EQ(line.index_for_x(3), 3u);
  EXPECT_EQ(line.index_for_x(99), 4u);
  // Glyphs centred in a 20 px line box: (20 - (8 + 2)) / 2 + 8.
  EXPECT_FLOAT_EQ(line.baseline_in(20), 13);
  // In font units: 800 matches the 8 px ascent used above at a size of 10.
  EXPECT_EQ(text.metrics(text.resolve_font(f)).ascent, 800);
}

TEST(FixedText, RunsKeepTheirColoursAndFontsAcrossTheCache) {
  TextSystem text(TextMode::Fixed);
  const std::string s = "ab";
  // Both passes shape the same text with the same fonts and size and differ only in colour. A
  // cached line handed back unchanged on the second pass would still be red and fail.
  for (ui::Hsla colour : {ui::rgb(0xff0000), ui::rgb(0x0000ff)}) {
    std::vector<TextRun> runs{{1, ui::system_ui_font(), colour}, {1, font("Other"), colour}};
    ui::ShapedLine line = text.shape_line(s, 10, runs);
    ASSERT_EQ(line.text_runs().size(), 2u);
    EXPECT_EQ(line.text_runs()[0].color, colour);
    EXPECT_EQ(line.text_runs()[1].font.family, "Other");
    ASSERT_EQ(line.runs().size(), 2u);
    // A shaped run names by index the TextRun it came from, which is how a glyph finds its colour
    // again after shaping.
    EXPECT_EQ(line.runs()[1].run, 1u);
  }
}

TEST(FixedText, TheCacheKeepsTheMostRecentlyUsedLines) {
  TextSystem text(TextMode::Fixed);
  text.set_cache_capacity(2);
  auto shape = [&](std::string_view s) {
    auto runs = runs_of(s, ui::system_ui_font());
    return text.shape_line(s, 10, runs);
  };
  shape("A");
  shape("B");
  // Using A again makes it newer than B. Without this call A would be the oldest entry when C
  // arrives, and the hit expected below would be a miss.
  shape("A");
  shape("C"); // evicts B, the least recently used
  // A snapshot, since the calls above have already moved the counters; the checks below compare
  // differences from it.
  ui::TextCacheStats before = text.cache_stats();
  ui::ShapedLine a = shape("A");
  EXPECT_EQ(text.cache_stats().hits, before.hits + 1);
  // B was evicted, so this is a miss. Storing it pushes out C, because A has just been used.
  shape("B");
  EXPECT_EQ(text.cache_stats().misses, before.misses + 1);
  EXPECT_LE(text.cache_stats().lines, 2u);
  // A line outlives its cache entry.
  shape("D");
  // D has already replaced A, which was older than B, and E now replaces B. The line held in a
  // must therefore live on without its entry.
  shape("E");
  EXPECT_EQ(a.text(), "A");
}

// -- Cutting text with an ellipsis, in several scripts -----------------------------

// DejaVu Sans for Latin, Vietnamese, Arabic and Hebrew, with Droid Sans Fallback (from
// fonts-droid-fallback) behind it for Japanese, both registered from memory.
class Overflow : public DejaVu {
 protected:
  static inline const std::filesystem::path kDroid =
      "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

  void SetUp() override {
    DejaVu::SetUp();
    if (!std::filesystem::exists(kDroid)) UI_SKIP_OR_FAIL("fonts-droid-fallback is missing");
    droid_ = read_file(kDroid);
    ASSERT_TRUE(text_.add_fonts({droid_}).has_value());
  }

  // Returns the byte offsets where graphemes start, plus the end of the text, in rising order so
  // that callers can search them by halves. It uses a text system of its own and leaves the
  // fixture's untouched.
  std::vector<uint32_t> graphemes(std::string_view s) {
    // The boundaries of the fixed metric's clusters are ICU's grapheme boundaries.
    TextSystem fixed(TextMode::Fixed);
    auto runs = runs_of(s, ui::system_ui_font());
    // At a size of 2 each grapheme is 1 px wide, so x changes at a boundary and stays the same
    // inside a cluster. For "e", a circumflex and "x" the positions at bytes 0 to 4 are 0, 0, 0,
    // 1, 2, which gives the offsets 0, 3 and 4.
    ui::ShapedLine line = fixed.shape_line(s, 2, runs);
    std::vector<uint32_t> out;
    for (size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || (i > 0 && line.x_for_index(i) != line.x_for_index(i - 1)) || i == 0)
        out.push_back(static_cast<uint32_t>(i));
    return out;
  }

  std::vector<std::byte> droid_;
};

// Byte offsets of the glyphs of a line, in the order they show, left to right.
std::vector<uint32_t> visual_indices(const ui::ShapedLine& line) {
  std::vector<std::pair<float, uint32_t>> glyphs;
  for (const auto& run : line.runs())
    for (const auto& g : run.glyphs)
      glyphs.emplace_back(g.x, g.index);
  // Pairs sort by x first and by byte offset on a tie, so glyphs at the same place come out in
  // text order.
  std::sort(glyphs.begin(), glyphs.end());
  std::vector<uint32_t> out;
  for (const auto& [x, index] : glyphs)
    out.push_back(index);
  return out;
}

TEST_F(Overflow, CutsAtGraphemesFitTheBoxAndKeepRightToLeftOrder) {
  // The direction in which the kept glyphs should read. It also decides at which end of the line
  // the ellipsis is expected.
  enum class Order { LeftToRight, RightToLeft, Mixed };
  struct Script {
    const char* name;
    std::string text;
    Order order;
  };
  const Script scripts[] = {
      {"Latin", "The quick brown fox jumps over the lazy dog again and again", Order::LeftToRight},
      {"Vietnamese, decomposed marks",
       "Tie\u0302\u0301ng Vie\u0323\u0302t co\u0301 nhie\u0302\u0300u da\u0302\u0301u thanh "
       "xe\u0301p cho\u0302\u0300ng le\u0302n nhau",
       Order::LeftToRight},
      {"Japanese", "\u543E\u8F29\u306F\u732B\u3067\u3042\u308B\u3002\u540D\u524D\u306F\u307E"
                   "\u3060\u7121\u3044\u3002\u3069\u3053\u3067\u751F\u308C\u305F\u304B",
       Order::LeftToRight},
      {"Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A "
                 "\u0639\u0627\u0644\u0645 \u0627\u0644\u0645\u0648\u0633\u064A\u0642\u0649 "
                 "\u0627\u0644\u062C\u0645\u064A\u0644\u0629 \u062C\u062F\u0627",
       Order::RightToLeft},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D6\u05D4\u05D5 "
                 "\u05E9\u05D9\u05E8 \u05D0\u05E8\u05D5\u05DA \u05DE\u05D0\u05D5\u05D3 "
                 "\u05DC\u05DB\u05DC \u05D4\u05D0\u05E0\u05E9\u05D9\u05DD",
       Order::RightToLeft},
      {"Latin with Hebrew inside",
       "Track \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD live at the hall",
       Order::Mixed},
  };
  const Font f = font("DejaVu Sans", 400, {"Droid Sans Fallback"});
  const std::string ellipsis = "\u2026";
  const float ellipsis_width = shape(ellipsis, f).width();

  for (const Script& script : scripts) {
    const std::string& source = script.text;
    auto runs = runs_of(source, f);
    const float full = text_.shape_line(source, 16, runs).width();
    const std::vector<uint32_t> bounds = graphemes(source);
    auto is_boundary = [&](size_t i) {
      return std::binary_search(bounds.begin(), bounds.end(), static_cast<uint32_t>(i));
    };
    // Half an ellipsis leaves no room for anything, the three fractions of the full width cut
    // early, midway and late, and one pixel more than the full width must leave the text whole.
    for (float width : {ellipsis_width / 2, full * 0.15f, full * 0.4f, full * 0.8f, full + 1}) {
      for (int lines_allowed : {1, 2}) {
        // Two lines narrower than the ellipsis would each hold less than a grapheme.
        if (lines_allowed == 2 && width < ellipsis_width) continue;
        SCOPED_TRACE(std::string(script.name) + " at " + std::to_string(width) + " px, " +
                     std::to_string(lines_allowed) + " line(s)");
        std::vector<ui::ShapedLine> shown;
        std::vector<size_t> starts;
        if (lines_allowed == 1) {
          shown.push_back(text_.truncate_line(source, 16, runs, width));
          starts.push_back(0);
        } else {
          for (const auto& w : text_.wrap(source, 16, runs, width, {.line_clamp = 2})) {
            shown.push_back(w.line);
            starts.push_back(w.start);
          }
          ASSERT_LE(shown.size(), 2u);
        }
        const ui::ShapedLine& last = shown.back();
        // Tells where a cut is possible, not where one must happen: text wider than one line may
        // still fit on two. It is used one way only, so a line marked as truncated without it
        // fails.
        const bool cut = width < full && (lines_allowed == 1 || shown.size() == 2);
        if (width > full) {
          EXPECT_FALSE(last.truncated());
          EXPECT_EQ(last.text(), source);
        }
        for (size_t l = 0; l < shown.size(); ++l) {
          const ui::ShapedLine& line = shown[l];
          // The hundredth of a pixel allows for rounding when many float advances are added up.
          EXPECT_LE(line.width(), width + 0.01f) << "line " << l;
          // Every glyph lies wholly inside the box: none is cut at its edge.
          for (const auto& run : line.runs())
            for (const auto& g : run.glyphs) {
              EXPECT_GE(g.x, -0.01f) << "line " << l;
              EXPECT_LE(g.x + g.advance, width + 0.01f) << "line " << l;
            }
        }
        // The remaining checks concern the ellipsis and the place of the cut, which a line shown
        // whole does not have.
        if (!last.truncated()) continue;
        ASSERT_TRUE(cut);
        std::string_view kept = last.text();
        if (kept.empty()) {
          // No room even for the ellipsis: nothing shows rather than part of it.
          EXPECT_LT(width, ellipsis_width);
          continue;
        }
        ASSERT_TRUE(kept.ends_with(ellipsis)) << kept;
        kept.remove_suffix(ellipsis.size());
        // Offsets in a line count from the line's own start, while the grapheme boundaries count
        // from the start of the source. Adding the line's start makes the two comparable, which
        // matters for the second of two lines.
        const size_t end = starts.back() + kept.size();
        EXPECT_EQ(source.substr(starts.back(), kept.size()), kept);
        // The cut never splits a cluster: a base letter keeps its marks.
        EXPECT_TRUE(is_boundary(end)) << "cut at byte " << end;

        // The kept glyphs read in the script's order; the ellipsis follows the text.
        std::vector<uint32_t> order = visual_indices(last);
        // The ellipsis follows the kept text, so its byte offset in the line equals the length of
        // that text. This offset picks out its glyph in the visual order.
        const auto mark = static_cast<uint32_t>(kept.size());
        ASSERT_FALSE(order.empty());
        switch (script.order) {
        case Order::LeftToRight:
          EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
          EXPECT_EQ(order.back(), mark);
          break;
        case Order::RightToLeft:
          EXPECT_EQ(order.front(), mark) << "the ellipsis shows on the left";
          // Read from the right, the offsets must rise. Stopping one short of rend() leaves out
          // the leftmost glyph, the ellipsis checked just above: for an order of 4, 2, 0 with the
          // mark at 4, only 0 and 2 are compared.
          EXPECT_TRUE(std::is_sorted(order.rbegin(), order.rend() - 1));
          break;
        case Order::Mixed: {
          // The text begins with Latin, so the line as a whole runs left to right and the ellipsis
          // stays on the right, even when the cut falls inside the Hebrew words.
          EXPECT_EQ(order.back(), mark);
          // The Hebrew words show right to left between the Latin ones.
          const size_t hebrew_start = source.find("\u05E9"), hebrew_end = source.find(" live");
          std::vector<uint32_t> hebrew;
          // Keeps only Hebrew letters. Testing i against mark first drops the ellipsis, whose
          // offset belongs to no byte of the source. If the cut comes before the Hebrew, the list
          // stays empty and counts as sorted.
          for (uint32_t i : order)
            if (i < mark && i + starts.back() >= hebrew_start && i + starts.back() < hebrew_end &&
                source[i + starts.back()] != ' ')
              hebrew.push_back(i);
          EXPECT_TRUE(std::is_sorted(hebrew.rbegin(), hebrew.rend()));
          break;
        }
        }
      }
    }
  }
}

TEST_F(Overflow, ATextThatMayBeCutNeedsNoWidthOfItsOwn) {
  const Font f = font("DejaVu Sans");
  const std::string label = "Search songs, collections and artists";
  auto runs = runs_of(label, f);
  ui::TextBoxOptions options{.line_height = 20, .white_space = ui::WhiteSpace::Nowrap};
  const float full = text_.shape_line(label, 16, runs).width();
  // Without wrapping or an ellipsis the text cannot get any narrower, so its minimum equals its
  // full width.
  EXPECT_FLOAT_EQ(text_.measure_text(label, 16, runs, options, ui::AvailableSpace::min_content()).width,
                  full);
  // Only this option changes. The minimum drops to 0, which lets a layout shrink the box and cut
  // the label, while the maximum still asks for the full width.
  options.ellipsis = true;
  EXPECT_EQ(text_.measure_text(label, 16, runs, options, ui::AvailableSpace::min_content()).width, 0);
  EXPECT_FLOAT_EQ(text_.measure_text(label, 16, runs, options, ui::AvailableSpace::max_content()).width,
                  full);
}

// -- The kit's embedded families, when fetched -------------------------------------

const std::filesystem::path kFetched =
    TEMBRO_FONTS_DIR;

TEST(EmbeddedFonts, EachFamilyCoversLatinAndVietnameseAtThreeWeights) {
  std::vector<std::vector<std::byte>> files;
  for (const char* folder : {"mona-sans", "be-vietnam-pro"}) {
    if (!std::filesystem::exists(kFetched / folder))
      UI_SKIP_OR_FAIL("run scripts/fetch-fonts to check the embedded families");
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(kFetched / folder))
      if (entry.path().extension() == ".woff2" || entry.path().extension() == ".ttf")
        paths.push_back(entry.path());
    // A directory is listed in no fixed order; sorting makes the order of registration the same on
    // each run.
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths)
      files.push_back(read_file(p));
  }
  TextSystem text;
  std::vector<std::span<const std::byte>> spans(files.begin(), files.end());
  auto added = text.add_fonts(spans);
  // The error is read only when the assertion fails, since googletest evaluates the streamed
  // message in that case alone.
  ASSERT_TRUE(added.has_value()) << added.error().full_text();
  std::vector<std::string> families = text.families();
  for (const char* family : {"Mona Sans", "Be Vietnam Pro"}) {
    EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
    for (float weight : {400.0f, 500.0f, 600.0f}) {
      SCOPED_TRACE(std::string(family) + " " + std::to_string(weight));
      Font f = font(family, weight);
      ui::FontId id = text.resolve_font(f);
      // The weight must match exactly, so each of the three needs a face of its own; the nearest
      // other weight would not pass.
      EXPECT_EQ(text.face_weight(id).value, weight);
      const std::string sample = "Ti\u1EBFng Vi\u1EC7t \u0111\u1EB9p \u2014 \u0141\u00F3d\u017A";
      auto runs = runs_of(sample, f);
      ui::ShapedLine line = text.shape_line(sample, 16, runs);
      // Holds family names, not faces: a family may be spread over several files, so a line can
      // use more than one face and still stay within its family.
      std::set<std::string> used;
      for (const auto& run : line.runs()) {
        used.insert(text.face_info(run.face).family);
        for (const auto& g : run.glyphs)
          EXPECT_NE(g.id, 0u);
      }
      // Every character came from the family itself, none from a system fallback.
      EXPECT_EQ(used.size(), 1u);
      EXPECT_GT(line.width(), 0);

      // Decomposed, the letters compose into the subset that has them.
      const std::string decomposed =
          "Tie\u0302\u0301ng Vie\u0323\u0302t \u0111e\u0323p \u2014 \u0141o\u0301dz\u0301";
      auto nfd_runs = runs_of(decomposed, f);
      ui::ShapedLine nfd = text.shape_line(decomposed, 16, nfd_runs);
      // A glyph id has meaning only within its face, so each is paired with the face it came from.
      // Equal lists show that both spellings chose the same glyphs from the same files, in the
      // same order.
      std::vector<std::pair<uint32_t, uint32_t>> composed_ids, decomposed_ids;
      for (const auto& run : line.runs())
        for (const auto& g : run.glyphs)
          composed_ids.emplace_back(run.face, g.id);
      for (const auto& run : nfd.runs())
        for (const auto& g : run.glyphs)
          decomposed_ids.emplace_back(run.face, g.id);
      EXPECT_EQ(composed_ids, decomposed_ids);
      EXPECT_FLOAT_EQ(nfd.width(), line.width());
    }
  }
}

} // namespace
