#include <tembro_core/settings/json_saver.hpp>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <utility>

#include <base/file.hpp>
#include <base/thread.hpp>
#include <fmt/format.h>

#include <tembro_core/logging/log.hpp>

namespace tembro_core::settings {
namespace {

constexpr const char* kTarget = "tembro_core::settings";

// Shared by every saver of the process; the process id in the name keeps two running
// processes apart, the counter two writes of one process.
std::atomic<std::uint32_t> g_temp_counter{0};

} // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp +=
      fmt::format(".{}.{}.tmp", ::getpid(), g_temp_counter.fetch_add(1, std::memory_order_relaxed));
  return temp;
}

void write_atomic(const std::filesystem::path& path, std::optional<std::string>& slot) {
  if (!slot) return;
  std::string text = std::move(*slot);
  slot.reset();

  auto fail = [&](std::error_code error) {
    TEMBRO_LOG_WARN(kTarget, "write {}: {}", path.string(), error.message());
  };
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(error);
  }
  std::filesystem::path temp = temporary_sibling(path);
  if (auto written = base::replace_file(path, temp, text); !written) {
    // replace_file removes its temporary file once it has created it; a failed create
    // can still leave a name behind on some file systems, so try once more and ignore
    // the outcome.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    fail(written.error());
  }
}

void set_aside_broken(const std::filesystem::path& path, std::string_view reason) {
  TEMBRO_LOG_WARN(kTarget, "{} is corrupt ({}), kept as .bad", path.string(), reason);
  std::filesystem::path bad = path;
  bad += ".bad";
  std::error_code error;
  std::filesystem::rename(path, bad, error);
  if (error) TEMBRO_LOG_WARN(kTarget, "set aside {}: {}", path.string(), error.message());
}

void Debounce::offer(std::string text, Clock::time_point now) {
  if (!pending_) deadline_ = now + interval_;
  pending_ = std::move(text);
}

tl::expected<JsonSaver, std::error_code>
JsonSaver::spawn(std::filesystem::path path, std::chrono::nanoseconds interval, WriteFn write) {
  auto [sender, receiver] = base::channel<std::string>();
  auto thread = base::spawn_thread({"tembro-json-saver", "tembro-jsonsave"},
                                   [receiver = std::move(receiver), path = std::move(path),
                                    interval, write = std::move(write)]() mutable {
                                     run(std::move(receiver), std::move(path), interval, write);
                                   });
  if (!thread) return tl::unexpected(thread.error());
  return JsonSaver(std::move(sender), std::move(*thread));
}

JsonSaver& JsonSaver::operator=(JsonSaver&& other) noexcept {
  if (this != &other) {
    close();
    sender_ = std::move(other.sender_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

JsonSaver::~JsonSaver() {
  close();
}

void JsonSaver::close() {
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

void JsonSaver::send(std::string text) {
  // A false result means the thread has ended; the text is dropped on purpose.
  (void)sender_.send(std::move(text));
}

void JsonSaver::run(base::Receiver<std::string> texts, std::filesystem::path path,
                    std::chrono::nanoseconds interval, const WriteFn& write) {
  using Clock = Debounce::Clock;
  Debounce debounce(std::chrono::duration_cast<Clock::duration>(interval));
  while (true) {
    if (!debounce.pending()) {
      std::optional<std::string> text = texts.recv();
      if (!text) return; // closed with nothing to write
      debounce.offer(std::move(*text), Clock::now());
      continue;
    }
    // Items already queued are taken even when the deadline has passed, so a burst that
    // arrived while we were writing collapses into one write.
    auto text = texts.recv_deadline(debounce.deadline());
    if (text) {
      debounce.offer(std::move(*text), Clock::now());
      continue;
    }
    write(path, debounce.slot());
    if (text.error() == base::RecvTimeoutError::Closed) return;
  }
}

} // namespace tembro_core::settings
