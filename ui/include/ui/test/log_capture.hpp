// ui/test/log_capture.hpp: records what ui logs while a test runs.
//
// Installs a capturing sink behind the process-wide logging facade for the capture's
// lifetime (one capture at a time). Records from every thread are kept.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui::test {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const;
  std::vector<std::string> messages(LogLevel level) const;

  struct Store {
    mutable std::mutex mutex;
    std::vector<LogRecord> records;
  };

 private:
  std::shared_ptr<Store> store_;
};

} // namespace ui::test
