/*
 * Runs the JSON form of key bindings, and the checks on a list of them, through tables of cases.
 * parse_bindings_json turns text into either a list or one error with its place, while
 * validate_bindings takes a list already read and returns its problems in item order. The writer's
 * output is compared byte for byte and then fed back to the parser to show that the two agree.
 */
#include <tembro_core/keymap/bindings.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tembro_core/keymap/keymap.hpp>

namespace tembro_core::keymap {
namespace {

using settings::KeyBinding;

struct JsonCase {
  const char* name;
  std::string text;
  // Holds either the list or the error, so one comparison covers success and failure.
  tl::expected<std::vector<KeyBinding>, BindingsJsonError> expected;
};

TEST(ParseBindingsJson, Cases) {
  using K = BindingsJsonErrorKind;
  // The numbers after an error's kind are line, column and item index. Lines and columns count
  // from 1: the unterminated array has 30 characters on its second line, so the error is at column
  // 31, just past the end. Of the 100000 opening brackets 128 are accepted and the 129th is the
  // error. A bad item leaves line and column at 0 and gives only its index.
  const JsonCase kCases[] = {
      {"empty array", " [ ] ", std::vector<KeyBinding>{}},
      {"texts kept untrimmed, extra members ignored",
       R"([{"key": " g m ", "command": "nope", "note": 1}])",
       std::vector<KeyBinding>{{" g m ", "nope"}}},
      {"white space only", " \n\t ", tl::unexpected(BindingsJsonError{K::Empty})},
      {"object", R"({"key": "a"})", tl::unexpected(BindingsJsonError{K::NotArray})},
      {"no command member", R"([{"key": "a"}])",
       tl::unexpected(BindingsJsonError{K::MissingField, 0, 0, 0})},
      {"blank key", R"([{"key": "a", "command": "x"}, {"key": "   ", "command": "x"}])",
       tl::unexpected(BindingsJsonError{K::MissingField, 0, 0, 1})},
      {"key of another type", R"([{"key": 1, "command": "x"}])",
       tl::unexpected(BindingsJsonError{K::MissingField, 0, 0, 0})},
      {"item not an object", R"([["a", "x"]])",
       tl::unexpected(BindingsJsonError{K::MissingField, 0, 0, 0})},
      {"unterminated array", "[\n  {\"key\": \"a\", \"command\": \"x\"}",
       tl::unexpected(BindingsJsonError{K::Syntax, 2, 31, 0})},
      {"byte-order mark", "\xEF\xBB\xBF[]", tl::unexpected(BindingsJsonError{K::Syntax, 1, 1, 0})},
      {"nested too deep", std::string(100000, '[') + std::string(100000, ']'),
       tl::unexpected(BindingsJsonError{K::Syntax, 1, 129, 0})},
  };
  for (const JsonCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_bindings_json(c.text), c.expected);
  }
}

TEST(BindingsJsonError, TextKeys) {
  EXPECT_EQ(BindingsJsonError{BindingsJsonErrorKind::Syntax}.text_key(),
            "settings.keys.error.syntax");
  EXPECT_EQ(BindingsJsonError{BindingsJsonErrorKind::MissingField}.text_key(),
            "settings.keys.error.missing_field");
}

struct ValidateCase {
  const char* name;
  std::vector<KeyBinding> bindings;
  std::vector<BindingProblem> expected;
};

TEST(ValidateBindings, Cases) {
  // Duplicate names the later item first and the item already holding the key last. In the final
  // case "a" in item 0 fires before "a b" in item 1 can complete, so item 1 is unreachable as well
  // as unknown, and item 3 points back to item 0.
  const ValidateCase kCases[] = {
      {"defaults are fine", default_bindings(), {}},
      {"duplicate by canonical text",
       {{"Ctrl+K", "open_search"}, {"ctrl+k", "toggle_play"}},
       {Duplicate{1, "ctrl+k", 0}}},
      {"meta is ctrl for duplicates too",
       {{"meta+shift+k", "open_search"}, {"Shift+Ctrl+K", "toggle_play"}},
       {Duplicate{1, "ctrl+shift+k", 0}}},
      {"unreachable sequence names the single chord's item",
       {{"g m", "go_to_library"}, {"g", "play_random"}},
       {Unreachable{0, "g m", 1}}},
      {"unknown command, then its key problem",
       {{"hyper+x", "fly"}},
       {UnknownCommand{0, "fly"},
        InvalidKey{0, "hyper+x", KeyTextError{KeyTextErrorKind::UnknownModifier, "hyper"}}}},
      // An item with an unknown command still holds its key for the duplicate check.
      {"unknown command still claims its key",
       {{"x", "fly"}, {"x", "toggle_play"}},
       {UnknownCommand{0, "fly"}, Duplicate{1, "x", 0}}},
      {"sorted by item index, unreachable after the item's other problems",
       {{"a", "toggle_play"}, {"a b", "nope"}, {"", "next_track"}, {"a", "next_track"}},
       {UnknownCommand{1, "nope"}, Unreachable{1, "a b", 0},
        InvalidKey{2, "", KeyTextError{KeyTextErrorKind::Empty, ""}}, Duplicate{3, "a", 0}}},
  };
  for (const ValidateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_bindings(c.bindings), c.expected);
  }
  EXPECT_EQ(text_key(Unreachable{0, "g m", 1}), "settings.keys.error.unreachable");
}

TEST(BindingsToJson, ExactLayout) {
  EXPECT_EQ(bindings_to_json({}), "[]");
  std::vector<KeyBinding> bindings = {{"ctrl+k", "open_search"},
                                      {"a\"b\\c\b\f\n\r\t\x01\x7f é", "x"}};
  EXPECT_EQ(bindings_to_json(bindings),
            "[\n"
            "  {\n"
            "    \"key\": \"ctrl+k\",\n"
            "    \"command\": \"open_search\"\n"
            "  },\n"
            "  {\n"
            "    \"key\": \"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\x7f é\",\n"
            "    \"command\": \"x\"\n"
            "  }\n"
            "]");
}

TEST(BindingsToJson, DefaultsReadBackUnchanged) {
  auto read = parse_bindings_json(bindings_to_json(default_bindings()));
  // Reading the value of a failed result would be undefined, so the test stops here on an error.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, default_bindings());
}

TEST(BindingsToJson, IllFormedTextIsReplacedNotLost) {
  // The byte 0xFF can't occur in UTF-8, so it is written as U+FFFD while the letter before it
  // survives.
  std::string text = bindings_to_json(std::vector<KeyBinding>{{"a\xFF", "x"}});
  EXPECT_NE(text.find("a\uFFFD"), std::string::npos) << text;
}

} // namespace
} // namespace tembro_core::keymap
