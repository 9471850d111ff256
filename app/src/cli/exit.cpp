#include <tembro/cli/exit.hpp>

#include <cstdio>
#include <cstdlib>

namespace tembro::cli {

void exit_with_message(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(2);
}

} // namespace tembro::cli
