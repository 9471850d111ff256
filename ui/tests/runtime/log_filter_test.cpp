/*
 * Checks which log records ui::is_routine_error_record accepts. Two accepted records come first,
 * and the rest each depart from them in one respect: the message, the target, the source path or
 * the level.
 */
#include <ui/log_filter.hpp>

#include <gtest/gtest.h>

namespace {

using tembro_core::logging::Level;
using tembro_core::logging::Record;

TEST(LogFilter, OnlyTheFrameworksTwoRoutineErrorsAreRoutine) {
  // The path matters: the same message logged from under app/src is not routine.
  const std::string_view ui_file = "/work/main/ui/src/window/window.cpp";
  struct Case {
    const char* what;
    Record record;
    bool routine;
  };
  const Case cases[] = {
      {"window not found", {Level::Error, "", "window not found", ui_file, 12}, true},
      {"invalid handle", {Level::Error, "", "Invalid window handle 0x4", ui_file, 13}, true},
      {"another error", {Level::Error, "", "window lost", ui_file, 14}, false},
      {"with a target", {Level::Error, "ui", "window not found", ui_file, 15}, false},
      {"elsewhere", {Level::Error, "", "window not found", "/work/main/app/src/x.cpp", 16}, false},
      {"a warning", {Level::Warn, "", "window not found", ui_file, 17}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ui::is_routine_error_record(c.record), c.routine);
  }
}

} // namespace
