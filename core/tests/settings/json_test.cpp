/*
 * Checks the JSON layer that the settings files rest on. Text goes through parse, which gives
 * either a value or an error with message, line and column; the read functions then turn a value
 * into a number of fixed width or an error sentence, and dump_pretty turns a value back into text
 * or fails. The tests share no state, and the two with many inputs walk a table whose row name is
 * put into the failure output.
 */
#include <tembro_core/settings/json.hpp>

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tembro_core::settings::json {
namespace {

struct SyntaxCase {
  const char* name;
  std::string text;
  std::size_t line;
  std::size_t column;
};

TEST(JsonParse, SyntaxErrorsCarryLineAndColumn) {
  const SyntaxCase kCases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{}", 1, 1},
      {"unterminated array", "[1,", 1, 4},
      {"missing colon", "{\"a\" 1}", 1, 6},
      {"third line", "\n\n  [1 2]", 3, 6},
      {"trailing garbage", "{} x", 1, 4},
      {"ill-formed UTF-8 in a string", "{\"a\": \"\xFF\"}", 1, 8},
      {"number beyond 64-bit floats", "{\n \"a\": 1e400}", 2, 11},
      {"empty text", "", 1, 1},
  };
  for (const SyntaxCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().line, c.line);
    EXPECT_EQ(parsed.error().column, c.column);
    EXPECT_FALSE(parsed.error().message.empty());
    // The JSON library's own exception tag must be gone from the message by the time it gets here.
    EXPECT_EQ(parsed.error().message.find("json.exception"), std::string::npos);
  }
}

TEST(JsonParse, ErrorTextNamesThePosition) {
  auto parsed = parse("[1,");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_TRUE(parsed.error().text().ends_with(" at line 1 column 4")) << parsed.error().text();
}

TEST(JsonParse, NestingLimitStopsAtTheFirstTooDeepBracket) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(128)).has_value());
  auto too_deep = parse("{\"s\": \"[[[[\",\n \"a\": " + nested(128) + "}");
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
  // The object is level 1, so the 128th bracket of the array opens level 129; brackets
  // inside the string do not count.
  EXPECT_EQ(too_deep.error().line, 2u);
  // A space, the quoted key, a colon and a space put the first bracket at column 7, so the 128th
  // is at 7 + 127 = 134.
  EXPECT_EQ(too_deep.error().column, 7u + 127u);
  // A very deep document fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(parse(nested(200000)).has_value());
  // The second argument replaces the default limit of 128 levels, and the limit itself is still
  // allowed.
  EXPECT_TRUE(parse(nested(3), 3).has_value());
  EXPECT_FALSE(parse(nested(4), 3).has_value());
}

TEST(JsonParse, RepeatedKeyKeepsLastValueAtFirstPlace) {
  auto parsed = parse(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->dump(), R"({"a":3,"b":2})");
}

TEST(JsonDump, ThirtyTwoBitFloatsPrintShortest) {
  Json32 object = Json32::object();
  object["a"] = 0.1f;
  object["b"] = 6.0f;
  object["c"] = -1.5f;
  object["d"] = std::numeric_limits<float>::infinity();
  object["e"] = Json32::array();
  object["f"] = std::string("q\"\\\x1f\x7f é");
  auto text = dump_pretty(object);
  ASSERT_TRUE(text.has_value());
  // Printed as a double, 0.1f would come out as 0.10000000149011612. Infinity has no JSON form and
  // becomes null; 0x1f must be escaped, while 0x7f and é pass through as they are.
  EXPECT_EQ(*text, "{\n  \"a\": 0.1,\n  \"b\": 6.0,\n  \"c\": -1.5,\n  \"d\": null,\n"
                   "  \"e\": [],\n  \"f\": \"q\\\"\\\\\\u001f\x7f é\"\n}");
}

TEST(JsonDump, IllFormedStringIsAnError) {
  Json value = std::string("\xFF");
  EXPECT_FALSE(dump_pretty(value).has_value());
}

struct ReadCase {
  const char* name;
  const char* json;
  std::string expected_error; // empty: reads
};

TEST(JsonRead, UnsignedReadersNameWhatWasExpected) {
  // The type is judged before the range: 75.0 is refused although its value is whole and would
  // fit.
  const ReadCase kCases[] = {
      {"u8 in range", "255", ""},
      {"u8 above range", "256", "invalid value: integer `256`, expected u8"},
      {"u8 negative", "-1", "invalid value: integer `-1`, expected u8"},
      {"u8 from a float", "75.0", "invalid type: floating point `75.0`, expected u8"},
      {"u8 from a string", "\"75\"", "invalid type: string \"75\", expected u8"},
      {"u8 from null", "null", "invalid type: null, expected u8"},
      {"u8 from an array", "[]", "invalid type: sequence, expected u8"},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto value = read_u8(*parse(c.json));
    if (c.expected_error.empty()) {
      EXPECT_TRUE(value.has_value());
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error(), c.expected_error);
    }
  }
  // This is 2^64 - 1, which a double cannot hold, so it must stay an integer all the way. The next
  // check is 2^32, one past the largest u32.
  EXPECT_EQ(read_u64(*parse("18446744073709551615")), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(read_u32(*parse("4294967296")).has_value());
}

TEST(JsonRead, FloatsRoundToThirtyTwoBits) {
  EXPECT_EQ(read_f32(*parse("12")), 12.0f);
  EXPECT_EQ(read_f32(*parse("0.1")), 0.1f);
  // Too large for a float but fine as a double, so the reader gives infinity and no error;
  // clamping is left to the caller.
  EXPECT_EQ(read_f32(*parse("1e40")), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_f32(*parse("-1e40")), -std::numeric_limits<float>::infinity());
  // Just above the largest float still rounds down to it.
  EXPECT_EQ(read_f32(*parse("3.4028235e38")), std::numeric_limits<float>::max());
  EXPECT_EQ(read_f32(*parse("true")).error(), "invalid type: boolean `true`, expected f32");
}

} // namespace
} // namespace tembro_core::settings::json
