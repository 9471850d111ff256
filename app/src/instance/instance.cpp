/*
 * Hands a start's file arguments to the process that already serves this user, or makes this
 * process the one that serves. acquire_or_forward sends one JSON line over a local socket from a
 * helper thread and, depending on how that fails, runs alone, retries or binds the endpoint
 * itself. A process that binds it runs serve on a detached thread, which gives each accepted
 * connection its own thread in read_connection. Requests travel from there through a channel,
 * whose ends wait in request_slot until take collects them. A message is answered after it went
 * into that channel, so a sender that gets the answer knows its files were taken.
 */
#include <tembro/instance/instance.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <base/thread.hpp>
#include <base/utf8.hpp>
#include <tembro/cli/positional_args.hpp>
#include <tembro/cli/resolve.hpp>
#include <tembro/instance/message.hpp>
#include <tembro_core/logging/log.hpp>

namespace tembro::instance {
namespace {

using Outcome = tl::expected<void, InstanceError>;
using Clock = std::chrono::steady_clock;

// Both the start of an error text and a mark: acquire_or_forward recognises this refusal by the
// prefix, so check_server must keep the text in front.
constexpr const char* kOtherDirectory = "server runs from another directory";

InstanceError denied(std::string text) {
  return {ErrorKind::PermissionDenied, std::move(text)};
}

// Reads the link itself, so the result is the path as the kernel reports it for the running
// program.
tl::expected<std::filesystem::path, InstanceError> executable_of(const std::string& proc_entry) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(proc_entry, error);
  if (error) return tl::unexpected(InstanceError::from_errno(error.value()));
  return target;
}

// Splits the folder of an executable into names so that spelling does not matter: "/opt//app/./x"
// and "/opt/app/x" both give "/", "opt", "app". A ".." is kept as it is, and links are not
// resolved.
std::vector<std::string> directory_parts(const std::filesystem::path& executable) {
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : executable.parent_path()) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    parts.push_back(text);
  }
  return parts;
}

// Runs on the client's side before anything is sent. The user is compared first, because the
// peer's exe link is worth reading only for a process of the same user.
Outcome check_server(const Stream& stream, bool check_directory) {
  auto peer = stream.peer();
  if (!peer) return tl::unexpected(peer.error());
  if (peer->uid != ::geteuid()) return tl::unexpected(denied("server runs as another user"));
  if (!check_directory) return {};
  auto server_exe = executable_of("/proc/" + std::to_string(peer->pid) + "/exe");
  // This text lacks the kOtherDirectory prefix, so acquire_or_forward treats it as an ordinary
  // failure and goes on to try the endpoint itself.
  if (!server_exe) return tl::unexpected(denied("cannot read server exe"));
  auto own_exe = executable_of("/proc/self/exe");
  if (!own_exe) return tl::unexpected(own_exe.error());
  // Comparing folders rather than whole paths still matches after the program file was replaced:
  // the kernel then reports "x (deleted)", which changes the file name but not its folder.
  if (!same_directory(*server_exe, *own_exe))
    return tl::unexpected(denied(kOtherDirectory + std::string(": ") + server_exe->string()));
  return {};
}

// One line as the server accepts it, or why not.
tl::expected<ForwardMessage, InstanceError> read_request_line(Stream& connection) {
  // One byte more than allowed is asked for, so that a line that is too long can be told from one
  // that just fits. With a limit of 100, a result of 101 bytes is refused below.
  auto line = connection.read_line(kLineLimit + 1, kReadBuffer);
  if (!line) {
    if (line.error().kind == ErrorKind::TimedOut)
      return tl::unexpected(InstanceError{ErrorKind::TimedOut, "no line within the time limit"});
    return tl::unexpected(line.error());
  }
  // A line cut off at the limit may end inside a character and is then refused here, before its
  // length is looked at; the error kind is the same.
  if (!base::utf8::is_valid(*line))
    return tl::unexpected(
        InstanceError{ErrorKind::InvalidData, "stream did not contain valid UTF-8"});
  if (line->size() > kLineLimit)
    return tl::unexpected(InstanceError{ErrorKind::InvalidData, "line too long"});
  // read_line keeps the newline, so an empty result means that the client closed without sending a
  // byte. A bare newline has size 1 and fails later, as JSON.
  if (line->empty())
    return tl::unexpected(InstanceError{ErrorKind::UnexpectedEof, "unexpected end of file"});
  return read_message(*line);
}

