// Ending the program over its command line.
#pragma once

#include <string_view>

namespace tembro::cli {

// Writes the message and a line end to standard error and ends the process with status 2.
[[noreturn]] void exit_with_message(std::string_view message);

} // namespace tembro::cli
