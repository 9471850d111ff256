/*
 * Reads the raw argument list twice over: once for what is not an option, once for the
 * picture-in-picture flags. Both loops start at 1, past the program name.
 */
#include <tembro/cli/positional_args.hpp>

#include <string_view>

#include <tembro/instance/message.hpp>

namespace tembro::cli {

std::vector<std::string> positional_args(const std::vector<std::string>& args) {
  std::vector<std::string> found;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--keys" || arg == "--display" || arg == "--dock-action") {
      // Skips the option's value too, so it is not taken for a positional argument.
      ++i;
      continue;
    }
    if (instance::is_valid_utf8(arg) && arg.starts_with("--")) continue;
    found.push_back(args[i]);
  }
  return found;
}

bool wants_picture_in_picture(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--pip" || args[i] == "--dock-action") return true;
  return false;
}

} // namespace tembro::cli