// Fills request_slot only once the accept thread runs. If that thread cannot be started, the slot
// stays as it was and this process goes on without serving.
void become_primary(Listener listener, const Timing& timing) {
  auto [sender, receiver] = base::channel<OpenRequest>();
  auto started =
      base::spawn_thread({"instance-accept", "instance-accept"},
                         [listener = std::move(listener), sender = sender, timing]() mutable {
                           serve(std::move(listener), sender, timing);
                         });
  if (!started) {
    TEMBRO_LOG_WARN(kLogTarget, "instance: cannot serve: {}", started.error().message());
    return;
  }
  started->detach();
  // The slot keeps a sender beside the receiver, while the accept thread works with its own copy.
  // The lock pairs with the one in take, which may run on another thread.
  std::lock_guard lock(request_slot().mutex);
  request_slot().channel = RequestChannel{std::move(sender), std::move(receiver)};
}

// This start serves the ones after it or, when the endpoint could not be bound, runs on
// its own and says why.
void serve_or_run_alone(tl::expected<Listener, InstanceError> listener, const Timing& timing) {
  if (!listener) {
    TEMBRO_LOG_WARN(kLogTarget, "instance: running without single instance: {}",
                    listener.error().text);
    return;
  }
  become_primary(std::move(*listener), timing);
}

} // namespace

// Hands the channel over once: a second call gets nothing until the slot is filled again.
std::optional<RequestChannel> RequestSlot::take() {
  std::lock_guard lock(mutex);
  std::optional<RequestChannel> taken = std::move(channel);
  // A moved-from optional still counts as holding a value; without the reset the next caller would
  // get an emptied channel.
  channel.reset();
  return taken;
}

RequestSlot& request_slot() {
  // Never destroyed: connection threads may still send while the process ends.
  static RequestSlot* slot = new RequestSlot;
  return *slot;
}

// Rebuilds the arguments from the kernel's copy, where each one ends in a zero byte. The program's
// own name comes first.
StartLine current_start_line() {
  StartLine start;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t from = 0;
  while (from < all.size()) {
    // For "tembrox\0a.ogg\0" the zero bytes are found at 7 and 13, giving "tembrox" and "a.ogg";
    // the next start, 14, is the size and ends the loop. Two zero bytes in a row keep an empty
    // argument, and a last argument without one runs to the end.
    const std::size_t end = all.find('\0', from);
    const std::size_t stop = end == std::string::npos ? all.size() : end;
    start.args.push_back(all.substr(from, stop - from));
    from = stop + 1;
  }
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  // A working folder that was removed gives an error here; the start goes on without one.
  if (!error) start.cwd = cwd.string();
  return start;
}

// Bare names have no folder to compare, so even two equal ones count as different.
bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (!a.has_parent_path() || !b.has_parent_path()) return false;
  if (a.is_absolute() != b.is_absolute()) return false;
  return directory_parts(a) == directory_parts(b);
}

bool acquire_or_forward() {
  InstanceConfig config;
  config.start = current_start_line();
  return acquire_or_forward(config);
}

