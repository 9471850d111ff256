/*
 * Builds a number field from a text input between two buttons and steps its text by a rule. Keys
 * and buttons share one closure, which passes the text to step_number and writes back the result,
 * if there is one. The number is kept only as text, so each step parses it afresh.
 */
#include <ui/widgets/number_input.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <ui/app.hpp>
#include <ui/keymap.hpp>
#include <ui/window.hpp>

namespace ui::widgets {

namespace {

struct NumberBindingsInstalled {};

// Text that is not wholly one finite number counts as 0: "12a" stops short of the end, and "inf"
// parses but is not finite.
double parse_or_zero(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  // from_chars takes no leading plus sign, so "+5" would otherwise read as 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  return value;
}

} // namespace

// Returns the new text, or nothing when the field should stay as it is. With step 1 and no
// decimals, "5" going up gives "6".
std::optional<std::string> step_number(std::string_view text, int direction, const NumberStep& rule) {
  const double value = parse_or_zero(text);
  double next = value + (direction > 0 ? rule.step : -rule.step);
  if (rule.min) next = std::max(next, *rule.min);
  if (rule.max) next = std::min(next, *rule.max);
  // Clamping can turn a step around: with max 10, going up from 15 would land on 10, so nothing
  // happens, while going down from 15 does give 10.
  if (direction > 0 ? next < value : next > value) return std::nullopt;
  const int decimals = std::clamp(rule.decimals, 0, 12);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, next);
  std::string out = buffer;
  if (out == std::string_view(text)) return std::nullopt;
  if (out.starts_with("-") && parse_or_zero(out) == 0) out.erase(0, 1); // no "-0"
  return out;
}

void init_number_input(App& app) {
  // The global marks the bindings as installed, so a second call does not add them again.
  if (app.has_global<NumberBindingsInstalled>()) return;
  app.set_global(NumberBindingsInstalled{});
  std::vector<KeyBinding> bindings;
  for (auto [keys, action] : {std::pair{"up", AnyAction(NumberUp{})},
                              std::pair{"down", AnyAction(NumberDown{})}}) {
    Result<KeyBinding> binding = KeyBinding::make(keys, action, "NumberInput");
    if (binding) bindings.push_back(std::move(*binding));
  }
  app.bind_keys(std::move(bindings));
}

Div number_input(const Entity<TextInputState>& state, ElementId id, NumberStep rule,
                 AnyElement dec_button, AnyElement inc_button) {
  auto step = [state, rule](int direction, App& app) {
    (void)state.update(app, [&](TextInputState& s, Context<TextInputState>& cx) {
      // One check here covers the keys and both buttons.
      if (s.disabled()) return;
      if (std::optional<std::string> next = step_number(s.text(), direction, rule))
        s.set_text(*next, cx);
    });
  };
  return div()
      .id(id)
      .flex_row()
      .items_center()
      .key_context("NumberInput")
      .on_action<NumberUp>([step](const NumberUp&, Window&, App& app) { step(1, app); })
      .on_action<NumberDown>([step](const NumberDown&, Window&, App& app) { step(-1, app); })
      .child(div().id("dec").on_click([step](const ClickEvent&, Window&, App& app) {
        step(-1, app);
      }).child(std::move(dec_button)))
      .child(text_input(state, "input").flex_grow())
      .child(div().id("inc").on_click([step](const ClickEvent&, Window&, App& app) {
        step(1, app);
      }).child(std::move(inc_button)));
}

} // namespace ui::widgets
