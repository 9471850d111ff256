// The process-wide logging facade, seen from ui: every record carries the target "ui".
// This is the one place in ui that names the facade.
#pragma once

#include <tembro_core/logging/log.hpp>

#define UI_LOG_ERROR(...) TEMBRO_LOG_ERROR("ui", __VA_ARGS__)
#define UI_LOG_WARN(...) TEMBRO_LOG_WARN("ui", __VA_ARGS__)
#define UI_LOG_INFO(...) TEMBRO_LOG_INFO("ui", __VA_ARGS__)
#define UI_LOG_DEBUG(...) TEMBRO_LOG_DEBUG("ui", __VA_ARGS__)
