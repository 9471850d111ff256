/*
 * Turns log records into text lines and appends them to a per-program file and, on request, to
 * standard error. At startup init builds a Logger from the environment and the data folder,
 * installs it as the process sink and then registers the thread fault reporter. From then on
 * write_record filters, demotes, formats and writes each record it is given. The file lock belongs
 * to one Logger, while the standard error lock is shared by the whole process.
 */
#include <tembro_core/logging/logger.hpp>

#include <base/ascii.hpp>
#include <base/thread.hpp>
#include <tembro_core/paths/paths.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace tembro_core::logging {
namespace {

constexpr std::string_view kTarget = "tembro_core::logging";

// level_from_env compares against these same words, so a change here alters both the log text and
// the accepted settings.
std::string_view level_name(Level level) {
  switch (level) {
  case Level::Error:
    return "ERROR";
  case Level::Warn:
    return "WARN";
  case Level::Info:
    return "INFO";
  case Level::Debug:
    return "DEBUG";
  case Level::Trace:
    return "TRACE";
  }
  return "INFO";
}

// The target, else the last three components of the source path and the line.
std::string location(const Record& record) {
  if (!record.target.empty()) return std::string(record.target);
  if (record.file.empty()) return {};
  std::string_view file = record.file;
  std::size_t start = file.size();
  // Walks back from the end and stops just after the third separator: "/w/app/core/src/x.cpp"
  // gives "core/src/x.cpp". A path with fewer separators is kept whole.
  for (int separators = 0; start > 0; --start) {
    char c = file[start - 1];
    if ((c == '/' || c == '\\') && ++separators == 3) break;
  }
  std::string out;
  for (char c : file.substr(start))
    out += c == '\\' ? '/' : c;
  return fmt::format("{}:{}", out, record.line);
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 (never negative here) to the proleptic Gregorian calendar.
CivilDate civil_from_days(std::int64_t days) {
  // Counts days from 1 March of year 0, so that a leap day comes last in its year, in eras of 400
  // years or 146097 days. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10,
  // which is 1 January. January and February belong to the next calendar year, so 369 + 1600 + 1
  // makes 1970.
  std::int64_t z = days + 719468;
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void report_thread_fault(std::string_view thread, std::string_view what) {
  TEMBRO_LOG_ERROR(kTarget, "thread '{}' failed: {}", thread, what);
}

// One lock for all Loggers, since they share the descriptor. It is never destroyed, so threads
// that log during shutdown can still take it.
std::mutex& stderr_mutex() {
  static std::mutex* instance = new std::mutex;
  return *instance;
}

} // namespace

std::timespec system_time() {
  std::timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Case is ignored, so "debug" gives Debug. A null pointer or an unknown word gives Info.
Level level_from_env(const char* value) {
  if (value == nullptr) return Level::Info;
  std::string_view text(value);
  for (Level level : {Level::Error, Level::Warn, Level::Info, Level::Debug, Level::Trace}) {
    if (base::ascii::iequals(text, level_name(level))) return level;
  }
  return Level::Info;
}

std::string format_timestamp(std::timespec time) {
  // tv_nsec is never negative, so tv_sec is already the floor; before 1970 counts as 0.
  std::int64_t seconds = time.tv_sec > 0 ? static_cast<std::int64_t>(time.tv_sec) : 0;
  // For example, 90061 seconds is day 1 with 3661 seconds left, which prints as
  // 1970-01-02T01:01:01Z.
  CivilDate date = civil_from_days(seconds / 86400);
  std::int64_t of_day = seconds % 86400;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day,
                     of_day / 3600, of_day / 60 % 60, of_day % 60);
}

Logger::Logger(LoggerOptions options)
    : level_(options.level), to_stderr_(options.to_stderr), now_(std::move(options.now)),
      demote_(options.demote) {
  if (options.file) {
    // Appending through O_APPEND keeps each line whole even if another process writes.
    file_.reset(::open(options.file->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  }
}

Logger::Started Logger::start(std::string_view program_name, Demotion demote) {
  LoggerOptions options;
  options.demote = demote;
  options.level = level_from_env(std::getenv("TEMBRO_LOG"));
  // Only the presence of the variable counts: an empty value or "0" also turns this on.
  options.to_stderr = std::getenv("TEMBRO_LOG_STDERR") != nullptr;

  std::optional<std::filesystem::path> path;
  if (auto data = paths::data_dir()) {
    std::filesystem::path folder = *data / paths::kLogsFolder;
    // Set before the folder is created, so the path is returned even if that fails; options.file
    // then stays unset and no file is opened.
    path = folder / fmt::format("{}.log", program_name);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) {
      // A missing file sets ec, so a first run skips the rotation. The size is checked only here,
      // so the file can grow past the limit while the program runs.
      std::uintmax_t size = std::filesystem::file_size(*path, ec);
      if (!ec && size > kRotateAboveBytes) {
        std::filesystem::path previous = *path;
        // "app.log" becomes "app.old.log". The rename replaces an earlier file of that name, so
        // one old log is kept.
        previous.replace_extension("old.log");
        // A failed rename leaves the large file to be appended to.
        std::filesystem::rename(*path, previous, ec);
      }
      options.file = path;
    }
  }
  return {std::make_unique<Logger>(std::move(options)), std::move(path)};
}

bool Logger::enabled(Level level, std::string_view) const {
  return level <= level_;
}

void Logger::flush() {
  // The Logger holds no buffered text; taking the lock just waits for a file write in progress.
  std::lock_guard lock(file_mutex_);
}

void Logger::write_record(const Record& record) {
  Level level = record.level;
  if (level > level_) return;
  // The callback sees the record with its original Error level. A demoted record must pass the
  // threshold again as Debug, so it can be dropped here.
  if (level == Level::Error && demote_ != nullptr && demote_(record)) {
    level = Level::Debug;
    if (level > level_) return;
  }
  // Formatted before any lock is taken, so other threads wait only for the write itself.
  std::string line = fmt::format("{} {:<5} {}: {}\n", format_timestamp(now_()), level_name(level),
                                 location(record), record.message);
  if (file_) {
    std::lock_guard lock(file_mutex_);
    (void)base::write_all(file_.get(), line);
  }
  if (to_stderr_) {
    std::lock_guard lock(stderr_mutex());
    (void)base::write_all(STDERR_FILENO, line);
  }
}

std::optional<std::filesystem::path> init(std::string_view program_name, Demotion demote) {
  Logger::Started started = Logger::start(program_name, demote);
  // Read now, because the next line moves the logger away.
  Level level = started.logger->level();
  install(std::move(started.logger), level);
  base::set_fault_reporter(report_thread_fault);
  return started.path;
}

} // namespace tembro_core::logging
