// ui/test/log_capture.hpp: records what ui logs while a test runs, with the capture every
// layer's tests use (one capture at a time; records from every thread are kept).
#pragma once

#include <tembro_core/testing/log_capture.hpp>

namespace ui::test {

using LogLevel = tembro_core::logging::Level;
using LogRecord = tembro_core::testing::CapturedRecord;
using LogCapture = tembro_core::testing::LogCapture;

} // namespace ui::test
