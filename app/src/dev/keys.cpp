// Parsing an input script: tokens split at white space, each a kind@argument or a
// keystroke, with the messages a person sees for an invalid one.
#include <tembro/dev/keys.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include <base/utf8.hpp>
#include <tembro/cli/exit.hpp>

namespace tembro::dev {

namespace {

using namespace std::chrono_literals;

// Whether the character at `at` is White_Space, and its length; an ill-formed sequence is
// never white space.
std::pair<bool, std::size_t> white_space_at(std::string_view text, std::size_t at) {
  const base::utf8::Decoded d = base::utf8::decode_at(text, at);
  // The length is returned in both cases, so callers step over whole characters and never split
  // one.
  return {d.valid && base::utf8::is_white_space(d.code_point), d.length};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign, digits with an optional fraction (or a fraction alone), an optional
// exponent.
std::optional<float> decimal_float(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i]))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i]))
      ++i, ++digits;
  }
  // "5", "5." and ".5" have a digit and pass; "." and "-" do not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < text.size() && is_digit(text[i]))
      ++i, ++exponent;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (exponent == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars takes a leading minus but no plus, so "+1.5" is handed over as "1.5". The text
  // cannot be empty here, since at least one digit was counted.
  std::string_view number = text.front() == '+' ? text.substr(1) : text;
  float value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Out of range saturates, as a float reader does.
  if (error == std::errc::result_out_of_range)
    return number.front() == '-' ? -std::numeric_limits<float>::infinity()
                                 : std::numeric_limits<float>::infinity();
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

tl::expected<std::uint64_t, std::string> milliseconds(std::string_view text) {
  if (text.empty()) return tl::unexpected(std::string("cannot parse integer from empty string"));
  // One plus is allowed; in "++5" the second fails as an invalid digit.
  std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  if (digits.empty()) return tl::unexpected(std::string("invalid digit found in string"));
  std::uint64_t value = 0;
  // All characters are checked before any are added up, so a long number with a stray letter is
  // reported for the letter and not for its size.
  for (char c : digits) {
    if (!is_digit(c)) return tl::unexpected(std::string("invalid digit found in string"));
  }
  for (char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as the product itself could wrap. The largest value ends in 615:
    // with 1844674407370955161 read so far, a next digit of 5 still fits, while 6 lowers the limit
    // to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return tl::unexpected(std::string("number too large to fit in target type"));
    value = value * 10 + digit;
  }
  return value;
}

// Serves both shot and hold. Dots and slashes are refused, so a name cannot hold a path or an
// extension.
bool is_shot_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Unlike a shot name, a field name takes no hyphen. until@ and starts_field share this rule, so
// both agree on what a field is.
bool is_field_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Whether a STATE word starts at `at`: a field name, then "=".
bool starts_field(std::string_view text, std::size_t at) {
  const std::size_t eq = text.find('=', at);
  if (eq == std::string_view::npos) return false;
  const std::size_t space = text.find(' ', at);
  // The "=" must fall within the same word: at the start of "800x600 w=1" the space comes first,
  // so that word is not a field.
  return (space == std::string_view::npos || eq < space) && is_field_name(text.substr(at, eq - at));
}

// Every kind the parser takes, as the message for an unknown one lists them.
constexpr std::string_view kStepKinds =
    "down | dbl | up | rdown | rup | move | drag | wheel | wait | shot | state | hold | until";

// The action of one token, or why it is invalid.
tl::expected<KeyAction, std::string> action_of(std::string_view token) {
  // The first "@" splits the token, and any later one stays in the argument. A token without one
  // is read as a keystroke.
  const std::size_t at = token.find('@');
  if (at == std::string_view::npos) {
    auto chord = ui::Keystroke::parse(token);
    if (!chord) return tl::unexpected(chord.error().message());
    return Keystroke{std::move(*chord)};
  }
  const std::string_view kind = token.substr(0, at);
  const std::string_view argument = token.substr(at + 1);
  // Takes any argument as it is, an empty one included.
  if (kind == "state") return State{std::string(argument)};
  if (kind == "shot") {
    if (!is_shot_name(argument))
      return tl::unexpected(std::string("shot@<name>: letters, digits, - or _"));
    return Shot{std::string(argument)};
  }
  if (kind == "hold") {
    if (!is_shot_name(argument))
      return tl::unexpected(std::string("hold@<name>: letters, digits, - or _"));
    return Hold{std::string(argument)};
  }
  if (kind == "until") {
    // Only the first "=" splits, so "until@title=a=b" waits on the field title with the value
    // "a=b". The value may be empty but cannot hold white space, which would have ended the token.
    const std::size_t eq = argument.find('=');
    if (eq == std::string_view::npos || !is_field_name(argument.substr(0, eq)))
      return tl::unexpected(
          std::string("until@<field>=<value>: a field of letters, digits or _, then ="));
    return Until{std::string(argument.substr(0, eq)), std::string(argument.substr(eq + 1))};
  }
  if (kind == "wait") {
    auto ms = milliseconds(argument);
    if (!ms) return tl::unexpected(fmt::format("wait@<ms>: {}", ms.error()));
    return Wait{*ms};
  }
  if (kind == "wheel") {
    const std::size_t first = argument.find(',');
    const std::size_t second =
        first == std::string_view::npos ? first : argument.find(',', first + 1);
    std::optional<float> wx, wy, lines;
    // For "10,20,-3" the commas are at 2 and 5, so the middle part starts at 3 and is 5 - 2 - 1 =
    // 2 long: "20". A further comma would land in the last part and fail as a number.
    if (second != std::string_view::npos) {
      wx = decimal_float(argument.substr(0, first));
      wy = decimal_float(argument.substr(first + 1, second - first - 1));
      lines = decimal_float(argument.substr(second + 1));
    }
    if (!wx || !wy || !lines) return tl::unexpected(std::string("expected wheel@<x>,<y>,<lines>"));
    return PointerWheel{{*wx, *wy}, *lines};
  }
  // The kinds left all take a point, and the point is checked before the kind: "foo@1" is told of
  // the missing coordinates, and only "foo@1,2" that foo is unknown.
  const std::size_t comma = argument.find(',');
  std::optional<float> x, y;
  if (comma != std::string_view::npos) {
    x = decimal_float(argument.substr(0, comma));
    y = decimal_float(argument.substr(comma + 1));
  }
  if (!x || !y) return tl::unexpected(std::string("expected <kind>@<x>,<y>"));
  const ui::Point position{*x, *y};
  if (kind == "down") return PointerPress{position, 1};
  // Yields one press that carries a count of 2; no single press is sent ahead of it.
  if (kind == "dbl") return PointerPress{position, 2};
  if (kind == "up") return PointerRelease{position};
  if (kind == "rdown") return PointerPress{position, 1, ui::MouseButton::Right};
  if (kind == "rup") return PointerRelease{position, ui::MouseButton::Right};
  if (kind == "move") return PointerMove{position, false};
  if (kind == "drag") return PointerMove{position, true};
  return tl::unexpected(fmt::format("unknown `{}@` \u2014 {}", kind, kStepKinds));
}

} // namespace

