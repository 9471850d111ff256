/*
 * Turns the program's arguments into a CommandLine: a display choice, a script of key steps, and
 * the background and picture-in-picture flags. Options are matched by their exact text from index
 * 1 on, so an unknown argument raises no error here, while a bad display or script value ends the
 * parse with a message.
 */
#include <tembro/app/launch.hpp>

#include <base/utf8.hpp>
#include <tembro/cli/positional_args.hpp>

#include <limits>

#include <fmt/format.h>

namespace tembro::app {

std::optional<DisplayChoice> parse_display(std::string_view value) {
  if (value == "primary") return DisplayChoice{DisplayChoice::Kind::Primary, 0};
  if (value == "secondary") return DisplayChoice{DisplayChoice::Kind::Secondary, 0};
  // One leading plus sign is allowed, so "+2" and "2" both give index 2, and a lone "+" leaves no
  // digits and gives none.
  std::string_view digits = value.starts_with('+') ? value.substr(1) : value;
  if (digits.empty()) return std::nullopt;
  std::uint64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, because unsigned arithmetic would wrap silently. At
    // 1844674407370955161 a further digit 5 still fits, giving the 64-bit maximum, but a 6 gives
    // none.
    if (index > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    index = index * 10 + digit;
  }
  return DisplayChoice{DisplayChoice::Kind::Index, index};
}

namespace {

// The value after the first occurrence of the option; none when it is absent or last.
std::optional<std::string_view> value_of(const std::vector<std::string>& args,
                                         std::string_view option) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != option) continue;
    if (i + 1 >= args.size()) return std::nullopt;
    // The view points into args, so it must not outlive that vector.
    return std::string_view(args[i + 1]);
  }
  return std::nullopt;
}

} // namespace

tl::expected<CommandLine, std::string> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  if (auto value = value_of(args, "--display")) {
    line.display = parse_display(*value);
    if (!line.display)
      return tl::unexpected(fmt::format("--display `{}`: primary | secondary | <index>", *value));
  }
  if (auto script = value_of(args, "--keys")) {
    auto steps = dev::parse_script(*script);
    if (!steps) return tl::unexpected(std::move(steps.error()));
    line.keys = std::move(*steps);
  }
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--background") line.background = true;
  line.pip = cli::wants_picture_in_picture(args);
  return line;
}

// Gives one text per raw argument in the same order, so positions still match.
std::vector<std::string> lossy_args(const std::vector<std::string>& raw) {
  std::vector<std::string> texts;
  texts.reserve(raw.size());
  for (const std::string& arg : raw)
    texts.push_back(base::utf8::to_valid(arg, base::utf8::Repair::EachByte));
  return texts;
}

} // namespace tembro::app
