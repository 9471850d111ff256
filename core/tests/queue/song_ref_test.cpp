/*
 * Fixes when two song references are the same song and how a reference is written to and read from
 * JSON. A reference holds either a library id or an external path, and the two kinds never compare
 * equal. Equality and hash have to agree, because references are kept in unordered sets. Reading
 * is strict, so text that is valid JSON but has another shape gives an error instead of a guessed
 * reference.
 */
#include <tembro_core/queue/song_ref.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

namespace tembro_core::queue {
namespace {

using Json = nlohmann::ordered_json;

TEST(SongRef, EqualityAndHashFollowThePathKey) {
  struct Case {
    const char* name;
    SongRef a;
    SongRef b;
    bool equal;
  };
  const Case cases[] = {
      {"same library id", SongRef::library(7), SongRef::library(7), true},
      {"other library id", SongRef::library(7), SongRef::library(8), false},
      {"library never equals external", SongRef::library(7), SongRef::external("7"), false},
      {"trailing slash ignored", SongRef::external("/music/A.mp3/"),
       SongRef::external("/music/A.mp3"), true},
      {"case matters", SongRef::external("/music/A.mp3"), SongRef::external("/music/a.mp3"), false},
      {"backslash is a name character", SongRef::external("/music\\a.mp3"),
       SongRef::external("/music/a.mp3"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    // Hashes are compared for equal pairs alone, since unequal references may share a hash without
    // breaking a set.
    if (c.equal) {
      EXPECT_EQ(c.a.hash(), c.b.hash());
    }
  }
  // The kind byte keeps id 0 and an empty path apart.
  EXPECT_NE(SongRef::library(0).hash(), SongRef::external("").hash());
}

TEST(SongRef, HashSetMergesEqualReferences) {
  std::unordered_set<SongRef> set{SongRef::external("/m/a.mp3"), SongRef::external("/m/a.mp3//"),
                                  SongRef::external("/m/A.mp3"), SongRef::library(1),
                                  SongRef::library(1)};
  // Five references make three songs: the trailing slashes merge the first two, "A.mp3" differs in
  // case, and the repeated library id counts once.
  EXPECT_EQ(set.size(), 3u);
}

TEST(SongRef, JsonForm) {
  EXPECT_EQ(SongRef::library(-3).to_json().dump(), R"({"library":-3})");
  EXPECT_EQ(SongRef::external("/m/a b.mp3").to_json().dump(), R"({"external":"/m/a b.mp3"})");
  EXPECT_EQ(SongRef::library(42).to_json().dump(2), "{\n  \"library\": 42\n}");
  // Ill-formed bytes are written as U+FFFD so that the text is valid JSON.
  EXPECT_EQ(SongRef::external("/m/\xff.mp3").to_json().dump(),
            "{\"external\":\"/m/\xEF\xBF\xBD.mp3\"}");
  // The JSON type is a template argument, so the same form can go into a document of plain
  // nlohmann::json.
  EXPECT_EQ(SongRef::library(5).to_json<nlohmann::json>().dump(), R"({"library":5})");
}

TEST(SongRef, ReadsOnlyTheTwoShapes) {
  struct Case {
    const char* text;
    std::optional<SongRef> expected; // nullopt: rejected
  };
  // Ids must be JSON integers within int64. 9223372036854775808 still parses as an unsigned
  // number, so the reader has to check the range, as a plain conversion would wrap to the lowest
  // id. One below the minimum parses as a floating-point number and is refused like 1.0.
  const Case cases[] = {
      {R"({"library": 9223372036854775807})", SongRef::library(INT64_MAX)},
      {R"({"library": -9223372036854775808})", SongRef::library(INT64_MIN)},
      {R"({"library": 0})", SongRef::library(0)},
      {R"({"external": "/m/a.mp3"})", SongRef::external("/m/a.mp3")},
      {R"({"library": 9223372036854775808})", std::nullopt},
      {R"({"library": -9223372036854775809})", std::nullopt},
      {R"({"library": 1.0})", std::nullopt},
      {R"({"library": "1"})", std::nullopt},
      {R"({"library": null})", std::nullopt},
      {R"({"library": 1, "external": "x"})", std::nullopt},
      {R"({"external": 5})", std::nullopt},
      {R"({"other": 5})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([{"library": 1}])", std::nullopt},
      {R"("library")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text is well-formed JSON, so a rejection comes from from_json and not from the parser.
    auto read = SongRef::from_json(Json::parse(c.text));
    if (c.expected) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *c.expected);
      EXPECT_EQ(read->is_library(), c.expected->is_library());
    } else {
      EXPECT_FALSE(read);
    }
  }
}

TEST(SongRef, RoundTripKeepsThePath) {
  SongRef ref = SongRef::external("/Music/Ä b\\c.flac");
  auto back = SongRef::from_json(ref.to_json());
  ASSERT_TRUE(back);
  ASSERT_NE(back->external_path(), nullptr);
  // Compares the paths themselves, because equality of references ignores trailing slashes and
  // could hide a changed path.
  EXPECT_EQ(*back->external_path(), *ref.external_path());
  EXPECT_EQ(SongRef::from_json(SongRef::library(-3).to_json())->library_id(), -3);
}

} // namespace
} // namespace tembro_core::queue
