// kelvane/field/numeric_mask.hpp: which texts a number field may hold.
//
// A mask brings any text into the field's normal form (digits, at most one leading minus
// sign, at most one decimal separator, digit limits before and after it), tells whether
// a text already is in normal form (the field refuses every typed edit that is not),
// parses the normal form without regard to the locale, and splices pasted text into a
// field's text. Texts are UTF-8 from outside (typed, pasted): they are walked by Unicode
// scalar values, and a malformed sequence counts as one U+FFFD per bad byte, never read
// past. Positions are byte offsets. Pure functions; no state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::field::numeric_mask {

struct NumericMask {
  std::optional<std::size_t> max_fraction_digits; // 0: no fraction part
  std::optional<std::size_t> max_integer_digits;  // none: unlimited
  std::optional<char32_t> group_separator;        // none: no grouping
  std::optional<char32_t> decimal_separator;      // none: integers only
  bool allow_negative = true;

  bool has_fraction_part() const {
    return decimal_separator && max_fraction_digits.value_or(1) != 0;
  }

  // Precision fraction digits, "." when there are any; no sign for a minimum of 0 or
  // more; an integer-digit limit only when both bounds are given.
  static NumericMask for_range(std::optional<double> min, std::optional<double> max,
                               std::size_t precision);
  static std::string normalize(std::string_view text, const NumericMask& mask);
  static std::string group_digits(std::string_view text, const NumericMask& mask);
  // "." as the decimal separator; empty for a text that holds no digit to read.
  static std::string to_canonical(std::string_view text, const NumericMask& mask);
  // None for a text that is not a number, and for one too large for a double: a value
  // never reads as infinity.
  static std::optional<double> parse(std::string_view text, const NumericMask& mask);
  static bool is_normalized(std::string_view text, const NumericMask& mask);

  friend bool operator==(const NumericMask&, const NumericMask&) = default;
};

} // namespace kelvane::field::numeric_mask

namespace kelvane::field::number {

struct EditResult {
  std::string text;
  std::size_t caret = 0;
  friend bool operator==(const EditResult&, const EditResult&) = default;
};

// `inserted` put over [start, end) of `text`, then normalized and grouped, with the caret
// after as many significant characters (digits, minus, decimal separator) as came
// before it. None when the range cuts a character or nothing would change.
std::optional<EditResult> filter_edit(std::string_view text, std::size_t start, std::size_t end,
                                      std::string_view inserted,
                                      const numeric_mask::NumericMask& mask);

} // namespace kelvane::field::number
