// The process-wide logging facade. Every module logs through the TEMBRO_LOG_* macros;
// the sink behind them (the log file, see logger.hpp) is installed once at start.
// Before a sink is installed the maximum level is "off" and records cost one comparison.
// Safe to use from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tembro_core::logging {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

struct Record {
  Level level = Level::Info;
  std::string_view target;  // module path such as "tembro_core::settings"; may be empty
  std::string_view message; // already formatted
  std::string_view file;    // source file; empty when unknown
  std::uint32_t line = 0;   // 0 when unknown
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the sink for the rest of the process and sets the maximum level. When a sink
// is installed already, the new one is dropped and false is returned.
bool install(std::unique_ptr<Sink> sink, Level max_level);

// Tests swap sinks freely (null removes the sink). Not for program code.
void replace_for_testing(std::unique_ptr<Sink> sink, Level max_level);

// Records whose level number is above this are dropped before they are built (0: off).
inline std::atomic<int> g_max_level{0};

inline bool level_enabled(Level level) {
  return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed);
}

void dispatch(Level level, std::string_view target, std::string_view file, std::uint32_t line,
              std::string_view message);

void flush();

} // namespace tembro_core::logging

#define TEMBRO_LOG(level, target, ...)                                                             \
  do {                                                                                             \
    if (::tembro_core::logging::level_enabled(level)) {                                            \
      ::tembro_core::logging::dispatch(level, target, __FILE__, __LINE__,                          \
                                       ::fmt::format(__VA_ARGS__));                                \
    }                                                                                              \
  } while (false)

#define TEMBRO_LOG_ERROR(target, ...)                                                              \
  TEMBRO_LOG(::tembro_core::logging::Level::Error, target, __VA_ARGS__)
#define TEMBRO_LOG_WARN(target, ...)                                                               \
  TEMBRO_LOG(::tembro_core::logging::Level::Warn, target, __VA_ARGS__)
#define TEMBRO_LOG_INFO(target, ...)                                                               \
  TEMBRO_LOG(::tembro_core::logging::Level::Info, target, __VA_ARGS__)
#define TEMBRO_LOG_DEBUG(target, ...)                                                              \
  TEMBRO_LOG(::tembro_core::logging::Level::Debug, target, __VA_ARGS__)
#define TEMBRO_LOG_TRACE(target, ...)                                                              \
  TEMBRO_LOG(::tembro_core::logging::Level::Trace, target, __VA_ARGS__)
