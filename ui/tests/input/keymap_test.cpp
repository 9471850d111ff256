// Keystroke texts, context predicates against key-context stacks, binding precedence
// and the action registry.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/action.hpp>
#include <ui/keymap.hpp>
#include <ui/keystroke.hpp>

namespace {

using namespace ui;

// Drives the keystroke parser, the context predicates, the keymap and the action registry through
// their public calls, without opening a window. Case tables feed text to the two parsers and
// compare the parsed value or the failure. Small helpers then build context stacks and bindings,
// which the keymap test queries by keystroke and by action. The actions declared here carry no
// data: their type and name tell bindings apart, and the registry test at the end looks them up
// again.
UI_ACTION(Open, "test::Open");
UI_ACTION(Close, "test::Close");
UI_ACTION(Toggle, "test::Toggle");

TEST(Keystroke, ParsesModifiersAndKeysAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    const char* key = "";
    Modifiers modifiers{};
    // to_string uses its own modifier order and spelling, so this can differ from the input:
    // super-alt-fn-up comes back as alt-fn-super-up, and cmd-k and win-k both as super-k. Rejected
    // rows leave the fields after ok at their defaults.
    const char* round_trip = "";
  } cases[] = {
      {"ctrl-shift-p", true, "p", {.control = true, .shift = true}, "ctrl-shift-p"},
      {"shift-f10", true, "f10", {.shift = true}, "shift-f10"},
      {"pageup", true, "pageup", {}, "pageup"},
      {"ctrl--", true, "-", {.control = true}, "ctrl--"},
      {"-", true, "-", {}, "-"},
      {"cmd-k", true, "k", {.platform = true}, "super-k"},
      {"win-k", true, "k", {.platform = true}, "super-k"},
      {"super-alt-fn-up",
       true,
       "up",
       {.alt = true, .platform = true, .function = true},
       "alt-fn-super-up"},
      {"Ctrl-A", true, "a", {.control = true}, "ctrl-a"},
      {"f24", true, "f24", {}, "f24"},
      {"ö", true, "ö", {}, "ö"},
      {"shift", true, "shift", {}, "shift"},
      {"ctrl-", false},
      {"", false},
      {"ctrl--x", false},
      {"hyper-a", false},
      {"ctrl-pgup", false},
      {"f25", false},
      {"f0", false},
      {"--", false},
      {"a-b", false},
  };
  // A dash is both separator and key: ctrl-- reads as Control plus the dash key, while ctrl- is
  // refused because no key follows the separator.
  for (const Case& c : cases) {
    Result<Keystroke> parsed = Keystroke::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidKeystroke) << c.text;
      EXPECT_EQ(parsed.error().message(),
                std::string("Invalid keystroke \"") + c.text +
                    "\". Expected a sequence of modifiers (`ctrl`, `alt`, `shift`, `fn`, `cmd`, "
                    "`super`, or `win`) followed by a key, separated by `-`.");
      // A failed parse holds no keystroke, so the checks below must not dereference it.
      continue;
    }
    EXPECT_EQ(parsed->key, c.key) << c.text;
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->to_string(), c.round_trip) << c.text;
  }
}

TEST(Keystroke, TheTypedTextFollowsShiftAndSpace) {
  EXPECT_EQ(Keystroke::parse("shift-a")->key_char, "A");
  EXPECT_EQ(Keystroke::parse("a")->key_char, "a");
  EXPECT_EQ(Keystroke::parse("space")->key_char, " ");
  // Enter types no text, so the optional is empty instead of holding the key's name.
  EXPECT_FALSE(Keystroke::parse("enter")->key_char.has_value());
}

// Names run from the outermost context to the innermost, so an entry's index is the depth that
// match reports. The list is taken by value so that its strings can be moved out.
std::vector<KeyContext> stack_of(std::vector<std::string> names) {
  std::vector<KeyContext> stack;
  for (std::string& name : names)
    stack.emplace_back(std::move(name));
  return stack;
}

