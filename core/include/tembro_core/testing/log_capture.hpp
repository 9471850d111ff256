// Test support for every layer: installs a sink that keeps every log record while it
// lives (one capture at a time), and removes it again. Records from every thread are kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <tembro_core/logging/log.hpp>

namespace tembro_core::testing {

struct CapturedRecord {
  logging::Level level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  // Records above max_level are dropped before they are built, as in the program.
  explicit LogCapture(logging::Level max_level = logging::Level::Trace)
      : store_(std::make_shared<Store>()) {
    logging::replace_for_testing(std::make_unique<Sink>(store_), max_level);
  }
  ~LogCapture() { logging::replace_for_testing(nullptr, logging::Level::Error); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> records() const {
    std::lock_guard lock(store_->mutex);
    return store_->records;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const CapturedRecord& r : records())
      out.push_back(r.message);
    return out;
  }
  // The messages of the records at this level.
  std::vector<std::string> messages(logging::Level level) const {
    std::vector<std::string> out;
    for (const CapturedRecord& r : records())
      if (r.level == level) out.push_back(r.message);
    return out;
  }
  // The messages of the records with this level and target.
  std::vector<std::string> messages(logging::Level level, std::string_view target) const {
    std::vector<std::string> out;
    for (const CapturedRecord& r : records())
      if (r.level == level && r.target == target) out.push_back(r.message);
    return out;
  }
  bool contains(logging::Level level, std::string_view target, std::string_view message) const {
    for (const CapturedRecord& r : records())
      if (r.level == level && r.target == target && r.message == message) return true;
    return false;
  }
  // Records whose message starts with prefix, at any level or at this one.
  std::size_t count_starting(std::string_view prefix) const {
    std::size_t n = 0;
    for (const CapturedRecord& r : records())
      n += r.message.starts_with(prefix) ? 1 : 0;
    return n;
  }
  std::size_t count_starting(logging::Level level, std::string_view prefix) const {
    std::size_t n = 0;
    for (const CapturedRecord& r : records())
      n += r.level == level && r.message.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // Waits until a record with this level and message has been written (by any thread);
  // false when `limit` passed first, which only a test gone wrong should reach.
  bool wait_for(logging::Level level, std::string_view message,
                std::chrono::milliseconds limit) const {
    std::unique_lock lock(store_->mutex);
    return store_->written.wait_for(lock, limit, [&] {
      for (const CapturedRecord& r : store_->records)
        if (r.level == level && r.message == message) return true;
      return false;
    });
  }
  void clear() {
    std::lock_guard lock(store_->mutex);
    store_->records.clear();
  }

 private:
  // Shared with the sink, which the facade may hold a moment longer than the capture.
  struct Store {
    mutable std::mutex mutex;
    std::condition_variable written;
    std::vector<CapturedRecord> records;
  };
  class Sink final : public logging::Sink {
   public:
    explicit Sink(std::shared_ptr<Store> store) : store_(std::move(store)) {}
    bool enabled(logging::Level, std::string_view) const override { return true; }
    void write(const logging::Record& record) override {
      {
        std::lock_guard lock(store_->mutex);
        store_->records.push_back(
            {record.level, std::string(record.target), std::string(record.message)});
      }
      store_->written.notify_all();
    }
    void flush() override {}

   private:
    std::shared_ptr<Store> store_;
  };

  std::shared_ptr<Store> store_;
};

} // namespace tembro_core::testing
