// The log sink behind the facade in log.hpp: one line per record, appended to
// "logs/<program>.log" in the data folder and, when TEMBRO_LOG_STDERR is set, copied to
// standard error.
//
// init() runs once, first thing in main; the logger it installs is never destroyed.
// Lines are formatted by the calling thread without a lock and handed to the system with
// one write under the file's lock, so lines never interleave and nothing is buffered.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <base/file.hpp>
#include <tembro_core/logging/log.hpp>

namespace tembro_core::logging {

// A log file larger than this is moved aside when the program starts.
inline constexpr std::uintmax_t kRotateAboveBytes = 1'048'576;

// Picks the error records that are routine for the layer that wrote them; those are
// written as debug records. A layer above core (the UI framework) supplies it.
using Demotion = bool (*)(const Record& record);

// Reads the system time; tests replace it.
using TimeSource = std::function<std::timespec()>;
std::timespec system_time();

struct LoggerOptions {
  Level level = Level::Info;
  std::optional<std::filesystem::path> file; // opened for appending; none: no log file
  bool to_stderr = false;
  TimeSource now = system_time;
  Demotion demote = nullptr; // none: every record keeps its level
};

class Logger final : public Sink {
 public:
  struct Started {
    std::unique_ptr<Logger> logger;
    std::optional<std::filesystem::path> path; // none when there is no data folder
  };

  // The start-up steps: the level from TEMBRO_LOG, the log path in the data folder (its
  // folders created), rotation of a large old log, TEMBRO_LOG_STDERR. Every failure
  // leaves a logger without a file.
  static Started start(std::string_view program_name, Demotion demote = nullptr);

  // Opens options.file for appending (created when missing); no rotation.
  explicit Logger(LoggerOptions options);

  Level level() const { return level_; }
  bool has_file() const { return static_cast<bool>(file_); }

  bool enabled(Level level, std::string_view target) const override;
  void write(const Record& record) override { write_record(record); }
  // Takes and releases the file's lock; lines are never buffered.
  void flush() override;

  // Formats the record's line and writes it to the file and, when asked, to stderr.
  // Write errors are ignored.
  void write_record(const Record& record);

 private:
  Level level_;
  bool to_stderr_;
  TimeSource now_;
  Demotion demote_;
  std::mutex file_mutex_;
  base::UniqueFd file_;
};

// The level TEMBRO_LOG names ("error" ... "trace", ASCII case-insensitively); info for
// anything else and for an unset variable.
Level level_from_env(const char* value);

// "2026-12-13T23:22:21Z": whole seconds in UTC; a time before 1970 gives 1970-01-01.
std::string format_timestamp(std::timespec time);

// Installs the logger built by Logger::start as the facade's sink and its level as the
// facade's maximum, and sends thread faults to the log at error. A second call changes
// nothing (its logger is dropped). Returns the log path once the data folder was known,
// also when the file could not be opened.
std::optional<std::filesystem::path> init(std::string_view program_name,
                                          Demotion demote = nullptr);

} // namespace tembro_core::logging
