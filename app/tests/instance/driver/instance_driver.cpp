// A start of the program reduced to its single-instance decision, for the tests.
//
//   app_instance_driver [--as-uid N] [--runtime DIR] [--deadline-ms N] [--wait-ms N]
//                       [--read-ms N] [--endpoint DIR] -- <program arguments...>
//
// --endpoint serves or reaches "tembro-x-test" in DIR as it stands, without the folder
// check, so that a test can let another user reach it.
//
// Prints "forwarded" when the decision says to end, "primary" when this process serves,
// "alone" otherwise. A primary then prints one line per open request,
// "request activate=<0|1> pip=<0|1> paths=<p1>|<p2>...", and ends when its standard input
// closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <tembro/instance/instance.hpp>
#include <tembro_core/logging/logger.hpp>

using namespace tembro::instance;

int main(int argc, char** argv) {
  InstanceConfig config;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return 64;
    const std::string value = argv[++i];
    if (arg == "--as-uid") {
      const auto uid = static_cast<uid_t>(std::stoul(value));
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) return 65;
    } else if (arg == "--runtime") {
      ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    } else if (arg == "--deadline-ms") {
      config.timing.retry_deadline = std::chrono::milliseconds(std::stol(value));
    } else if (arg == "--wait-ms") {
      config.timing.attempt_wait = std::chrono::milliseconds(std::stol(value));
    } else if (arg == "--endpoint") {
      config.endpoint = Endpoint{value, "tembro-x-test"};
    } else if (arg == "--read-ms") {
      config.timing.connection_read = std::chrono::milliseconds(std::stol(value));
    } else {
      return 64;
    }
  }
  config.start.args.assign(argv + i, argv + argc);
  std::error_code error;
  config.start.cwd = std::filesystem::current_path(error).string();

  // Log records go to standard error, where the tests read them.
  tembro_core::logging::LoggerOptions options;
  options.level = tembro_core::logging::Level::Debug;
  options.to_stderr = true;
  tembro_core::logging::install(std::make_unique<tembro_core::logging::Logger>(options),
                                tembro_core::logging::Level::Debug);

  if (acquire_or_forward(config)) {
    std::cout << "forwarded" << std::endl;
    std::_Exit(0);
  }
  std::optional<RequestChannel> channel = request_slot().take();
  if (!channel) {
    std::cout << "alone" << std::endl;
    std::_Exit(0);
  }
  std::cout << "primary" << std::endl;
  std::thread([] {
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  while (std::optional<OpenRequest> request = channel->receiver.recv()) {
    std::string line = "request activate=" + std::to_string(request->activate) +
                       " pip=" + std::to_string(request->pip) + " paths=";
    for (std::size_t k = 0; k < request->paths.size(); ++k)
      line += (k ? "|" : "") + request->paths[k].string();
    std::cout << line << std::endl;
  }
  std::_Exit(0);
}
