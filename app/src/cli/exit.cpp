#include <tembro/cli/exit.hpp>

#include <cstdio>
#include <cstdlib>

#include <tembro_core/logging/log.hpp>

namespace tembro::cli {

void exit_with_message(std::string_view message) {
  // The log keeps why a start ended for a program started without a console.
  TEMBRO_LOG_ERROR("tembro::cli", "{}", message);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(2);
}

} // namespace tembro::cli
