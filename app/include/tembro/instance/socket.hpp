// The per-user endpoint the two starts meet on: a Unix-domain stream socket.
//
// The socket file "tembro-x-<uid>" lives in a folder that only the user can enter: the
// runtime folder ($XDG_RUNTIME_DIR), or else "/tmp/tembro-x-<uid>", made with mode 0700.
// Either is used only when it is a real folder (not a link) owned by the user with no
// access for anybody else. The socket itself is made with mode 0600.
//
// Who serves is decided by a lock on "<name>.lock" beside the socket: the listener holds
// it for its life, so a killed primary leaves a socket file that the next start removes,
// and two starts at the same moment never both serve. Both ends also ask the kernel who
// is at the other end (SO_PEERCRED) and accept only their own user.
//
// Every read and write blocks only the calling thread. A stream has no time limit unless
// one is set.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <base/file.hpp>
#include <tembro/instance/error.hpp>

namespace tembro::instance {

// The effective uid in decimal.
std::string user_id_text();

// "tembro-x-" followed by the user's id text.
std::string endpoint_name(std::string_view user_id);

struct Endpoint {
  std::filesystem::path folder;
  std::string name;

  std::filesystem::path socket_path() const { return folder / name; }
  std::filesystem::path lock_path() const { return folder / (name + ".lock"); }
};

// Checks that `folder` is a folder owned by this user that nobody else may enter.
[[nodiscard]] tl::expected<void, InstanceError>
check_private_folder(const std::filesystem::path& folder);

// The endpoint of this user: the runtime folder when it passes the check, else the
// fallback folder (made when missing, then checked).
[[nodiscard]] tl::expected<Endpoint, InstanceError> user_endpoint();

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
};

class Stream {
 public:
  Stream() = default;
  explicit Stream(base::UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }

  // The process at the other end, as the kernel recorded it when the two ends met.
  [[nodiscard]] tl::expected<PeerCredentials, InstanceError> peer() const;
  // Reads that wait longer than this fail with kind TimedOut. A stream the kernel would
  // not give the limit to is an error: without it a silent peer holds a reader forever.
  [[nodiscard]] tl::expected<void, InstanceError>
  set_read_timeout(std::chrono::milliseconds timeout);

  [[nodiscard]] tl::expected<void, InstanceError> write_all(std::string_view bytes);
  // "failed to fill whole buffer" when the stream ends first.
  [[nodiscard]] tl::expected<std::string, InstanceError> read_exact(std::size_t count);
  // Up to and including the first "\n", or up to the end of the stream, reading through
  // a buffer of `chunk` bytes and never more than `limit` bytes in all. What was read
  // beyond the newline is dropped.
  [[nodiscard]] tl::expected<std::string, InstanceError> read_line(std::size_t limit,
                                                                   std::size_t chunk);

 private:
  base::UniqueFd fd_;
};

class Listener {
 public:
  // Takes the endpoint's lock ("endpoint is held by another process" when another process
  // holds it), removes a socket file left by an earlier primary, then binds and listens.
  [[nodiscard]] static tl::expected<Listener, InstanceError> create(const Endpoint& endpoint);

  // The next client.
  [[nodiscard]] tl::expected<Stream, InstanceError> accept();

 private:
  Listener(base::UniqueFd lock, base::UniqueFd socket)
      : lock_(std::move(lock)), socket_(std::move(socket)) {}
  base::UniqueFd lock_;
  base::UniqueFd socket_;
};

// Connects to the endpoint as a client; kind NotFound when nobody serves it.
[[nodiscard]] tl::expected<Stream, InstanceError> connect(const Endpoint& endpoint);

} // namespace tembro::instance
