/*
 * Exercises the menu's highlight and type-ahead logic as plain functions over a list of labels,
 * each with a flag for whether it can be selected. No window is needed: a list, a current index
 * and a move or query go in, and an optional index comes out. The last test covers how keystrokes
 * are turned into the text shown beside an entry.
 */
#include <kelvane/menu/menu.hpp>

#include <gtest/gtest.h>

namespace kelvane::menu {
namespace {

using Index = std::optional<std::size_t>;
// Stands for no highlight as an input and for no match as a result.
constexpr Index kNone = std::nullopt;

// Label, Separator, A, B (disabled), C.
Entries mixed() { return {{"", false}, {"", false}, {"A", true}, {"B", false}, {"C", true}}; }

// In the mixed list only 2 and 4 can be selected. Next from 4 wraps past 0 and 1 to 2, and
// previous from 2 wraps back to 4. With no current entry, next acts like first and previous like
// last.
TEST(MenuNavigation, MovesSkipLabelsSeparatorsAndDisabledEntriesAndWrap) {
  struct Case {
    Index current;
    HighlightMove move;
    Index expected;
  };
  const std::vector<Case> cases{
      {kNone, HighlightMove::next(), 2},  {4, HighlightMove::next(), 2},
      {2, HighlightMove::next(), 4},      {kNone, HighlightMove::prev(), 4},
      {2, HighlightMove::prev(), 4},      {4, HighlightMove::prev(), 2},
      {kNone, HighlightMove::first(), 2}, {4, HighlightMove::first(), 2},
      {kNone, HighlightMove::last(), 4},  {2, HighlightMove::last(), 4},
      // An index past the end counts as none.
      {9, HighlightMove::next(), 2},      {9, HighlightMove::prev(), 4},
  };
  for (const Case& c : cases) {
    // Prints -1 for no current entry, as the optional has no number to show.
    SCOPED_TRACE(testing::Message() << "from " << (c.current ? int(*c.current) : -1) << " move "
                                    << int(c.move.kind));
    EXPECT_EQ(move_highlight(mixed(), c.current, c.move), c.expected);
  }
}

// A list with nothing to select must end the search with none, even when the current index is a
// label.
TEST(MenuNavigation, NothingSelectableLeavesNoIndexAndALoneEntryStays) {
  const Entries none{{"", false}, {"", false}, {"B", false}};
  for (const HighlightMove& m : {HighlightMove::next(), HighlightMove::prev(), HighlightMove::first(),
                                 HighlightMove::last(), HighlightMove::type_ahead("b")}) {
    EXPECT_EQ(move_highlight(none, kNone, m), kNone);
    EXPECT_EQ(move_highlight(none, 0, m), kNone);
  }
  EXPECT_EQ(move_highlight({}, kNone, HighlightMove::next()), kNone);
  // From 1 the search passes the two unselectable neighbours, wraps and comes back to 1.
  const Entries lone{{"", false}, {"Only", true}, {"", false}};
  EXPECT_EQ(move_highlight(lone, 1, HighlightMove::next()), 1u);
  EXPECT_EQ(move_highlight(lone, 1, HighlightMove::prev()), 1u);
}

// A single letter looks after the current entry, so "s" goes from 0 to 1, 1 to 2 and 2 back to 0.
// A repeated letter counts as that letter, so "ss" from 0 gives 1. A longer query may keep the
// current entry: "se" stays on 1, while "set" moves on to 2. Outer spaces are dropped, inner ones
// count.
TEST(MenuNavigation, TypeAheadCyclesOnARepeatedLetterAndRefinesFromTheCurrentEntry) {
  const Entries e{{"Save", true}, {"Select all", true}, {"Settings", true}, {"Open", true}};
  struct Case {
    Index current;
    std::string query;
    Index expected;
  };
  const std::vector<Case> cases{
      {0, "s", 1},      {1, "s", 2},          {2, "s", 0},     {0, "ss", 1},
      {1, "se", 1},     {1, "set", 2},        {kNone, "s", 0}, {kNone, "o", 3},
      {0, "x", kNone},  {0, "", kNone},       {0, "S", 1},     {3, "SAVE", 0},
      {0, "  sa ", 0},  {2, "Select a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(starts_with_ignore_case(e, c.query, c.current), c.expected);
  }
}

TEST(MenuNavigation, TypeAheadIgnoresCaseBeyondAsciiAndSkipsDisabledEntries) {
  const Entries e{{"écouter", false}, {"Zebra", true}, {"étoile", true}, {"ÅSA", true}};
  // Entry 0 also starts with this letter but is disabled, so the match is 2.
  EXPECT_EQ(starts_with_ignore_case(e, "É", 0), 2u);
  EXPECT_EQ(starts_with_ignore_case(e, "ét", kNone), 2u);
  EXPECT_EQ(starts_with_ignore_case(e, "å", 0), 3u);
  EXPECT_EQ(find_prefix_match(e, "éc", 0), kNone); // the only match is disabled
  EXPECT_EQ(find_prefix_match(e, "z", 3), 1u);     // wraps from the start index
}

TEST(MenuShortcutText, ModifiersInTheirFixedOrderThenTheKeyLabel) {
  struct Case {
    std::string_view keystroke;
    std::string_view label;
  };
  // The third case is written with alt first and still comes out with Fn in front, so the order
  // comes from the label code and not from the input.
  for (const Case c : {Case{"ctrl-shift-p", "Ctrl+Shift+P"}, Case{"pagedown", "PgDn"},
                       Case{"alt-fn-super-a", "Fn+Alt+Win+A"}, Case{"shift-f10", "Shift+F10"}}) {
    const auto k = ui::Keystroke::parse(c.keystroke);
    ASSERT_TRUE(k.has_value()) << c.keystroke;
    EXPECT_EQ(keystroke_label(*k), c.label);
  }
  const auto a = ui::Keystroke::parse("ctrl-k");
  const auto b = ui::Keystroke::parse("ctrl-s");
  // A sequence gives one string per keystroke, not one joined text.
  EXPECT_EQ(keystroke_labels({*a, *b}), (std::vector<std::string>{"Ctrl+K", "Ctrl+S"}));
}

} // namespace
} // namespace kelvane::menu
