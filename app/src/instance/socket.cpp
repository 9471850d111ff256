/*
 * Finds a private place for the user's socket and carries bytes over it. user_endpoint picks the
 * folder, Listener::create takes a lock file there before it replaces and binds the socket, and
 * connect reaches that socket from another process. The lock, not the socket file, decides who
 * serves, so a socket file left by a process that died is no obstacle. Both ends then talk through
 * Stream, whose calls turn system errors into InstanceError.
 */
#include <tembro/instance/socket.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include <base/xdg.hpp>

namespace tembro::instance {
namespace {

// Must follow the failed call directly, before another call can change errno.
tl::unexpected<InstanceError> last_error() {
  return tl::unexpected(InstanceError::from_errno(errno));
}

// The path must leave room for its closing zero byte, which the copy takes along. On Linux the
// field has 108 bytes, so 107 fit and 108 are refused.
tl::expected<sockaddr_un, InstanceError> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path))
    return tl::unexpected(InstanceError{ErrorKind::Other, "socket path is too long"});
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Close-on-exec keeps programs started by this process from inheriting the socket. The result may
// be empty, so callers test it and read errno at once.
base::UniqueFd new_socket() {
  return base::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

} // namespace

std::string user_id_text() {
  return std::to_string(::geteuid());
}

// The user id "1000" gives "tembro-x-1000", so the names of two users do not meet in a shared
// folder such as /tmp.
std::string endpoint_name(std::string_view user_id) {
  return fmt::format("tembro-x-{}", user_id);
}

tl::expected<void, InstanceError> check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat looks at a link itself, so a link to a folder is refused as not being one.
  if (::lstat(folder.c_str(), &info) != 0) return last_error();
  if (!S_ISDIR(info.st_mode))
    return tl::unexpected(InstanceError{ErrorKind::PermissionDenied,
                                        fmt::format("{} is not a folder", folder.string())});
  if (info.st_uid != ::geteuid())
    return tl::unexpected(InstanceError{
        ErrorKind::PermissionDenied, fmt::format("{} belongs to another user", folder.string())});
  // Any right for the group or others refuses the folder: 0700 leaves 0 under the mask, 0750
  // leaves 050.
  if ((info.st_mode & 077) != 0)
    return tl::unexpected(InstanceError{ErrorKind::PermissionDenied,
                                        fmt::format("{} is open to other users", folder.string())});
  return {};
}

// Each start must come to the same answer, or it would not find the one that serves. A runtime
// folder that fails the check is passed over without an error.
tl::expected<Endpoint, InstanceError> user_endpoint() {
  const std::string name = endpoint_name(user_id_text());
  if (std::optional<std::filesystem::path> runtime = base::xdg::runtime_dir()) {
    if (check_private_folder(*runtime)) return Endpoint{*runtime, name};
  }
  // No usable runtime folder (a root session, a bare container): a private folder of our own.
  const std::filesystem::path fallback = std::filesystem::path("/tmp") / name;
  // A folder that already exists is fine at this point, since an earlier start may have made it;
  // the check that follows decides whether it may be used.
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  if (auto checked = check_private_folder(fallback); !checked)
    return tl::unexpected(checked.error());
  return Endpoint{fallback, name};
}

// The kernel recorded these values, not the other process. On the client's side they describe the
// process that called listen.
tl::expected<PeerCredentials, InstanceError> Stream::peer() const {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd_.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return last_error();
  return PeerCredentials{credentials.pid, credentials.uid};
}

// The kernel applies the limit to each recv, and zero means no limit. 1500 ms become 1 s and
// 500000 µs.
tl::expected<void, InstanceError> Stream::set_read_timeout(std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) != 0)
    return last_error();
  return {};
}

