/*
 * Exercises the text helpers behind the tag code with tables of inputs and expected results.
 * Single-line fields, multi-line texts, number pairs, loudness keys and image signatures each get
 * their own test. The tables concentrate on the borders: embedded NULs, ill-formed UTF-8, blank
 * input, and lengths at or just over a limit.
 */
#include <tembro_library/tags/text_rules.hpp>

#include <gtest/gtest.h>

namespace {

using namespace tembro_library::tags;
using namespace std::string_literals;

// The input is a std::string so that it can hold NUL bytes.
struct LineCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(CleanLine, SplitsAtNulDeletesLineBreaksAndTrims) {
  // Inputs with NULs need the s suffix, since a plain literal would end at its first NUL. The
  // ill-formed case is split into two literals because \xFF followed directly by B would be read
  // as one longer hex escape.
  const LineCase cases[] = {
      {"values joined", "Artist A\0Artist B"s, "Artist A; Artist B"},
      {"CR LF deleted without a space", "Line\r\ntwo", "Linetwo"},
      {"blanks and NULs only", "  \0 \0\t"s, ""},
      {"empty values dropped", "\0A\0\0B\0"s, "A; B"},
      {"values trimmed", " A \0 B "s, "A; B"},
      {"no-break space becomes a space and is trimmed", "\u00A0A\u00A0B\u00A0", "A B"},
      {"ideographic space is white space", "\u3000Title\u3000", "Title"},
      {"ill-formed bytes become U+FFFD",
       "A\xFF"
       "B",
       "A\uFFFDB"},
      {"cut-off UTF-8 at the end", "A\xE2\x82", "A\uFFFD"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_line(c.input), c.expected);
  }
}

TEST(CleanField, CutsLongTextsByCharactersAndMakesBlankAbsent) {
  // The limit is 65,536 characters: longer text is cut to it, and text of exactly that length
  // stays whole.
  EXPECT_EQ(clean_field(std::string(70'000, 'x')), std::string(65'536, 'x'));
  EXPECT_EQ(clean_field(std::string(65'536, 'x')), std::string(65'536, 'x'));
  EXPECT_EQ(clean_field(std::string(8'000, 'x')), std::string(8'000, 'x'));
  EXPECT_EQ(clean_field("   "), std::nullopt);
  // 50,000 two-byte letters are 100,000 bytes: over the byte bound, so the first 65,536
  // characters are kept, which is all 50,000 of them.
  std::string accented;
  for (int i = 0; i < 50'000; ++i)
    accented += "\u00E9";
  EXPECT_EQ(clean_field(accented), accented);
  // 70,000 of them are cut at 65,536 characters, on a character boundary.
  std::string longer;
  for (int i = 0; i < 70'000; ++i)
    longer += "\u00E9";
  auto cut = clean_field(longer);
  ASSERT_TRUE(cut.has_value());
  // Each kept letter takes two bytes, so the cut text is 131,072 bytes long.
  EXPECT_EQ(cut->size(), 65'536u * 2);
}

TEST(CleanText, KeepsLinesAndNormalisesLineEnds) {
  const LineCase cases[] = {
      {"CR LF becomes LF", "A\r\nB", "A\nB"},
      {"lone CR becomes LF", "A\rB", "A\nB"},
      {"CR CR LF becomes two LFs", "A\r\r\nB", "A\n\nB"},
      {"NUL deleted", "A\0B"s, "AB"},
      {"trimmed at both ends only", "\n  A \n B  \n", "A \n B"},
      {"no-break space", "A\u00A0B", "A B"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_text(c.input), c.expected);
  }
  // White space and line breaks alone count as no text at all.
  EXPECT_EQ(clean_long_text(" \r\n "), std::nullopt);
  // One character over the limit of 1,048,576 is cut off.
  EXPECT_EQ(clean_long_text(std::string(1'048'577, 'l'))->size(), 1'048'576u);
}

TEST(SplitNumberPair, Cases) {
  struct PairCase {
    std::optional<std::string> input;
    NumberPair expected;
  };
  // Only the first slash separates, so "1/2/3" gives "1" and "2/3". Both sides are trimmed, and a
  // blank side becomes absent rather than empty.
  const PairCase cases[] = {
      {"03/12", {"03", "12"}},     {"7", {"7", std::nullopt}}, {" ", {}},
      {std::nullopt, {}},          {" 4 / 9 ", {"4", "9"}},    {"/12", {std::nullopt, "12"}},
      {"5/", {"5", std::nullopt}}, {"1/2/3", {"1", "2/3"}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.input.value_or("<none>"));
    EXPECT_EQ(split_number_pair(c.input), c.expected);
  }
}

TEST(IsLoudnessKey, Cases) {
  struct KeyCase {
    std::string_view key;
    bool expected;
  };
  // Keys match whatever their case and despite a leading blank. The bare word REPLAYGAIN is not
  // enough, and iTunNORM must match whole, so an extra letter rules it out.
  const KeyCase cases[] = {
      {" replaygain_track_gain", true},
      {"iTunNORM", true},
      {"ITUNSMPB", true},
      {"MP3GAIN_MINMAX", true},
      {"r128_track_gain", true},
      {"REPLAYGAIN", false},
      {"iTunNORMx", false},
      {"comment", false},
      {"", false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_loudness_key(c.key), c.expected);
  }
}

TEST(SniffImageMime, Cases) {
  struct MimeCase {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> expected;
  };
  // WebP needs 12 bytes: "RIFF", four bytes of size, then "WEBP". The 11-byte case stops one
  // short. Two bytes are likewise too few for a JPEG.
  const MimeCase cases[] = {
      {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"png", "\x89PNG\r\n\x1A\n", "image/png"},
      {"gif", "GIF89a", "image/gif"},
      {"bmp", "BM....", "image/bmp"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"riff of 11 bytes", "RIFF\0\0\0\0WEB"s, std::nullopt},
      {"tiff is never sniffed", "II*\0"s, std::nullopt},
      {"short jpeg start", "\xFF\xD8", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const MimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The view points into c.bytes and takes its length from there, so NULs inside the signature
    // are counted.
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(sniff_image_mime({data, c.bytes.size()}), c.expected);
  }
}

} // namespace