// True means that the running instance took the files and this start has nothing left to open.
// False means that this process must go on and open them itself, whether or not it now serves
// others.
bool acquire_or_forward(const InstanceConfig& config) {
  tl::expected<Endpoint, InstanceError> endpoint =
      config.endpoint ? tl::expected<Endpoint, InstanceError>(*config.endpoint) : user_endpoint();
  if (!endpoint) {
    TEMBRO_LOG_WARN(kLogTarget, "instance: no endpoint: {}", endpoint.error().text);
    return false;
  }

  const std::vector<std::string>& args = config.start.args;
  // The whole list, not what fit_budget keeps, is the measure below: the warning counts paths
  // dropped for the size limit and those that are not valid UTF-8.
  const std::vector<std::string> candidates = cli::positional_args(args);
  const bool pip = cli::wants_picture_in_picture(args);
  ForwardMessage message{fit_budget(candidates, config.start.cwd, pip), config.start.cwd, pip};
  if (message.paths.size() < candidates.size()) {
    TEMBRO_LOG_WARN(kLogTarget, "instance: {} of {} paths not forwarded",
                    candidates.size() - message.paths.size(), candidates.size());
  }
  // fit_budget kept only valid paths, so the working folder alone can make this fail.
  auto json = message.to_json();
  if (!json) {
    // Without a text form of the working folder there is nothing to forward, but this
    // start can still serve the ones after it.
    serve_or_run_alone(Listener::create(*endpoint), config.timing);
    return false;
  }
  // The newline ends read_line on the other side; fit_budget has already counted its byte.
  const std::string line = *json + "\n";

  // Limits how long a held endpoint is retried. An attempt already under way is bounded by
  // attempt_wait instead.
  const Clock::time_point deadline = Clock::now() + config.timing.retry_deadline;
  for (;;) {
    auto [outcome_sender, outcome_receiver] = base::channel<Outcome>();
    Outcome outcome;
    // The exchange sets no time limit of its own, so it runs on a thread that can be left behind.
    // The thread owns copies of the endpoint and the line, because it may outlive this call.
    auto started =
        base::spawn_thread({"instance-send", "instance-send"},
                           [endpoint = *endpoint, line, outcome_sender = outcome_sender] {
                             forward_to_primary(endpoint, line, true, outcome_sender);
                           });
    // This frame keeps no sender of its own while it waits; the thread holds the one that reports.
    outcome_sender.reset();
    if (!started) {
      outcome = tl::unexpected(InstanceError::from_errno(started.error().value()));
    } else {
      started->detach();
      // Nothing received counts as a timeout, and with it the loop ends instead of trying again.
      auto received = outcome_receiver.recv_timeout(config.timing.attempt_wait);
      outcome = received ? *received
                         : Outcome(tl::unexpected(InstanceError{ErrorKind::TimedOut, "timed out"}));
    }
    if (outcome) return true;
    if (outcome.error().kind == ErrorKind::TimedOut) {
      // Its files were not delivered: this start opens them itself rather than end as if
      // they had been.
      TEMBRO_LOG_WARN(kLogTarget, "instance: primary did not answer");
      std::fprintf(stderr, "tembrox: the running instance did not answer; this one opens the "
                           "files itself\n");
      return false;
    }
    TEMBRO_LOG_DEBUG(kLogTarget, "instance: forward failed: {}", outcome.error().text);
    // Other refusals, such as a server of another user, lack this prefix and fall through to the
    // bind below.
    if (outcome.error().kind == ErrorKind::PermissionDenied &&
        outcome.error().text.starts_with(kOtherDirectory)) {
      // Two programs would share the settings, the session and the library; say so, and
      // which one serves, instead of doubling silently.
      const std::string serving = outcome.error().text.substr(std::strlen(kOtherDirectory) + 2);
      TEMBRO_LOG_WARN(kLogTarget,
                      "instance: {} serves this user's second starts; this one runs on its own",
                      serving);
      std::fprintf(stderr,
                   "tembrox: another Tembrox is running (%s); this one runs on its own and "
                   "shares its settings and library\n",
                   serving.c_str());
      // While the other program holds the lock this fails, and the start runs alone. If that
      // program has ended meanwhile, this one takes over the endpoint.
      serve_or_run_alone(Listener::create(*endpoint), config.timing);
      return false;
    }

    // Nobody answered, so this start tries to serve. AddressInUse means that another process holds
    // the lock but may not listen yet, as when two starts race: after a pause the loop forwards
    // again, and the loser of the race reaches the winner.
    auto listener = Listener::create(*endpoint);
    if (!listener && listener.error().kind == ErrorKind::AddressInUse && Clock::now() < deadline) {
      std::this_thread::sleep_for(config.timing.retry_pause);
      continue;
    }
    serve_or_run_alone(std::move(listener), config.timing);
    return false;
  }
}

