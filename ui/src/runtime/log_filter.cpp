#include <ui/log_filter.hpp>

#include <string_view>

namespace ui {
namespace {

// Text in the source paths of the framework's own files.
constexpr std::string_view kSourceFolder = "ui/src/";

} // namespace

bool is_routine_error_record(const tembro_core::logging::Record& record) {
  if (record.level != tembro_core::logging::Level::Error || !record.target.empty()) return false;
  if (record.file.find(kSourceFolder) == std::string_view::npos) return false;
  return record.message == "window not found" ||
         record.message.starts_with("Invalid window handle");
}

} // namespace ui
