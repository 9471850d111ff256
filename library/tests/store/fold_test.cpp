/*
 * Pins the folding that turns text into search and group keys: case and accents go, runs of white
 * space shrink to one space, and letters such as eth or sharp s stay themselves. The table tests
 * fold_key alone. The last test covers song_search_key, which joins the folds of several texts
 * into one key with a line for each.
 */
#include <tembro_library/store/fold.hpp>

#include <gtest/gtest.h>

namespace tembro_library::store {
namespace {

struct FoldCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

// Stored search and group keys depend on these mappings; a change of ICU or of the rules
// shows up here first.
constexpr FoldCase kFoldCases[] = {
    {"vietnamese with d stroke", "Đàn Ông", "dan ong"},
    {"small d stroke", "đ", "d"},
    {"capital d stroke", "Đ", "d"},
    {"vietnamese tones and hooks", "Những Ngày Xưa Ấy", "nhung ngay xua ay"},
    {"stacked vietnamese marks", "Người Đẹp Ơi Quỳnh", "nguoi dep oi quynh"},
    {"eth is not d", "Ð", "ð"},
    {"white space collapsed and trimmed", "  A  b ", "a b"},
    {"only white space", " \t\n ", ""},
    {"empty", "", ""},
    {"compatibility decomposition not applied", "Ǆ", "ǆ"},
    {"french accents", "Crème Brûlée", "creme brulee"},
    {"dotted capital i", "İstanbul", "istanbul"},
    {"no final sigma", "ΟΔΟΣ", "οδοσ"},
    {"sharp s stays", "Straße", "straße"},
    {"capital sharp s", "ẞ", "ß"},
    {"ligature kept", "ﬁ", "ﬁ"},
    {"full-width lower-cased only", "Ａ", "ａ"},
    {"tab line feed and no-break space", "a\tb\nc\u00A0d", "a b c d"},
    {"zero-width space is not white space", "a\u200Bb", "a\u200Bb"},
    {"not equal sign loses its mark", "≠", "="},
    {"hangul recomposed", "한국어", "한국어"},
    {"ascii punctuation kept", "AC/DC - Back In Black!", "ac/dc - back in black!"},
    {"ideographic space", "東京\u3000Tokyo", "東京 tokyo"},
    {"ill-formed utf-8 becomes a replacement character",
     "a\xff"
     "B",
     "a\uFFFDb"},
};

TEST(FoldKey, Cases) {
  for (const FoldCase& c : kFoldCases) {
    SCOPED_TRACE(c.name);
    // The comparison is byte for byte, so a result that only looks the same, such as Hangul left
    // in separate jamo, fails.
    EXPECT_EQ(fold_key(c.input), c.expected);
  }
}

TEST(FoldKey, DecomposedAndComposedInputMeet) {
  // "ế" typed as one character and as e + circumflex + acute.
  EXPECT_EQ(fold_key("Bi\u1EBFt"), fold_key("Bie\u0302\u0301t"));
  // The equality above would also hold if both folds kept their accents, so the key itself is
  // pinned here.
  EXPECT_EQ(fold_key("Bi\u1EBFt"), "biet");
}

TEST(SongSearchKey, JoinsTheNonEmptyFoldsByLineFeeds) {
  EXPECT_EQ(song_search_key("Hello World", std::nullopt, "Best Of", "01 Hello.MP3"),
            "hello world\nbest of\n01 hello.mp3");
  // White space and a lone combining accent both fold to nothing. Emptiness is therefore judged
  // after folding, and no blank line is left in the key.
  EXPECT_EQ(song_search_key("  ", std::string("\u0301"), std::nullopt, "Tình Ca.flac"),
            "tinh ca.flac");
  EXPECT_EQ(song_search_key(std::nullopt, std::nullopt, std::nullopt, ""), "");
}

} // namespace
} // namespace tembro_library::store
