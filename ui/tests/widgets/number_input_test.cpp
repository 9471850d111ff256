// The number input: the step rule as a table, and up / down and the buttons through
// real dispatch while its text input is focused.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/widgets.hpp>

namespace {

using namespace ui;
using widgets::NumberStep;
using widgets::TextInputState;

// Checks number stepping at two levels. The table calls widgets::step_number directly, with no app
// or window, and compares the optional text it returns. The second test renders a small form,
// focuses its text input and sends typed text, arrow keys and button clicks through a test window.
// After each action it reads the text back from the entity it shares with the form.
TEST(StepNumber, ParsesOrZeroStepsClampsAndNeverMovesBackwards) {
  struct Case {
    const char* text;
    int direction;
    // Step, lower bound, upper bound and decimals, in that order; std::nullopt leaves a side
    // unbounded. With {1, 0, 10, 1}, "9.5" stepped up is 10.5, clamped to 10 and written "10.0".
    NumberStep rule;
    // std::nullopt means the step leaves the text alone, as for "10" stepped up against a maximum
    // of 10.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"5", 1, {1, 0, 10, 0}, "6"},
      {"5", -1, {1, 0, 10, 0}, "4"},
      {"abc", 1, {1, 0, 10, 0}, "1"},
      {"", -1, {1, std::nullopt, std::nullopt, 0}, "-1"},
      {"9.5", 1, {1, 0, 10, 1}, "10.0"},
      {"10", 1, {1, 0, 10, 0}, std::nullopt},
      {"15", 1, {1, 0, 10, 0}, std::nullopt}, // above max: a step up would move it down
      {"15", -1, {1, 0, 10, 0}, "10"},
      {"-3", 1, {1, 0, 10, 0}, "0"},
      {"0.25", 1, {0.25, 0, 1, 2}, "0.50"},
      {" 2 ", -1, {0.5, std::nullopt, std::nullopt, 1}, "1.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(widgets::step_number(c.text, c.direction, c.rule), c.want) << c.text << " " << c.direction;
}

struct Form {
  Entity<TextInputState> number;
  explicit Form(Context<Form>& cx) : number(TextInputState::make(cx.app())) {}
  Div render(Window&, Context<Form>&) {
    return div().p(px(10)).child(widgets::number_input(number, "n", NumberStep{2, 0, 6, 0},
                                                       into_any_element(div().w(px(20)).h(px(20))),
                                                       into_any_element(div().w(px(20)).h(px(20))))
                                     .w(px(200)));
  }
};

TEST(NumberInput, UpDownAndButtonsStepTheFocusedInput) {
  test::TestApp app;
  widgets::init(app.cx());
  auto window = app.open_window<Form>({300, 100}, [](Window&, App& cx) {
    return cx.new_entity<Form>([](Context<Form>& c) { return Form(c); });
  });
  Entity<TextInputState> number =
      window.update([](Form& f, Window&, Context<Form>&) { return f.number; });
  window.update([&](Form&, Window& w, Context<Form>&) { number.read(app.cx()).focus_handle().focus(w); });
  window.draw();
  window.simulate_input("3");
  window.simulate_keystrokes("up");
  EXPECT_EQ(number.read(app.cx()).text(), "5");
  // From 5 the first up reaches 7 and is clamped to 6; the second finds the value already at the
  // maximum and changes nothing.
  window.simulate_keystrokes("up up");
  EXPECT_EQ(number.read(app.cx()).text(), "6");
  window.simulate_click(window.bounds_of("dec").center());
  EXPECT_EQ(number.read(app.cx()).text(), "4");
  window.simulate_click(window.bounds_of("inc").center());
  EXPECT_EQ(number.read(app.cx()).text(), "6");
  // One press more than needed: 6 goes to 4, 2 and 0, and the fourth stays at the minimum.
  window.simulate_keystrokes("down down down down");
  EXPECT_EQ(number.read(app.cx()).text(), "0");
}

} // namespace