TEST(ContextPredicate, IsTrueAgainstTheWholeStackWithTheDepthOfItsDeepestMatch) {
  struct Case {
    const char* predicate;
    std::vector<std::string> stack;
    // Index of the deepest entry that satisfies the predicate, or nullopt when it is false.
    // Workspace && Select on Workspace, Pane, Select gives 2: the two names may match at different
    // levels, and the deeper one counts.
    std::optional<int> depth;
  } cases[] = {
      {"Select", {"Workspace", "Select"}, 1},
      {"Workspace", {"Workspace", "Select"}, 0},
      {"Select && !Input", {"Workspace", "Select"}, 1},
      {"Select && !Input", {"Workspace", "Select", "Input"}, std::nullopt},
      {"!Input", {"Workspace"}, 0},
      {"!Input", {"Input", "Select"}, std::nullopt}, // "!" looks at the whole stack
      {"Workspace && Select", {"Workspace", "Pane", "Select"}, 2},
      {"Menu", {"Workspace"}, std::nullopt},
      {"!!Menu", {"Menu"}, 0},
      {"Menu", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Result<ContextPredicate> predicate = ContextPredicate::parse(c.predicate);
    ASSERT_TRUE(predicate.has_value()) << c.predicate;
    EXPECT_EQ(predicate->match(stack_of(c.stack)), c.depth) << c.predicate;
  }
  // The grammar has names, ! and && but no ||, parentheses or single &, and an operator without
  // its operand is an error.
  for (const char* bad : {"", "a &&", "&& a", "a || b", "(a)", "a & b", "!"})
    EXPECT_FALSE(ContextPredicate::parse(bad).has_value()) << bad;
}

KeyBinding binding(const char* keys, AnyAction action, std::optional<std::string_view> context) {
  Result<KeyBinding> made = KeyBinding::make(keys, action, context);
  EXPECT_TRUE(made.has_value()) << keys;
  return *made;
}

// For the stack Workspace, Pane the two Pane bindings (depth 1) come first, the later added Open
// ahead of Close. Toggle at depth 0 follows, and the Open without a context ranks last, below even
// the outermost match.
TEST(Keymap, DeeperFirstThenLaterFirstAndNoActionShadowsLowerBindings) {
  Keymap keymap;
  keymap.add({
      binding("enter", Open{}, std::nullopt),  // 2
      binding("enter", Close{}, "Pane"),       // 3
      binding("enter", Toggle{}, "Workspace"), // 4
      binding("enter", Open{}, "Pane"),        // 5
      binding("enter", NoAction{}, "Editor"),  // 6
      binding("ctrl-enter", Toggle{}, std::nullopt),
  });
  const Keystroke enter = *Keystroke::parse("enter");
  auto names = [&](std::vector<std::string> stack) {
    std::vector<std::string> out;
    // The @ marks a binding that has a context, which tells the two kinds of Open binding apart in
    // the expected lists.
    for (const KeyBinding* b : keymap.bindings_for(enter, stack_of(stack)))
      out.push_back(std::string(b->action().name()) + (b->has_context() ? "@" : ""));
    return out;
  };
  EXPECT_EQ(
      names({"Workspace", "Pane"}),
      (std::vector<std::string>{"test::Open@", "test::Close@", "test::Toggle@", "test::Open"}));
  EXPECT_EQ(names({}), (std::vector<std::string>{"test::Open"}));
  EXPECT_EQ(names({"Workspace", "Pane", "Editor"}).front(), "ui::NoAction@");

  // The shortcut hint: the binding that fires first, unless a NoAction shadows it.
  std::vector<KeyContext> pane = stack_of({"Workspace", "Pane"});
  // Open precedes Close on this key in Pane, yet the hint for Close is still enter: another real
  // action ahead of it does not hide it.
  EXPECT_EQ(keymap.highest_for(Close{}, pane)->keystroke().to_string(), "enter");
  // Toggle also has ctrl-enter, added later, but a binding with a matching context outranks one
  // without.
  EXPECT_EQ(keymap.highest_for(Toggle{}, pane)->keystroke().to_string(), "enter");
  // NoAction matches at depth 2 and shadows enter. Close has no other key, so no hint is left.
  EXPECT_FALSE(keymap.highest_for(Close{}, stack_of({"Workspace", "Pane", "Editor"})).has_value());
  // The shadow covers one keystroke, so Toggle falls back to its ctrl-enter binding.
  EXPECT_EQ(keymap.highest_for(Toggle{}, stack_of({"Workspace", "Pane", "Editor"}))
                ->keystroke()
                .to_string(),
            "ctrl-enter");

  // Tab and Shift-Tab move focus unless something else takes them.
  const Keystroke tab = *Keystroke::parse("tab");
  EXPECT_TRUE(keymap.bindings_for(tab, {}).front()->action().is<FocusNext>());
  // Both tab bindings lack a context, so the one added later goes in front of the built-in one.
  keymap.add({binding("tab", Toggle{}, std::nullopt)});
  EXPECT_TRUE(keymap.bindings_for(tab, {}).front()->action().is<Toggle>());
}

TEST(KeyBinding, RejectsABadKeystrokeOrContext) {
  EXPECT_EQ(KeyBinding::make("ctrl-", Open{}, std::nullopt).error().kind(),
            ErrorKind::InvalidKeystroke);
  EXPECT_FALSE(KeyBinding::make("a", Open{}, "a ||").has_value());
}

TEST(ActionRegistry, KnowsEveryActionBeforeAnyCallAndBuildsThemByName) {
  // Nothing in this test registers an action; the names must be present from the UI_ACTION
  // declarations alone.
  std::vector<std::string_view> names = ActionRegistry::get().names();
  for (std::string_view name : {"ui::NoAction", "ui::FocusNext", "ui::FocusPrev", "test::Open",
                                "test::Close", "test::Toggle"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  Result<AnyAction> built = ActionRegistry::get().build("test::Close");
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->is<Close>());
  EXPECT_EQ(*built, AnyAction(Close{}));
  EXPECT_NE(*built, AnyAction(Open{}));
  EXPECT_FALSE(ActionRegistry::get().build("test::Missing").has_value());
}

} // namespace
