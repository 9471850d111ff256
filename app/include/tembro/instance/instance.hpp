// Single instance: a second start hands its command line to the running one and ends.
//
// acquire_or_forward runs on the main thread right after the logger is installed. It
// sends the start's paths, working folder and picture-in-picture wish to the primary on
// an "instance-send" thread and waits for the answer. When nobody serves the endpoint it
// becomes the primary: an "instance-accept" thread serves it for the rest of the process's
// life, one "instance-conn" thread reads each client, and every accepted message becomes
// an OpenRequest on the request channel whose ends wait in request_slot for main.
// Every failure lets the program run on its own. None of these threads is ever joined.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include <base/channel.hpp>
#include <tembro/instance/error.hpp>
#include <tembro/instance/socket.hpp>

namespace tembro::instance {

inline constexpr const char* kLogTarget = "tembro::instance";

// One accepted message, for the application.
struct OpenRequest {
  std::vector<std::filesystem::path> paths; // absolute, with an audio extension
  bool activate = false;                    // bring the main window forward
  bool pip = false;                         // open the picture-in-picture window

  friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

struct RequestChannel {
  base::Sender<OpenRequest> sender;
  base::Receiver<OpenRequest> receiver;
};

// Filled when this process became the primary; main takes the content out once.
struct RequestSlot {
  std::mutex mutex;
  std::optional<RequestChannel> channel;

  std::optional<RequestChannel> take();
};
RequestSlot& request_slot();

// The intervals of the decision and of the server.
struct Timing {
  std::chrono::milliseconds retry_deadline{5000}; // from the start of the decision
  std::chrono::milliseconds attempt_wait{10'000}; // for the outcome of one attempt
  std::chrono::milliseconds retry_pause{50};      // before a new attempt
  std::chrono::milliseconds accept_pause{50};     // after a failed accept
  // A client that sends no line within this is closed without an answer.
  std::chrono::milliseconds connection_read{10'000};
};

inline constexpr std::size_t kReadBuffer = 8192;
// Connections the server reads at once; more are closed unanswered, so that local clients
// that never finish a line cannot pile up threads and buffers.
inline constexpr std::size_t kMaxConnections = 16;

struct StartLine {
  std::vector<std::string> args; // the program path first
  std::string cwd;               // empty when it cannot be read
};

// This process's arguments (from /proc/self/cmdline) and working folder.
StartLine current_start_line();

struct InstanceConfig {
  StartLine start;
  // None: the user's endpoint (user_endpoint()).
  std::optional<Endpoint> endpoint;
  Timing timing;
};

// True: main must end now (the primary took the message, or did not answer in time).
// False: go on; the program is the primary when request_slot() is filled.
[[nodiscard]] bool acquire_or_forward();
[[nodiscard]] bool acquire_or_forward(const InstanceConfig& config);

// Body of "instance-send": connects, checks that the server runs as this user from this
// program's folder (when `check_directory`), writes the line and checks the answer; sends
// the outcome.
void forward_to_primary(const Endpoint& endpoint, const std::string& line, bool check_directory,
                        const base::Sender<tl::expected<void, InstanceError>>& outcome);

// Body of "instance-accept"; never returns.
[[noreturn]] void serve(Listener listener, base::Sender<OpenRequest> requests, Timing timing);

// Body of "instance-conn": reads one line, hands the request over, answers.
void read_connection(Stream connection, const base::Sender<OpenRequest>& requests);

// Whether two executables lie in the same folder, compared component by component
// ("." and repeated "/" ignored, case kept).
bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace tembro::instance
