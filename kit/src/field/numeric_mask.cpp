/*
 * Holds the text rules of a numeric field. normalize reduces a text to an optional sign, digits
 * and one decimal separator within the mask's limits, and group_digits then adds the grouping.
 * is_normalized accepts text that these two steps leave unchanged, parse turns normalized text
 * into a number, and filter_edit sends a whole edit through both steps and works out the new
 * caret. The functions keep no state of their own; the mask passed in decides everything.
 */
#include <kelvane/field/numeric_mask.hpp>

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include <base/utf8.hpp>

namespace kelvane::field::text_walk {
namespace {

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// Truncated before formatting, because rounding would turn 99.9 into 100 and allow a third digit.
// A bound below 1 in size still counts as one digit.
std::size_t integer_digit_count(double bound) {
  return fmt::format("{:.0f}", std::trunc(std::fabs(bound))).size();
}

} // namespace
} // namespace kelvane::field::text_walk

namespace kelvane::field::numeric_mask {

using namespace text_walk;

NumericMask NumericMask::for_range(std::optional<double> min, std::optional<double> max,
                                   std::size_t precision) {
  NumericMask mask;
  mask.max_fraction_digits = precision;
  if (precision > 0) mask.decimal_separator = U'.';
  mask.allow_negative = !min || *min < 0;
  // The digit limit needs both bounds: -5 and 100 give max(1, 3) = 3. It limits length, not value,
  // so 999 still passes this mask.
  if (min && max && std::isfinite(*min) && std::isfinite(*max)) {
    mask.max_integer_digits = std::max(integer_digit_count(*min), integer_digit_count(*max));
  }
  return mask;
}

// With two fraction digits and negatives allowed, " -1a2.345.6" becomes "-12.34": the letter and
// the second point are dropped, and the fraction 3456 is cut to 34. A minus counts only as the
// first character that is not white space.
std::string NumericMask::normalize(std::string_view text, const NumericMask& mask) {
  bool negative = false;
  if (mask.allow_negative) {
    std::size_t at = 0;
    while (at < text.size()) {
      const base::utf8::Decoded d = base::utf8::decode_at(text, at);
      if (!base::utf8::is_white_space(d.code_point)) {
        negative = d.code_point == U'-';
        break;
      }
      at += d.length;
    }
  }
  // Without a fraction part the point is dropped like a letter, so 1.5 becomes 15.
  const bool fraction_part = mask.has_fraction_part();
  std::string integer, fraction;
  bool separator_seen = false;
  for (std::size_t at = 0; at < text.size();) {
    const base::utf8::Decoded d = base::utf8::decode_at(text, at);
    at += d.length;
    if (fraction_part && !separator_seen && d.code_point == *mask.decimal_separator) {
      separator_seen = true;
    } else if (is_digit(d.code_point)) {
      (separator_seen ? fraction : integer) += static_cast<char>(d.code_point);
    }
  }
  if (mask.max_integer_digits && integer.size() > *mask.max_integer_digits) {
    integer.resize(*mask.max_integer_digits);
  }
  if (mask.max_fraction_digits && fraction.size() > *mask.max_fraction_digits) {
    fraction.resize(*mask.max_fraction_digits);
  }
  std::string out = negative ? "-" : "";
  out += integer;
  // The separator stays even with no digits after it. Otherwise "12." would not count as
  // normalized, and nobody could type their way to 12.5.
  if (fraction_part && separator_seen) {
    base::utf8::append(out, *mask.decimal_separator);
    out += fraction;
  }
  return out;
}

// Expects normalized text. With a comma as group separator, -1234567.5 becomes -1,234,567.5; the
// sign and the fraction are set aside so that they do not shift the groups.
std::string NumericMask::group_digits(std::string_view text, const NumericMask& mask) {
  if (!mask.group_separator || mask.group_separator == mask.decimal_separator) {
    return std::string(text);
  }
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::size_t integer_end = text.size();
  if (mask.decimal_separator) {
    const std::size_t found = text.find(base::utf8::encode(*mask.decimal_separator));
    if (found != std::string_view::npos) integer_end = found;
  }
  // Count the integer part in characters, so that a separator lands between whole ones.
  std::size_t characters = 0;
  for (std::size_t at = 0; at < integer_end; at += base::utf8::decode_at(text, at).length)
    ++characters;
  std::string out = negative ? "-" : "";
  const std::string separator = base::utf8::encode(*mask.group_separator);
  std::size_t left = characters;
  for (std::size_t at = 0; at < integer_end;) {
    const std::size_t length = base::utf8::decode_at(text, at).length;
    out.append(text.substr(at, length));
    at += length;
    --left;
    // The groups are counted from the right: in 1234 three characters are left after the 1, so a
    // separator follows it, and none comes after the 4.
    if (left > 0 && left % 3 == 0) out += separator;
  }
  out.append(text.substr(integer_end));
  return out;
}

// std::from_chars reads only a point as decimal separator, whatever the mask uses. Group
// separators are not removed here, so parse normalizes first.
std::string NumericMask::to_canonical(std::string_view text, const NumericMask& mask) {
  std::string out;
  if (!mask.decimal_separator || *mask.decimal_separator == U'.') {
    out = std::string(text);
  } else {
    for (std::size_t at = 0; at < text.size();) {
      const base::utf8::Decoded d = base::utf8::decode_at(text, at);
      if (d.code_point == *mask.decimal_separator)
        out += '.';
      else
        out.append(text.substr(at, d.length));
      at += d.length;
    }
  }
  // A sign or point on its own is a number still being typed; it becomes empty, which parse
  // reports as no value.
  if (out == "-" || out == "." || out == "-.") out.clear();
  return out;
}

std::optional<double> NumericMask::parse(std::string_view text, const NumericMask& mask) {
  const std::string canonical = to_canonical(normalize(text, mask), mask);
  if (canonical.empty()) return std::nullopt;
  double value = 0;
  const char* first = canonical.data();
  const char* last = first + canonical.size();
  const std::from_chars_result read = std::from_chars(first, last, value);
  // from_chars gives the same code for too large and too small and leaves value untouched, so the
  // digits have to tell the two apart.
  if (read.ec == std::errc::result_out_of_range) {
    // Too large for a double has no value; too small is a zero.
    const bool any_integer = canonical.find_first_of("123456789") <
                             std::min(canonical.find('.'), canonical.size());
    if (any_integer) return std::nullopt;
    return canonical.front() == '-' ? -0.0 : 0.0;
  }
  if (read.ec != std::errc() || read.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An empty text passes, so a field can be emptied, and so does a lone minus where negatives are
// allowed.
bool NumericMask::is_normalized(std::string_view text, const NumericMask& mask) {
  return group_digits(normalize(text, mask), mask) == text;
}

} // namespace kelvane::field::numeric_mask

namespace kelvane::field::number {

using numeric_mask::NumericMask;
using text_walk::is_digit;

namespace {

// Group separators are left out on purpose: they come and go with regrouping, so the caret cannot
// be counted by them.
bool is_significant(char32_t c, const NumericMask& mask) {
  return is_digit(c) || c == U'-' || (mask.decimal_separator && c == *mask.decimal_separator);
}

// Calls f(scalar, offset after it) for each character of `text`.
template <class F> void each_character(std::string_view text, F f) {
  for (std::size_t at = 0; at < text.size();) {
    const base::utf8::Decoded d = base::utf8::decode_at(text, at);
    at += d.length;
    f(d.code_point, at);
  }
}

} // namespace

// The caret is found by counting significant characters, as filtering and grouping shift offsets.
// With comma grouping, typing 5 at the end of 1,234 gives 12,345: wanted is 5, and the fifth digit
// ends at offset 6.
std::optional<EditResult> filter_edit(std::string_view text, std::size_t start, std::size_t end,
                                      std::string_view inserted, const NumericMask& mask) {
  end = std::min(end, text.size());
  start = std::min(start, end);
  // An offset inside a multi-byte character would split it, so such an edit is refused.
  if (!base::utf8::is_boundary(text, start) || !base::utf8::is_boundary(text, end))
    return std::nullopt;
  std::string candidate(text.substr(0, start));
  candidate += inserted;
  candidate += text.substr(end);
  EditResult result{NumericMask::group_digits(NumericMask::normalize(candidate, mask), mask), 0};

  std::size_t wanted = 0;
  const auto count = [&](char32_t c, std::size_t) {
    if (is_significant(c, mask)) ++wanted;
  };
  each_character(text.substr(0, start), count);
  each_character(inserted, count);
  if (wanted > 0) {
    // The end is the fallback when digit limits cut the text and fewer significant characters
    // remain than wanted.
    result.caret = result.text.size();
    std::size_t seen = 0;
    bool placed = false;
    each_character(result.text, [&](char32_t c, std::size_t after) {
      if (placed || !is_significant(c, mask)) return;
      if (++seen == wanted) {
        result.caret = after;
        placed = true;
      }
    });
  }
  // Unchanged text gives no result, so the caller leaves the editor and its caret as they are.
  if (result.text == text) return std::nullopt;
  return result;
}

} // namespace kelvane::field::number