// Has three results: a step, an empty optional at the end of the text, or the message for an
// invalid token.
tl::expected<std::optional<KeyStep>, std::string> next_step(ScriptCursor& cursor) {
  const std::string_view text = cursor.text;
  std::size_t i = cursor.position;
  while (i < text.size()) {
    auto [white, length] = white_space_at(text, i);
    if (!white) break;
    i += length;
  }
  if (i >= text.size()) {
    // Moves past trailing white space, so further calls keep reporting the end.
    cursor.position = text.size();
    return std::nullopt;
  }
  const std::size_t start = i;
  while (i < text.size()) {
    auto [white, length] = white_space_at(text, i);
    if (white) break;
    i += length;
  }
  // Set before the token is parsed, so after an error the cursor already stands behind the bad
  // token.
  cursor.position = i;
  const std::string_view token = text.substr(start, i - start);
  auto action = action_of(token);
  if (!action) return tl::unexpected(fmt::format("--keys `{}`: {}", token, action.error()));
  return KeyStep{std::string(token), std::move(*action)};
}

// For callers with no use for an error: an invalid token ends the program with its message, so the
// last line only sees a valid result.
std::optional<KeyStep> parse_step(ScriptCursor& cursor) {
  auto step = next_step(cursor);
  if (!step) cli::exit_with_message(step.error());
  return std::move(*step);
}

