/*
 * Starts named threads and reports faults under the name of the thread they happen on.
 * spawn_thread sets the name inside the new thread before the body runs, so a report_fault call
 * from the body finds it. The name is kept per thread, the reporter is shared by all of them.
 */
#include <base/thread.hpp>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <exception>

namespace base {
namespace {

std::atomic<FaultReporter> g_reporter{nullptr};

std::string& thread_name_slot() {
  thread_local std::string name;
  return name;
}

void write_stderr(std::string_view thread, std::string_view what) {
  std::string line = "thread ";
  line += thread;
  line += " failed: ";
  line += what;
  line += '\n';
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace

void set_fault_reporter(FaultReporter reporter) {
  g_reporter.store(reporter);
}

void report_fault(std::string_view what) {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces it.
  FaultReporter reporter = g_reporter.load();
  (reporter ? reporter : write_stderr)(current_thread_name(), what);
}

const std::string& current_thread_name() {
  return thread_name_slot();
}

void name_current_thread(const ThreadName& name) {
  thread_name_slot() = name.full;
  std::string kernel = name.kernel.empty() ? name.full : name.kernel;
  // Linux takes at most 15 bytes plus the terminator and refuses a longer name outright.
  if (kernel.size() > 15) kernel.resize(15);
  pthread_setname_np(pthread_self(), kernel.c_str());
}

// Call it only inside a catch handler: the bare throw terminates the process when no exception is
// being handled.
std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown panic";
  }
}

tl::expected<std::thread, std::error_code> spawn_thread(ThreadName name,
                                                        UniqueFunction<void()> body) {
  try {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
      name_current_thread(name);
      run_guarded(body);
    });
  } catch (const std::system_error& e) {
    return tl::unexpected(e.code());
  }
}

} // namespace base
