// Named threads with a catch-all at the top.
//
// Linux limits a thread's kernel name to 15 bytes, so every thread gets a short kernel
// name and keeps its full name in a thread-local that log records read. An exception
// that escapes a thread body would end the whole program; spawn() catches it, hands it
// to the fault reporter and lets the thread end normally.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <tl/expected.hpp>

#include <base/unique_function.hpp>

namespace base {

struct ThreadName {
  std::string full;   // as logs show it, for example "tembro-library-writer"
  std::string kernel; // at most 15 bytes, for example "tembro-lib-wr"; cut when longer
};

// Called with the thread's full name and the exception's text when a body throws.
using FaultReporter = void (*)(std::string_view thread, std::string_view what);

// Installs the process-wide reporter (the logger installs one at start); before that,
// faults are written to standard error.
void set_fault_reporter(FaultReporter reporter);
void report_fault(std::string_view what);

// The full name of the calling thread: the name given to spawn_thread(), "main" for the
// thread that named itself so, or the empty text.
const std::string& current_thread_name();

// Names the calling thread (kernel name and the thread-local full name).
void name_current_thread(const ThreadName& name);

// Starts a thread running body() under the catch-all. Fails with the system's error when
// the thread cannot be created.
// The body may own move-only values.
[[nodiscard]] tl::expected<std::thread, std::error_code> spawn_thread(ThreadName name,
                                                                      UniqueFunction<void()> body);

// The text of the exception being handled: what() of a std::exception, else
// "unknown panic". Call only inside a catch block.
std::string current_exception_text();

// Runs f, catching every exception and passing its text to the fault reporter.
// Returns false when f threw.
template <class F> bool run_guarded(F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    report_fault(current_exception_text());
    return false;
  }
}

} // namespace base
