// The text of a fault caught inside a library job.
#pragma once

#include <exception>
#include <string>

namespace tembro_library::actor {

// The payload's text when it carries one (a std::exception's what(), a thrown
// const char* or std::string), else "unknown panic".
std::string panic_message(const std::exception_ptr& fault);

} // namespace tembro_library::actor