// The inner lambda gathers the early returns, so that one outcome is sent whichever step ends the
// exchange.
void forward_to_primary(const Endpoint& endpoint, const std::string& line, bool check_directory,
                        const base::Sender<Outcome>& outcome) {
  auto result = [&]() -> Outcome {
    auto stream = connect(endpoint);
    if (!stream) return tl::unexpected(stream.error());
    // Must come before the write: the paths are sent only to a server that passed the check.
    if (auto checked = check_server(*stream, check_directory); !checked) return checked;
    if (auto written = stream->write_all(line); !written) return written;
    // A server that refuses the message closes without an answer, which ends this read with
    // UnexpectedEof.
    auto answer = stream->read_exact(kAnswer.size());
    if (!answer) return tl::unexpected(answer.error());
    if (*answer != kAnswer)
      return tl::unexpected(InstanceError{ErrorKind::InvalidData, "invalid data"});
    return {};
  }();
  outcome.send(std::move(result));
}

// Runs until the process ends. A refused connection is closed as its Stream goes out of scope at
// the continue, and the client sees the end of the stream instead of an answer.
void serve(Listener listener, base::Sender<OpenRequest> requests, Timing timing) {
  // Shared with the detached connection threads, which may outlive this loop's frame.
  auto live = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    auto connection = listener.accept();
    if (!connection) {
      TEMBRO_LOG_WARN(kLogTarget, "instance: accept failed: {}", connection.error().text);
      // An error such as too many open files can last; the pause keeps the loop from spinning on
      // it.
      std::this_thread::sleep_for(timing.accept_pause);
      continue;
    }
    // The folder already keeps other users out; the kernel's word on who connected is the
    // second lock, so a loosened folder mode never lets a foreign message in.
    auto peer = connection->peer();
    if (!peer || peer->uid != ::geteuid()) {
      TEMBRO_LOG_WARN(kLogTarget, "instance: refused a client of another user{}",
                      peer ? " (uid " + std::to_string(peer->uid) + ")" : "");
      continue;
    }
    // Only this loop adds to the count and the threads only subtract, so it cannot pass the limit
    // between this check and the addition below.
    if (live->load() >= kMaxConnections) {
      TEMBRO_LOG_WARN(kLogTarget, "instance: {} connections are open; one more is refused",
                      kMaxConnections);
      continue;
    }
    // Without a limit, a client that connects and stays silent would keep its thread and its place
    // in the count.
    if (auto limited = connection->set_read_timeout(timing.connection_read); !limited) {
      TEMBRO_LOG_WARN(kLogTarget, "instance: cannot limit a connection's reads; it is refused: {}",
                      limited.error().text);
      continue;
    }
    // Counted before the thread starts, since the thread subtracts when it is done. If it never
    // starts, the failure branch takes the count back.
    live->fetch_add(1);
    auto started = base::spawn_thread({"instance-conn", "instance-conn"},
                                      [stream = std::move(*connection), requests, live]() mutable {
                                        read_connection(std::move(stream), requests);
                                        live->fetch_sub(1);
                                      });
    if (!started) {
      live->fetch_sub(1);
      TEMBRO_LOG_WARN(kLogTarget, "instance: cannot spawn connection thread: {}",
                      started.error().message());
      continue;
    }
    started->detach();
  }
}

// Handles one line and ends; the connection closes with it.
void read_connection(Stream connection, const base::Sender<OpenRequest>& requests) {
  auto message = read_request_line(connection);
  if (!message) {
    TEMBRO_LOG_WARN(kLogTarget, "instance: bad message ignored: {}", message.error().text);
    return;
  }
  std::vector<std::filesystem::path> paths(message->paths.begin(), message->paths.end());
  // Paths are resolved against the sender's working folder, as this process may run in another.
  // The two flags are opposites: a message with pip set gives false, true.
  OpenRequest request{cli::resolve_audio_paths(paths, message->cwd), !message->pip, message->pip};
  // Answering only what was handed over lets a second start whose message would be lost
  // run on its own instead of ending as if its files were opened.
  if (!requests.send(std::move(request))) {
    TEMBRO_LOG_WARN(kLogTarget,
                    "instance: nobody takes open requests; the message is not answered");
    return;
  }
  (void)connection.write_all(kAnswer);
}

} // namespace tembro::instance
