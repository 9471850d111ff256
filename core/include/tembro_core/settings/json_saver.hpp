// Durable JSON files and the debounced saver thread behind them.
//
// The settings and session files change on every volume step or track change, and the
// user interface must never wait for the disk. A JsonSaver owns one background thread
// per file: any thread hands it whole JSON texts, and it writes the newest one at most
// once per interval, atomically (temporary sibling, flush, rename), so a crash leaves the
// old file or the new one, never half of one.
//
// Dropping a saver is its only flush: it closes the channel, and the thread writes the
// pending text at once before it ends; the drop waits for that. The sender is never
// handed out, so the drop cannot hang on a stray copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <base/channel.hpp>
#include <tl/expected.hpp>

namespace tembro_core::settings {

// Replaces path with the text taken out of slot (which is left empty); does nothing when
// the slot is empty. Missing parent folders are created. The text goes to
// "<path>.<pid>.<counter>.tmp" first, is flushed to disk and renamed over path. Failures
// are logged ("write {}: {}") and leave path as it was and no temporary file behind.
void write_atomic(const std::filesystem::path& path, std::optional<std::string>& slot);

// The next temporary name for path: "<path>.<pid>.<counter>.tmp". The counter is shared
// by every write of the process and moves on with each call.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Moves a file that cannot be read to "<path>.bad", replacing an older copy, and logs
// why. The caller goes on with defaults whether or not the move worked.
void set_aside_broken(const std::filesystem::path& path, std::string_view reason);

// The saver's timing rule, apart from the thread so that it can be checked with chosen
// instants: the first text that is not yet written sets the deadline to now plus the
// interval; later texts replace the pending one but keep the deadline, so a steady
// stream of texts still gets written once per interval.
class Debounce {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Debounce(Clock::duration interval) : interval_(interval) {}

  void offer(std::string text, Clock::time_point now);
  bool pending() const { return pending_.has_value(); }
  // Meaningful only while a text is pending.
  Clock::time_point deadline() const { return deadline_; }
  // The slot holding the pending text, for write_atomic to empty.
  std::optional<std::string>& slot() { return pending_; }

 private:
  Clock::duration interval_;
  std::optional<std::string> pending_;
  Clock::time_point deadline_{};
};

class JsonSaver {
 public:
  // How the thread writes a text; write_atomic unless a test watches the writes.
  using WriteFn = std::function<void(const std::filesystem::path&, std::optional<std::string>&)>;

  // Starts the thread "tembro-json-saver" for path. Fails with the system's error when
  // the thread cannot be created.
  [[nodiscard]] static tl::expected<JsonSaver, std::error_code>
  spawn(std::filesystem::path path, std::chrono::nanoseconds interval,
        WriteFn write = write_atomic);

  JsonSaver(JsonSaver&&) noexcept = default;
  JsonSaver& operator=(JsonSaver&& other) noexcept;
  JsonSaver(const JsonSaver&) = delete;
  JsonSaver& operator=(const JsonSaver&) = delete;
  // Closes the channel and waits until the pending text is written.
  ~JsonSaver();

  // Queues a whole JSON document. Never blocks; a text for a saver whose thread has
  // ended is dropped silently.
  void send(std::string text);

  // The thread's body: receives texts until every sender is gone.
  static void run(base::Receiver<std::string> texts, std::filesystem::path path,
                  std::chrono::nanoseconds interval, const WriteFn& write);

 private:
  JsonSaver(base::Sender<std::string> sender, std::thread thread)
      : sender_(std::move(sender)), thread_(std::move(thread)) {}
  void close();

  base::Sender<std::string> sender_;
  std::thread thread_;
};

} // namespace tembro_core::settings
