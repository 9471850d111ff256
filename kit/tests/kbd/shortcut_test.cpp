/*
 * Checks two text functions with tables of cases: one splits a shortcut such as "Ctrl+K" into its
 * keys, the other turns a key's name into the label shown for it. Neither needs an application or
 * a window.
 */
#include <kelvane/kbd/shortcut.hpp>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Parts = std::vector<std::string>;

// A plus is a key where a key is expected and a separator after one. So "a+++b" reads as a,
// separator, plus key, separator, b, while in "++" the second plus is a trailing separator and
// adds nothing.
TEST(SplitShortcut, Cases) {
  struct Case {
    const char* name;
    const char* text;
    Parts expected;
  };
  const Case cases[] = {
      {"two keys", "Ctrl+K", {"Ctrl", "K"}},
      {"empty", "", {}},
      {"lone plus", "+", {"+"}},
      {"plus key last", "Ctrl++", {"Ctrl", "+"}},
      {"spaces keep the key expected", "Ctrl + +", {"Ctrl", "+"}},
      {"trailing separator", "Ctrl+", {"Ctrl"}},
      {"two plus signs", "++", {"+"}},
      {"plus between keys", "a+++b", {"a", "+", "b"}},
      {"trimmed", " a + b ", {"a", "b"}},
      {"unicode white space trimmed", "\u3000Ctrl\u00A0+\u2003K", {"Ctrl", "K"}},
      {"three keys kept as written", "ctrl+Shift+p", {"ctrl", "Shift", "p"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kbd::split_shortcut(c.text), c.expected);
  }
}

// The special names match only in lower case: "pagedown" becomes "PgDn", but "PageDown" stays as
// it is. Otherwise just the first letter is raised, which can lengthen the text, as "ß" gives
// "SS".
TEST(KeyLabel, Cases) {
  struct Case {
    const char* key;
    const char* label;
  };
  const Case cases[] = {
      {"pagedown", "PgDn"}, {"pageup", "PgUp"}, {"escape", "Esc"}, {"delete", "Del"},
      {"a", "A"},           {"f", "F"},         {"ß", "SS"},       {"é", "É"},
      {"f10", "F10"},       {"f255", "F255"},   {"f256", "F256"},  {"f1x", "F1x"},
      {"f+5", "F+5"},       {"fn", "Fn"},       {"tab", "Tab"},    {"enter", "Enter"},
      {"home", "Home"},     {"PageDown", "PageDown"}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(menu::key_label(c.key), c.label);
  }
}

} // namespace
} // namespace kelvane
