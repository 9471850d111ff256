/*
 * Takes lines typed into a command palette and checks what they suggest and what they do.
 * slash_suggestions filters the command table by the typed name, and SlashCommand::parse turns the
 * line into a command or an error. An entry picked from the table can be passed to parse, and then
 * it decides the command while the line still supplies the argument.
 */
#include <tembro_core/keymap/slash.hpp>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tembro_core::keymap {
namespace {

using settings::ThemeChoice;

// Suggestions are pointers to table entries. The views refer to the entries' own names, so no text
// is copied.
std::vector<std::string_view> suggested_names(std::string_view line) {
  std::vector<std::string_view> names;
  for (const SlashCommand* entry : slash_suggestions(line))
    names.push_back(entry->name);
  return names;
}

TEST(SlashCommands, TableOrderAndDescriptionKeys) {
  std::vector<std::string_view> names;
  for (const SlashCommand& entry : slash_commands()) {
    names.push_back(entry.name);
    // The key is built from the name without its slash: "/play" gives "palette.cli.play".
    EXPECT_EQ(entry.description_key, "palette.cli." + std::string(entry.name.substr(1)));
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"/play", "/playall", "/queue", "/pause", "/next",
                                                  "/prev", "/volume", "/theme", "/help"}));
}

struct SuggestCase {
  const char* line;
  std::vector<std::string_view> names;
};

TEST(SlashSuggestions, PrefixOfTheTypedName) {
  // Only the first word counts and its case is ignored, so "  /PLAY some words" is matched as
  // "/play" and also finds "/playall". A line that doesn't start with a slash after leading blanks
  // suggests nothing.
  const SuggestCase kCases[] = {
      {"/",
       {"/play", "/playall", "/queue", "/pause", "/next", "/prev", "/volume", "/theme", "/help"}},
      {"/p", {"/play", "/playall", "/pause", "/prev"}},
      {"/pl", {"/play", "/playall"}},
      {"  /PLAY some words", {"/play", "/playall"}},
      {"/x", {}},
      {"   ", {}},
      {"volume 5", {}},
  };
  for (const SuggestCase& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(suggested_names(c.line), c.names);
  }
}

struct ParseCase {
  const char* line;
  tl::expected<PaletteCommand, SlashError> expected;
};

// The text is the argument for a bad volume or theme, and the command name for an unknown command
// or a missing argument.
SlashError error(SlashErrorKind kind, std::string text = {}) {
  return SlashError{kind, std::move(text)};
}

TEST(SlashParse, Cases) {
  using K = SlashErrorKind;
  // A volume is read as a whole number with at most one sign and then held to 0 to 100, so -5
  // gives 0 and 250 gives 100. The largest signed 64-bit number is still clamped, but a longer one
  // is an error. The argument is the trimmed rest of the line, which is why "4 0" fails as one
  // piece. Errors keep an argument as typed, "Blue", but show an unknown name in lower case.
  const ParseCase kCases[] = {
      {"   ", tl::unexpected(error(K::NotCommand))},
      {"volume 5", tl::unexpected(error(K::NotCommand))},
      {"  /Volume   40  ", palette::Volume{40}},
      {"/volume +40", palette::Volume{40}},
      {"/volume -5", palette::Volume{0}},
      {"/volume 250", palette::Volume{100}},
      {"/volume 9223372036854775807", palette::Volume{100}},
      {"/volume 40.5", tl::unexpected(error(K::InvalidVolume, "40.5"))},
      {"/volume 40%", tl::unexpected(error(K::InvalidVolume, "40%"))},
      {"/volume 4 0", tl::unexpected(error(K::InvalidVolume, "4 0"))},
      {"/volume +", tl::unexpected(error(K::InvalidVolume, "+"))},
      {"/volume +-5", tl::unexpected(error(K::InvalidVolume, "+-5"))},
      {"/volume 99999999999999999999",
       tl::unexpected(error(K::InvalidVolume, "99999999999999999999"))},
      {"/volume", tl::unexpected(error(K::MissingArgument, "/volume"))},
      {"/theme DARK", palette::Theme{ThemeChoice::Dark}},
      {"/theme system", palette::Theme{ThemeChoice::System}},
      {"/theme Blue", tl::unexpected(error(K::InvalidTheme, "Blue"))},
      {"/theme", palette::Theme{std::nullopt}},
      {"/play", palette::Play{std::nullopt}},
      {"/play  Some Words   ", palette::Play{"Some Words"}},
      {"/queue", tl::unexpected(error(K::MissingArgument, "/queue"))},
      {"/queue Hey\u00A0Jude", palette::Queue{"Hey\u00A0Jude"}},
      {"/pause now", palette::Pause{}},
      {"/next", palette::Next{}},
      {"/prev", palette::Prev{}},
      {"/playall", palette::PlayAll{}},
      {"/help", palette::Help{}},
      {"/pla", tl::unexpected(error(K::Unknown, "/pla"))},
      {"/", tl::unexpected(error(K::Unknown, "/"))},
      {"/ÉCOUTER x", tl::unexpected(error(K::Unknown, "/écouter"))},
  };
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(SlashCommand::parse(c.line), c.expected);
  }
}

TEST(SlashParse, ChosenEntryDecidesTheCommand) {
  auto entry = [](std::string_view name) {
    for (const SlashCommand& c : slash_commands()) {
      if (c.name == name) return &c;
    }
    // Both returns must have the same type for the lambda's result to be deduced, and a bare
    // nullptr has a type of its own.
    return static_cast<const SlashCommand*>(nullptr);
  };
  // Typed alone, "/pla" is unknown. The chosen entry stands in for the unfinished name.
  EXPECT_EQ(SlashCommand::parse("/pla", entry("/playall")), PaletteCommand(palette::PlayAll{}));
  // The error names the chosen entry, not the "/q" that was typed.
  EXPECT_EQ(SlashCommand::parse("/q", entry("/queue")),
            tl::unexpected(error(SlashErrorKind::MissingArgument, "/queue")));
  EXPECT_EQ(SlashCommand::parse("/v 55", entry("/volume")), PaletteCommand(palette::Volume{55}));
  // Not a command line stays so, whatever was chosen.
  EXPECT_EQ(SlashCommand::parse("play", entry("/play")),
            tl::unexpected(error(SlashErrorKind::NotCommand)));
}

TEST(SlashError, TextKeys) {
  EXPECT_EQ(error(SlashErrorKind::Unknown).text_key(), "palette.error.unknown");
  EXPECT_EQ(error(SlashErrorKind::MissingArgument).text_key(), "palette.error.missing_arg");
  EXPECT_EQ(error(SlashErrorKind::InvalidVolume).text_key(), "palette.error.invalid_volume");
  EXPECT_EQ(error(SlashErrorKind::InvalidTheme).text_key(), "palette.error.invalid_theme");
  // This kind has no message, so callers get an empty key.
  EXPECT_TRUE(error(SlashErrorKind::NotCommand).text_key().empty());
}

} // namespace
} // namespace tembro_core::keymap
