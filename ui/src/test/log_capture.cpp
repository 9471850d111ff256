/*
 * Collects log records in memory for tests. The constructor installs a sink that accepts each
 * level and target and appends to a Store. The sink and the LogCapture share that Store, so it
 * lives as long as either does. The Store's mutex guards both writing and reading, and readers get
 * copies.
 */
#include <ui/test/log_capture.hpp>

#include "log.hpp"

namespace ui::test {

namespace {

namespace logging = tembro_core::logging;

LogLevel level_of(logging::Level level) {
  switch (level) {
  case logging::Level::Error:
    return LogLevel::Error;
  case logging::Level::Warn:
    return LogLevel::Warn;
  case logging::Level::Info:
    return LogLevel::Info;
  case logging::Level::Debug:
    return LogLevel::Debug;
  case logging::Level::Trace:
    return LogLevel::Trace;
  }
  return LogLevel::Trace;
}

class CaptureSink final : public logging::Sink {
 public:
  explicit CaptureSink(std::shared_ptr<LogCapture::Store> store) : store_(std::move(store)) {}
  bool enabled(logging::Level, std::string_view) const override { return true; }
  void write(const logging::Record& record) override {
    std::lock_guard lock(store_->mutex);
    // The target and message are copied into strings, so a stored entry doesn't depend on how long
    // the logger keeps its own text.
    store_->records.push_back(
        LogRecord{level_of(record.level), std::string(record.target), std::string(record.message)});
  }
  void flush() override {}

 private:
  std::shared_ptr<LogCapture::Store> store_;
};

} // namespace

LogCapture::LogCapture() : store_(std::make_shared<Store>()) {
  logging::replace_for_testing(std::make_unique<CaptureSink>(store_), logging::Level::Trace);
}

LogCapture::~LogCapture() {
  logging::replace_for_testing(nullptr, logging::Level::Trace);
}

std::vector<LogRecord> LogCapture::records() const {
  std::lock_guard lock(store_->mutex);
  return store_->records;
}

std::vector<std::string> LogCapture::messages(LogLevel level) const {
  std::vector<std::string> found;
  std::lock_guard lock(store_->mutex);
  for (const LogRecord& record : store_->records) {
    if (record.level == level) found.push_back(record.message);
  }
  return found;
}

} // namespace ui::test
