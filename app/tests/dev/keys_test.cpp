// Reading input scripts: the steps of valid tokens and the exact messages of invalid ones.
#include <tembro/dev/keys.hpp>

#include <chrono>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tembro::dev {
namespace {

using namespace std::chrono_literals;

// Checks the reader of input scripts and its two helpers by exact comparison. parse_script()
// splits the text at white space and returns one step per token, with the token's text and a typed
// action, or an error for the first token it cannot read. pause_after() gives the delay that
// follows an action, and state_field() takes one value out of a state line. std::get throws when
// an action has another type, so a wrong kind fails the test as well.
TEST(KeysParse, StepsOfValidTokens) {
  // The separators are mixed on purpose: leading and double spaces, a no-break space before
  // "space", and a tab and newline at the end. None of them may yield an empty step.
  auto steps = parse_script(
      "  down@10,20 dbl@1.5,-2 up@10,20 move@0,0 drag@30,40 wait@+5 wait@500 shot@my-shot_1 "
      "state@ state@after ctrl-k move@1e2,10.5\u00a0space\t\n");
  ASSERT_TRUE(steps) << steps.error();
  std::vector<std::string> texts;
  for (const KeyStep& s : *steps)
    texts.push_back(s.text);
  // The text of a step stays as written, so "wait@+5" keeps its plus sign though its value is 5.
  EXPECT_EQ(texts, (std::vector<std::string>{"down@10,20", "dbl@1.5,-2", "up@10,20", "move@0,0",
                                             "drag@30,40", "wait@+5", "wait@500", "shot@my-shot_1",
                                             "state@", "state@after", "ctrl-k", "move@1e2,10.5",
                                             "space"}));
  const auto& a = *steps;
  // A double click is a press with a count of 2, and a drag is a move with its flag set.
  EXPECT_EQ(std::get<PointerPress>(a[0].action), (PointerPress{{10, 20}, 1}));
  EXPECT_EQ(std::get<PointerPress>(a[1].action), (PointerPress{{1.5f, -2}, 2}));
  EXPECT_EQ(std::get<PointerRelease>(a[2].action), (PointerRelease{{10, 20}}));
  EXPECT_EQ(std::get<PointerMove>(a[3].action), (PointerMove{{0, 0}, false}));
  EXPECT_EQ(std::get<PointerMove>(a[4].action), (PointerMove{{30, 40}, true}));
  EXPECT_EQ(std::get<Wait>(a[5].action).milliseconds, 5u);
  EXPECT_EQ(std::get<Shot>(a[7].action).name, "my-shot_1");
  // A state label may be empty, unlike the name of a shot.
  EXPECT_EQ(std::get<State>(a[8].action).label, "");
  EXPECT_EQ(std::get<Keystroke>(a[10].action).chord.key, "k");
  EXPECT_TRUE(std::get<Keystroke>(a[10].action).chord.modifiers.control);
  // Coordinates take an exponent, so 1e2 becomes 100.
  EXPECT_EQ(std::get<PointerMove>(a[11].action), (PointerMove{{100, 10.5f}, false}));
}

TEST(KeysParse, RightButtonStepsNameTheRightButton) {
  auto steps = parse_script("rdown@10,20 rup@1.5,2 down@3,4");
  ASSERT_TRUE(steps) << steps.error();
  // The button is the last member of a press or release; the count stays 1 for a right press.
  EXPECT_EQ(std::get<PointerPress>((*steps)[0].action),
            (PointerPress{{10, 20}, 1, ui::MouseButton::Right}));
  EXPECT_EQ(std::get<PointerRelease>((*steps)[1].action),
            (PointerRelease{{1.5f, 2}, ui::MouseButton::Right}));
  EXPECT_EQ(std::get<PointerPress>((*steps)[2].action).button, ui::MouseButton::Left);
  auto bad = parse_script("rdown@1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "--keys `rdown@1`: expected <kind>@<x>,<y>");
}

TEST(KeysParse, WheelStepsTakeAPointAndLines) {
  auto steps = parse_script("wheel@10,20,1 wheel@5.5,6,-2.5");
  ASSERT_TRUE(steps) << steps.error();
  EXPECT_EQ(std::get<PointerWheel>((*steps)[0].action), (PointerWheel{{10, 20}, 1}));
  EXPECT_EQ(std::get<PointerWheel>((*steps)[1].action), (PointerWheel{{5.5f, 6}, -2.5f}));
  // One token lacks the lines, one has lines that are no number, and one has nothing after the
  // sign.
  for (const char* bad : {"wheel@10,20", "wheel@1,2,x", "wheel@"}) {
    auto parsed = parse_script(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_NE(parsed.error().find("expected wheel@<x>,<y>,<lines>"), std::string::npos)
        << parsed.error();
  }
}

TEST(KeysParse, UntilStepsNameAFieldAndTheValueItWaitsFor) {
  // The field ends at the first "=", and the rest is the value: "x=a=b" gives the field "x" with
  // the value "a=b". The value may be empty or hold a comma.
  auto steps = parse_script("until@library=empty until@title= until@bounds=0,0 until@x=a=b");
  ASSERT_TRUE(steps) << steps.error();
  EXPECT_EQ(std::get<Until>((*steps)[0].action), (Until{"library", "empty"}));
  EXPECT_EQ(std::get<Until>((*steps)[1].action), (Until{"title", ""}));
  EXPECT_EQ(std::get<Until>((*steps)[2].action), (Until{"bounds", "0,0"}));
  EXPECT_EQ(std::get<Until>((*steps)[3].action), (Until{"x", "a=b"}));
  EXPECT_EQ(pause_after((*steps)[0].action), 0ms);
  // In turn: no field or value, no "=", an empty field, a hyphen in the field, and a letter
  // outside ASCII.
  for (const char* bad : {"until@", "until@layers", "until@=1", "until@a-b=1", "until@café=1"}) {
    auto parsed = parse_script(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error(), fmt::format("--keys `{}`: until@<field>=<value>: a field of letters, "
                                          "digits or _, then =",
                                          bad));
  }
}

// The fields of a STATE line's text: a value may hold a space (the bounds), the title
// runs to the end and may look like fields itself.
TEST(KeysParse, FieldsOfAStateLine) {
  const std::string line = "maximized=false bounds=10,20 800x600 player=idle layers=0 cards=12 "
                           "title=Night layers=5 and cards=x";
  struct Case {
    const char* field;
    std::optional<std::string> value;
  };
  // A name must match as a whole, so "card" and "ards" do not find "cards". The "layers=5" and
  // "cards=x" inside the title must not replace the real fields, which give 0 and 12.
  const Case cases[] = {
      {"maximized", "false"}, {"bounds", "10,20 800x600"},
      {"player", "idle"},     {"layers", "0"},
      {"cards", "12"},        {"title", "Night layers=5 and cards=x"},
      {"card", std::nullopt}, {"ards", std::nullopt},
      {"and", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(state_field(line, c.field), c.value) << c.field;
  // A title present but empty gives an empty string, while a missing title gives no value.
  EXPECT_EQ(state_field("maximized=true bounds=0,0 1x1 title=", "title"), "");
  EXPECT_EQ(state_field("maximized=true bounds=0,0 1x1", "title"), std::nullopt);
  // An empty value ends where the next field begins and does not swallow "b=2".
  EXPECT_EQ(state_field("a= b=2", "a"), "");
}

TEST(KeysParse, EmptyScriptsHaveNoSteps) {
  // U+3000, the ideographic space, separates tokens too. A script of nothing but white space is
  // valid and has no steps.
  for (const char* script : {"", "   ", "\t \n \u3000"}) {
    auto steps = parse_script(script);
    ASSERT_TRUE(steps);
    EXPECT_TRUE(steps->empty()) << script;
  }
}

TEST(KeysParse, MessagesOfInvalidTokens) {
  struct Case {
    const char* script;
    const char* message;
  };
  // The number 18446744073709551616 is 2^64, one more than a 64-bit unsigned integer holds. The
  // coordinates are read before the kind is judged: "click@a,b" complains about the point, and
  // "click@1,2" about the unknown kind. In the strings with raw bytes, the "z" ends the hex
  // escape, since a letter such as "b" would be read as part of it.
  const Case cases[] = {
      {"wait@-5", "--keys `wait@-5`: wait@<ms>: invalid digit found in string"},
      {"wait@5ms", "--keys `wait@5ms`: wait@<ms>: invalid digit found in string"},
      {"wait@+", "--keys `wait@+`: wait@<ms>: invalid digit found in string"},
      {"wait@", "--keys `wait@`: wait@<ms>: cannot parse integer from empty string"},
      {"wait@18446744073709551616",
       "--keys `wait@18446744073709551616`: wait@<ms>: number too large to fit in target type"},
      {"shot@", "--keys `shot@`: shot@<name>: letters, digits, - or _"},
      {"shot@caf\u00e9", "--keys `shot@caf\u00e9`: shot@<name>: letters, digits, - or _"},
      {"hold@", "--keys `hold@`: hold@<name>: letters, digits, - or _"},
      {"hold@../x", "--keys `hold@../x`: hold@<name>: letters, digits, - or _"},
      // Every kind the parser takes is named.
      {"DOWN@1,2", "--keys `DOWN@1,2`: unknown `DOWN@` \u2014 down | dbl | up | rdown | rup | "
                   "move | drag | wheel | wait | shot | state | hold | until"},
      {"click@1,2", "--keys `click@1,2`: unknown `click@` \u2014 down | dbl | up | rdown | rup | "
                    "move | drag | wheel | wait | shot | state | hold | until"},
      {"@1,2", "--keys `@1,2`: unknown `@` \u2014 down | dbl | up | rdown | rup | move | drag | "
               "wheel | wait | shot | state | hold | until"},
      {"down@1", "--keys `down@1`: expected <kind>@<x>,<y>"},
      {"down@1,2,3", "--keys `down@1,2,3`: expected <kind>@<x>,<y>"},
      {"click@a,b", "--keys `click@a,b`: expected <kind>@<x>,<y>"},
      {"ctrl-", "--keys `ctrl-`: Invalid keystroke \"ctrl-\". Expected a sequence of modifiers "
                "(`ctrl`, `alt`, `shift`, `fn`, `cmd`, `super`, or `win`) followed by a key, "
                "separated by `-`."},
      // A stray byte or an overlong form of a space is not white space: it stays in the
      // token (whose bytes the message repeats as they stand).
      {"shot@a\xA0z", "--keys `shot@a\xA0z`: shot@<name>: letters, digits, - or _"},
      {"shot@a\xC0\xA0z", "--keys `shot@a\xC0\xA0z`: shot@<name>: letters, digits, - or _"},
      // Parsing stops at the first invalid token.
      {"ctrl-k wait@1 wait@x", "--keys `wait@x`: wait@<ms>: invalid digit found in string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto steps = parse_script(c.script);
    ASSERT_FALSE(steps);
    EXPECT_EQ(steps.error(), c.message);
  }
}

TEST(KeysParse, PausesAfterEachKindOfStep) {
  auto steps = parse_script("down@1,1 up@1,1 move@1,1 ctrl-k wait@500 shot@a state@b hold@c");
  ASSERT_TRUE(steps);
  EXPECT_EQ(std::get<Hold>(steps->back().action).name, "c");
  std::vector<ui::Duration> pauses;
  for (const KeyStep& s : *steps)
    pauses.push_back(pause_after(s.action));
  // Pointer steps go on at once, a keystroke and a shot are followed by 300 ms, and a wait lasts
  // its own 500 ms. State and hold add no pause.
  EXPECT_EQ(pauses, (std::vector<ui::Duration>{0ms, 0ms, 0ms, 300ms, 500ms, 300ms, 0ms, 0ms}));
}

} // namespace
} // namespace tembro::dev