tl::expected<std::vector<KeyStep>, std::string> parse_script(std::string_view text) {
  ScriptCursor cursor{text, 0};
  std::vector<KeyStep> steps;
  for (;;) {
    auto step = next_step(cursor);
    // One bad token discards the steps read so far; a script is taken whole or not at all.
    if (!step) return tl::unexpected(std::move(step.error()));
    if (!*step) return steps;
    steps.push_back(std::move(**step));
  }
}

std::optional<std::string> state_field(std::string_view state, std::string_view field) {
  // The title runs to the end of the line and may hold anything, so the other fields are
  // looked for before it only.
  std::size_t title = std::string_view::npos;
  for (std::size_t at = 0; at < state.size(); ++at) {
    // Counts only at the start of a word, so "subtitle=" is not mistaken for it. The first hit
    // ends the search, as later ones are part of the title's text.
    if ((at == 0 || state[at - 1] == ' ') && state.substr(at).starts_with("title=")) {
      title = at;
      break;
    }
  }
  if (field == "title") {
    if (title == std::string_view::npos) return std::nullopt;
    // 6 is the length of "title=".
    return std::string(state.substr(title + 6));
  }
  // Without a title the position is npos and substr takes the whole line.
  const std::string_view fields = state.substr(0, title);
  for (std::size_t at = 0; at < fields.size(); ++at) {
    if (at != 0 && fields[at - 1] != ' ') continue;
    // The name must be followed directly by "=", so asking for "vol" does not find "volume=5". The
    // length test comes first to keep the index within the text.
    if (!fields.substr(at).starts_with(field) || at + field.size() >= fields.size() ||
        fields[at + field.size()] != '=')
      continue;
    const std::size_t begin = at + field.size() + 1;
    std::size_t end = begin;
    // A value may hold a space ("bounds=0,0 800x600"): it ends where the next field starts.
    for (;;) {
      // In "bounds=0,0 800x600 playing=1" the value begins at 7. The space at 10 is followed by
      // "800x600", which is no field, so the search goes on; the one at 18 is followed by
      // "playing=" and ends the value as "0,0 800x600".
      const std::size_t space = fields.find(' ', end);
      if (space == std::string_view::npos) {
        end = fields.size();
        break;
      }
      // The first test handles the space left before a removed title: "a=1 title=x" is cut to "a=1
      // " and yields "1" without the space.
      if (space + 1 >= fields.size() || starts_field(fields, space + 1)) {
        end = space;
        break;
      }
      end = space + 1;
    }
    return std::string(fields.substr(begin, end - begin));
  }
  return std::nullopt;
}

// Gives the pause that follows an action: a fixed one after keystrokes and shots, the requested
// one for wait, and none for the rest, pointer actions included.
ui::Duration pause_after(const KeyAction& action) {
  if (std::holds_alternative<Keystroke>(action) || std::holds_alternative<Shot>(action))
    return 300ms;
  if (const Wait* wait = std::get_if<Wait>(&action)) {
    // A wait longer than the clock can hold is as good as forever.
    constexpr std::uint64_t kLongest =
        static_cast<std::uint64_t>(std::numeric_limits<ui::Duration::rep>::max() / 1'000'000);
    // The limit is applied to the plain count first, because converting an oversized number of
    // milliseconds to the finer clock unit would overflow.
    return std::chrono::milliseconds(std::min(wait->milliseconds, kLongest));
  }
  return 0ms;
}

} // namespace tembro::dev
