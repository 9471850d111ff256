// ui/widgets/number_input.hpp: a text input for numbers with two step buttons.
//
// number_input lays out the input and the caller's two buttons (decrement first) in a
// row, in key context "NumberInput", where up and down step the value. A step parses the
// text (anything unparsable counts as 0), adds or takes the step, clamps to min and max,
// and writes it with the configured count of decimals. A step never moves against its
// direction: a value above max stays where it is on a step up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <ui/action.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/widgets/text_input.hpp>

namespace ui::widgets {

UI_ACTION(NumberUp, "number_input::Up");
UI_ACTION(NumberDown, "number_input::Down");

struct NumberStep {
  double step = 1;
  std::optional<double> min, max;
  int decimals = 0;
};

// The text after one step up (direction > 0) or down; none when it would not move.
std::optional<std::string> step_number(std::string_view text, int direction, const NumberStep& rule);

// Installs the up / down bindings once per app (widgets::init does it).
void init_number_input(App& app);

Div number_input(const Entity<TextInputState>& state, ElementId id, NumberStep rule,
                 AnyElement dec_button, AnyElement inc_button);

} // namespace ui::widgets