// send may take fewer bytes than offered, so what it took is cut from the front and the rest is
// sent again.
tl::expected<void, InstanceError> Stream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // If the peer has closed, the flag makes this fail with EPIPE; without it the signal SIGPIPE
    // could end the process.
    const ssize_t written = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (written == 0)
      return tl::unexpected(InstanceError{ErrorKind::Other, "failed to write whole buffer"});
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Waits for exactly count bytes. A peer that closes earlier is an error, and bytes beyond the
// count stay in the socket.
tl::expected<std::string, InstanceError> Stream::read_exact(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    const ssize_t got = ::recv(fd_.get(), bytes.data() + have, count - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0)
      return tl::unexpected(InstanceError{ErrorKind::UnexpectedEof, "failed to fill whole buffer"});
    have += static_cast<std::size_t>(got);
  }
  return bytes;
}

// Returns at a newline, at the limit or when the peer closes, so the result may lack its newline.
// Bytes after the newline in the same chunk are dropped, which suits one line per connection.
tl::expected<std::string, InstanceError> Stream::read_line(std::size_t limit, std::size_t chunk) {
  std::string line;
  std::string buffer(chunk, '\0');
  while (line.size() < limit) {
    // The last read is cut to the room left: a limit of 10 with chunks of 4 asks for 4, 4 and 2
    // when each read is filled.
    const std::size_t want = std::min(chunk, limit - line.size());
    const ssize_t got = ::recv(fd_.get(), buffer.data(), want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    const std::string_view part(buffer.data(), static_cast<std::size_t>(got));
    const std::size_t newline = part.find('\n');
    if (newline != std::string_view::npos) {
      line.append(part.substr(0, newline + 1));
      break;
    }
    line.append(part);
  }
  return line;
}

// The order matters: the lock comes first, because only its holder may remove the socket file.
// Another order could delete the socket of a process that still serves.
tl::expected<Listener, InstanceError> Listener::create(const Endpoint& endpoint) {
  base::UniqueFd lock(
      ::open(endpoint.lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return last_error();
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // Handled here because from_errno would make this code TimedOut, the same value as EAGAIN on
    // Linux, and acquire_or_forward would then give up instead of trying again.
    if (errno == EWOULDBLOCK)
      return tl::unexpected(
          InstanceError{ErrorKind::AddressInUse, "endpoint is held by another process"});
    return last_error();
  }
  auto address = address_of(endpoint.socket_path());
  if (!address) return tl::unexpected(address.error());
  // Whoever held the lock before us is gone, so a socket file there is stale.
  if (::unlink(endpoint.socket_path().c_str()) != 0 && errno != ENOENT) return last_error();
  base::UniqueFd socket = new_socket();
  if (!socket) return last_error();
  // The socket file is made 0600 at once: no other user may connect even for a moment.
  const mode_t old_mask = ::umask(0177);
  const int bound =
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  // Kept at once, so that restoring the mask cannot disturb the reason bind failed.
  const int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0) return tl::unexpected(InstanceError::from_errno(bind_errno));
  // Until this call a client is refused even though the socket file exists; acquire_or_forward
  // then meets the held lock and retries.
  if (::listen(socket.get(), SOMAXCONN) != 0) return last_error();
  // The listener keeps the lock's descriptor as well: closing it would release the lock and let
  // another process take the endpoint.
  return Listener(std::move(lock), std::move(socket));
}

tl::expected<Stream, InstanceError> Listener::accept() {
  for (;;) {
    const int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Stream(base::UniqueFd(fd));
    // An interrupted call, or a client that left before it was accepted, says nothing against the
    // listener itself.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return last_error();
  }
}

// Reports NotFound both when the socket file is missing and when nobody listens on it.
tl::expected<Stream, InstanceError> connect(const Endpoint& endpoint) {
  auto address = address_of(endpoint.socket_path());
  if (!address) return tl::unexpected(address.error());
  base::UniqueFd socket = new_socket();
  if (!socket) return last_error();
  for (;;) {
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) ==
        0)
      return Stream(std::move(socket));
    if (errno == EINTR) continue;
    return last_error();
  }
}

} // namespace tembro::instance
