// Reading the command line: the options main hands to the main window build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include <tembro/app/main_window.hpp>
#include <tembro/dev/keys.hpp>

namespace tembro::app {

// What the command line asks for besides the paths.
struct CommandLine {
  std::optional<DisplayChoice> display;
  std::vector<dev::KeyStep> keys;
  bool background = false;
  bool pip = false; // --pip or --dock-action anywhere after the program path
};

// "primary", "secondary" or an unsigned 64-bit decimal (optional "+", leading zeros
// allowed); none for anything else.
std::optional<DisplayChoice> parse_display(std::string_view value);

// The options of `args` (program path first): the first --display and --keys count, a
// last --display or --keys without a value counts as absent. An invalid --display value
// or script step gives the message for standard error; --display is checked first.
[[nodiscard]] tl::expected<CommandLine, std::string>
parse_command_line(const std::vector<std::string>& args);

// The process's arguments as texts, the program path first; bytes that are not UTF-8
// become U+FFFD.
std::vector<std::string> lossy_args(const std::vector<std::string>& raw);

} // namespace tembro::app
