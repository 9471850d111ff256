// Which command-line arguments name paths to open, and whether they ask for the
// picture-in-picture window.
#pragma once

#include <string>
#include <vector>

namespace tembro::cli {

// The positional arguments, in order, of a command line whose first entry is the program
// path: "--keys", "--display" and "--dock-action" are skipped with the argument after
// them, any other UTF-8 argument that begins with "--" is skipped, and every other
// argument is taken unchanged (one that is not valid UTF-8 always).
std::vector<std::string> positional_args(const std::vector<std::string>& args);

// True when an argument after the program path is exactly "--pip" or "--dock-action"
// (whatever follows the latter); other spellings ("--PIP", "--pip=1") do not count.
bool wants_picture_in_picture(const std::vector<std::string>& args);

} // namespace tembro::cli
