/*
 * Moves focus among a set of options from the keyboard and reports the landing as the new choice.
 * The step starts from the focused option, or from the selected one if none has focus, and
 * tabs::step_index picks the target with the disabled flags in view.
 */
#include <kelvane/radio/roving_group.hpp>

#include <kelvane/focus.hpp>
#include <kelvane/tabs/step_index.hpp>

namespace kelvane::radio {

void RovingGroup::navigate(RovingStep step, ui::Window& window, ui::App& app) const {
  // The shorter list sets the limit, so every index below is valid in both.
  const std::size_t n = std::min(focus_handles.size(), disabled.size());
  if (n == 0) return;
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < n; ++i) {
    if (focus_handles[i].is_focused(window)) {
      current = i;
      break;
    }
  }
  if (!current && selected && *selected < n) current = selected;
  tabs::Direction direction = tabs::Direction::Next;
  switch (step) {
  case RovingStep::Next:
    direction = tabs::Direction::Next;
    break;
  case RovingStep::Prev:
    direction = tabs::Direction::Previous;
    break;
  case RovingStep::First:
    direction = tabs::Direction::First;
    break;
  case RovingStep::Last:
    direction = tabs::Direction::Last;
    break;
  }
  // std::vector<bool> has no contiguous bools to view.
  std::unique_ptr<bool[]> plain(new bool[n]);
  for (std::size_t i = 0; i < n; ++i) plain[i] = disabled[i];
  const std::optional<std::size_t> target =
      tabs::step_index(direction, std::span<const bool>(plain.get(), n), current);
  if (!target) return;
  if (mark_focus_visible) focus::mark_focus_visible(window, app);
  focus_handles[*target].focus(window);
  if (mark_focus_visible) focus::mark_focus_visible(window, app);
  // Focus has already moved by now: landing on the selected option still focuses it but is not
  // reported as a change.
  if (selected && *selected == *target) return;
  if (on_change && *on_change) (*on_change)(*target, window, app);
}

} // namespace kelvane::radio
