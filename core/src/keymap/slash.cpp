/*
 * Parses command lines that start with a slash and suggests commands while one is being typed.
 * split_line cuts a line into a lower-cased name and an argument for both uses. slash_suggestions
 * compares the name with the table, and SlashCommand::parse finds or is given an entry, then turns
 * the argument into a PaletteCommand. Failures come back as a SlashError holding the text at
 * fault, and its text_key selects the message.
 */
#include <tembro_core/keymap/slash.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <tembro_core/text/unicode.hpp>

namespace tembro_core::keymap {
namespace {

// parse enforces arguments in its own branches and does not read the SlashArg column, so a change
// to one needs a change to the other. A new entry also needs a branch there, or it is reported as
// unknown. The table is static, so pointers to its entries stay valid.
constexpr std::array<SlashCommand, 9> kCommands = {{
    {"/play", SlashArg::Optional, "palette.cli.play"},
    {"/playall", SlashArg::None, "palette.cli.playall"},
    {"/queue", SlashArg::Required, "palette.cli.queue"},
    {"/pause", SlashArg::None, "palette.cli.pause"},
    {"/next", SlashArg::None, "palette.cli.next"},
    {"/prev", SlashArg::None, "palette.cli.prev"},
    {"/volume", SlashArg::Required, "palette.cli.volume"},
    {"/theme", SlashArg::Optional, "palette.cli.theme"},
    {"/help", SlashArg::None, "palette.cli.help"},
}};

// argument is a view into the line that was split, so that line must outlive it. name owns its
// text because lower-casing makes a new string.
struct CommandLine {
  std::string name;          // lower-cased, with its slash
  std::string_view argument; // trimmed, case kept
};

// The name runs to the first white space; the argument is the trimmed rest.
std::optional<CommandLine> split_line(std::string_view line) {
  std::string_view trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.front() != '/') return std::nullopt;
  text::WhiteSpaceAt space = text::find_white_space(trimmed);
  if (space.position == std::string_view::npos) return CommandLine{text::to_lower(trimmed), {}};
  // "/Play  Moon River" gives the name "/play" and the argument "Moon River". The white space is
  // skipped by its reported length, as it may take more than one byte.
  return CommandLine{text::to_lower(trimmed.substr(0, space.position)),
                     text::trim(trimmed.substr(space.position + space.length))};
}

SlashError slash_error(SlashErrorKind kind, std::string_view text) {
  return SlashError{kind, std::string(text)};
}

// An optional sign and ASCII digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Refuses "", "+" and "-", which also makes text.front() below valid.
  if (digits.empty()) return std::nullopt;
  // One sign at most was removed, so a second one, as in "+-5", is refused here.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a minus sign but not a plus sign.
  std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number beyond 64 bits ends up here as an error, so parse_volume rejects it and does not
  // clamp it.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

tl::expected<PaletteCommand, SlashError> parse_volume(const SlashCommand& entry,
                                                      std::string_view argument) {
  if (argument.empty())
    return tl::unexpected(slash_error(SlashErrorKind::MissingArgument, entry.name));
  auto value = parse_integer(argument);
  if (!value) return tl::unexpected(slash_error(SlashErrorKind::InvalidVolume, argument));
  // Clamping must come before the narrowing: 300 becomes 100 and -5 becomes 0, whereas a direct
  // cast would turn 300 into 44.
  return palette::Volume{static_cast<std::uint8_t>(std::clamp<std::int64_t>(*value, 0, 100))};
}

tl::expected<PaletteCommand, SlashError> parse_theme(std::string_view argument) {
  std::string word = text::to_lower(argument);
  // No argument is valid and gives a Theme without a choice.
  if (word.empty()) return palette::Theme{std::nullopt};
  if (word == "light") return palette::Theme{settings::ThemeChoice::Light};
  if (word == "dark") return palette::Theme{settings::ThemeChoice::Dark};
  if (word == "system") return palette::Theme{settings::ThemeChoice::System};
  // Reports the argument as typed, not the lower-cased word.
  return tl::unexpected(slash_error(SlashErrorKind::InvalidTheme, argument));
}

} // namespace

std::string_view SlashError::text_key() const {
  switch (kind) {
  case SlashErrorKind::NotCommand:
    // This kind has no message, so callers must expect an empty key.
    return {};
  case SlashErrorKind::Unknown:
    return "palette.error.unknown";
  case SlashErrorKind::MissingArgument:
    return "palette.error.missing_arg";
  case SlashErrorKind::InvalidVolume:
    return "palette.error.invalid_volume";
  case SlashErrorKind::InvalidTheme:
    return "palette.error.invalid_theme";
  }
  return {};
}

std::span<const SlashCommand> slash_commands() {
  return kCommands;
}

std::vector<const SlashCommand*> slash_suggestions(std::string_view line) {
  std::vector<const SlashCommand*> found;
  auto split = split_line(line);
  if (!split) return found;
  for (const SlashCommand& entry : kCommands) {
    // Slashes occur only at the start of the names, so this search works as a prefix match: "/pl"
    // finds "/play" and "/playall", and "/" finds every entry. The argument plays no part.
    if (entry.name.find(split->name) != std::string_view::npos) found.push_back(&entry);
  }
  return found;
}

// With a chosen entry the typed name is ignored and only the argument counts: "/pl moon" with
// "/play" chosen plays "moon". The line must still begin with a slash. Without a chosen entry the
// name has to match in full, apart from case.
tl::expected<PaletteCommand, SlashError> SlashCommand::parse(std::string_view line,
                                                             const SlashCommand* chosen) {
  auto split = split_line(line);
  if (!split) return tl::unexpected(SlashError{});
  const SlashCommand* entry = chosen;
  if (!entry) {
    auto found = std::find_if(kCommands.begin(), kCommands.end(),
                              [&](const SlashCommand& c) { return c.name == split->name; });
    if (found == kCommands.end()) {
      return tl::unexpected(slash_error(SlashErrorKind::Unknown, split->name));
    }
    entry = &*found;
  }

  std::string_view argument = split->argument;
  std::string_view name = entry->name;
  if (name == "/play") {
    if (argument.empty()) return palette::Play{std::nullopt};
    // The argument is copied because it is only a view into line.
    return palette::Play{std::string(argument)};
  }
  // Commands that take no argument drop whatever follows the name, so "/pause now" still pauses.
  if (name == "/playall") return palette::PlayAll{};
  if (name == "/queue") {
    if (argument.empty()) return tl::unexpected(slash_error(SlashErrorKind::MissingArgument, name));
    return palette::Queue{std::string(argument)};
  }
  if (name == "/pause") return palette::Pause{};
  if (name == "/next") return palette::Next{};
  if (name == "/prev") return palette::Prev{};
  if (name == "/volume") return parse_volume(*entry, argument);
  if (name == "/theme") return parse_theme(argument);
  if (name == "/help") return palette::Help{};
  // A chosen entry that is not one of ours.
  return tl::unexpected(slash_error(SlashErrorKind::Unknown, name));
}

} // namespace tembro_core::keymap
