// The command palette's slash commands: a query that begins with "/" is a command line
// such as "/volume 40" or "/queue some title". This is the table of those commands,
// the suggestions shown while one is typed, and the parser of a finished line. Running
// a command and showing its texts are the palette's business. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <tembro_core/settings/settings.hpp>

namespace tembro_core::keymap {

enum class SlashArg : std::uint8_t { None = 0, Optional = 1, Required = 2 };

namespace palette {
struct Play {
  std::optional<std::string> query; // the words to look for; none plays without a search
  bool operator==(const Play&) const = default;
};
struct PlayAll {
  bool operator==(const PlayAll&) const = default;
};
struct Queue {
  std::string query;
  bool operator==(const Queue&) const = default;
};
struct Pause {
  bool operator==(const Pause&) const = default;
};
struct Next {
  bool operator==(const Next&) const = default;
};
struct Prev {
  bool operator==(const Prev&) const = default;
};
struct Volume {
  std::uint8_t percent; // 0 to 100
  bool operator==(const Volume&) const = default;
};
struct Theme {
  std::optional<settings::ThemeChoice> choice; // none: the palette decides
  bool operator==(const Theme&) const = default;
};
struct Help {
  bool operator==(const Help&) const = default;
};
} // namespace palette

// A parsed command line.
using PaletteCommand =
    std::variant<palette::Play, palette::PlayAll, palette::Queue, palette::Pause, palette::Next,
                 palette::Prev, palette::Volume, palette::Theme, palette::Help>;

enum class SlashErrorKind : std::uint8_t {
  NotCommand,      // the line does not start with "/": search instead
  Unknown,         // text: the typed name, lower-cased, with its slash
  MissingArgument, // text: the command's name from the table
  InvalidVolume,   // text: the argument as typed
  InvalidTheme,    // text: the argument as typed
};

struct SlashError {
  SlashErrorKind kind = SlashErrorKind::NotCommand;
  std::string text;

  bool operator==(const SlashError&) const = default;

  // "palette.error.unknown" (placeholder "name"), ".missing_arg" ("name"),
  // ".invalid_volume" ("value"), ".invalid_theme" ("value"); empty for NotCommand.
  std::string_view text_key() const;
};

// One entry of the table. The entries are static: references to them stay valid.
struct SlashCommand {
  std::string_view name; // with its leading slash, such as "/play"
  SlashArg argument;
  std::string_view description_key; // "palette.cli." and the name without its slash

  // Parses a finished line. When the user picked a suggestion, chosen decides the
  // command and the typed name is ignored; the argument still comes from the line.
  [[nodiscard]] static tl::expected<PaletteCommand, SlashError>
  parse(std::string_view line, const SlashCommand* chosen = nullptr);
};

// The nine commands, in suggestion order.
std::span<const SlashCommand> slash_commands();

// The entries whose name contains the typed name (so: begins with it), in table order;
// empty when the line is not a command line. Text after the name does not narrow it.
std::vector<const SlashCommand*> slash_suggestions(std::string_view line);

} // namespace tembro_core::keymap
