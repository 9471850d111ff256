/*
 * Finds the index a keyboard move lands on in a row where some items are disabled. First and Last
 * scan from one end; Next and Previous walk round the row from the current item and wrap. An empty
 * result means that no item is enabled, or that roving_index was given a step other than 1 or -1.
 */
#include <kelvane/tabs/step_index.hpp>

namespace kelvane::tabs {

std::optional<std::size_t> step_index(Direction direction, std::span<const bool> disabled,
                                      std::optional<std::size_t> current) {
  const std::size_t n = disabled.size();
  if (n == 0) return std::nullopt;
  auto enabled = [&](std::size_t i) { return !disabled[i]; };
  switch (direction) {
  case Direction::First:
    for (std::size_t i = 0; i < n; ++i)
      if (enabled(i)) return i;
    return std::nullopt;
  case Direction::Last:
    // Testing before the decrement lets the unsigned index reach 0 and stop there.
    for (std::size_t i = n; i-- > 0;)
      if (enabled(i)) return i;
    return std::nullopt;
  case Direction::Next:
  case Direction::Previous: {
    const bool next = direction == Direction::Next;
    if (!current) {
      for (std::size_t k = 0; k < n; ++k) {
        // Without a current item, Next finds the first enabled one and Previous the last.
        const std::size_t i = next ? k : n - 1 - k;
        if (enabled(i)) return i;
      }
      return std::nullopt;
    }
    // An index past the end is folded back into the row: 7 in a row of 5 starts from 2.
    const std::size_t from = *current % n;
    // The others in order after (or before) the current one, then the current one.
    for (std::size_t k = 1; k <= n; ++k) {
      // With n = 4 and from = 1, Next tries 2, 3, 0, 1 and Previous tries 0, 3, 2, 1. Adding n
      // before the subtraction keeps the unsigned value from going below zero.
      const std::size_t i = next ? (from + k) % n : (from + n - k % n) % n;
      if (enabled(i)) return i;
    }
    return std::nullopt;
  }
  }
  return std::nullopt;
}

std::optional<std::size_t> roving_index(std::span<const bool> disabled,
                                        std::optional<std::size_t> current, int step) {
  if (step != 1 && step != -1) return std::nullopt;
  return step_index(step == 1 ? Direction::Next : Direction::Previous, disabled, current);
}

} // namespace kelvane::tabs
