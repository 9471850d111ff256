/*
 * Keeps the process-wide sink and passes log records to it. Callers copy the shared pointer under
 * the mutex and use the sink after releasing it, so a replaced sink lives until its last user is
 * done, and a sink may itself log without deadlocking on this mutex. Installing works only while
 * the slot is empty; the testing variant overwrites it.
 */
#include <tembro_core/logging/log.hpp>

#include <mutex>
#include <utility>

namespace tembro_core::logging {
namespace {

// Never destroyed: threads that outlive main() may still log while static destructors run.
struct Facade {
  std::mutex mutex;
  std::shared_ptr<Sink> sink;
};

Facade& facade() {
  static Facade* instance = new Facade;
  return *instance;
}

std::shared_ptr<Sink> current_sink() {
  Facade& f = facade();
  std::lock_guard lock(f.mutex);
  return f.sink;
}

} // namespace

bool install(std::unique_ptr<Sink> sink, Level max_level) {
  Facade& f = facade();
  {
    std::lock_guard lock(f.mutex);
    // A refused sink is destroyed with the argument, and the maximum level stays as it was.
    if (f.sink) return false;
    f.sink = std::move(sink);
  }
  g_max_level.store(static_cast<int>(max_level));
  return true;
}

void replace_for_testing(std::unique_ptr<Sink> sink, Level max_level) {
  Facade& f = facade();
  // Read before the move below, which leaves sink null.
  bool present = sink != nullptr;
  {
    std::lock_guard lock(f.mutex);
    f.sink = std::shared_ptr<Sink>(std::move(sink));
  }
  g_max_level.store(present ? static_cast<int>(max_level) : 0);
}

void dispatch(Level level, std::string_view target, std::string_view file, std::uint32_t line,
              std::string_view message) {
  std::shared_ptr<Sink> sink = current_sink();
  if (!sink || !sink->enabled(level, target)) return;
  sink->write(Record{level, target, message, file, line});
}

void flush() {
  if (auto sink = current_sink()) sink->flush();
}

} // namespace tembro_core::logging
