// Test support: installs a sink that keeps every log record, and removes it again.
#pragma once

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

// Captures do not nest: the destructor installs null, not the sink that was there before.
class LogCapture {
 public:
  LogCapture() {
    auto sink = std::make_unique<Sink>(*this);
    // Runs in the constructor body, when mutex_ and records_ already exist, so a record may arrive
    // at once.
    logging::replace_for_testing(std::move(sink), logging::Level::Trace);
  }
  // The sink is replaced before the members it writes to are destroyed.
  ~LogCapture() { logging::replace_for_testing(nullptr, logging::Level::Trace); }
  // The installed sink refers to this very object, so a copy would receive nothing.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const CapturedRecord& r : records())
      out.push_back(r.message);
    return out;
  }
  // Keys named in "ignored JSON key {}: {}" warnings, in order.
  std::vector<std::string> ignored_keys() const {
    constexpr std::string_view kPrefix = "ignored JSON key ";
    std::vector<std::string> keys;
    for (const std::string& message : messages()) {
      if (!message.starts_with(kPrefix)) continue;
      // The key is what lies between the prefix and the first colon: in "ignored JSON key volume:
      // ..." the prefix is 17 long and the colon is at 23, which leaves 6 characters.
      keys.push_back(message.substr(kPrefix.size(), message.find(':') - kPrefix.size()));
    }
    return keys;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  class Sink final : public logging::Sink {
   public:
    explicit Sink(LogCapture& owner) : owner_(owner) {}
    bool enabled(logging::Level, std::string_view) const override { return true; }
    void write(const logging::Record& record) override {
      // Takes the same lock as records() and clear(), so logging from another thread cannot
      // disturb a reader.
      std::lock_guard lock(owner_.mutex_);
      owner_.records_.push_back(
          {record.level, std::string(record.target), std::string(record.message)});
    }
    void flush() override {}

   private:
    LogCapture& owner_;
  };

  // Mutable so that the const records() can lock it.
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

} // namespace tembro_core::testing
