// ui/log_filter.hpp: the framework's routine error records, which the program's logger
// writes at debug rather than error. The program passes it to the logger at start:
//
//   tembro_core::logging::init("tembro", ui::is_routine_error_record);
#pragma once

#include <tembro_core/logging/log.hpp>

namespace ui {

// An error record without a target from a source file of the framework whose message is
// "window not found" or starts with "Invalid window handle": a window that closed while
// work for it was under way, nothing a person must act on.
bool is_routine_error_record(const tembro_core::logging::Record& record);

} // namespace ui
