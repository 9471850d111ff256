// ui/detail/assert.hpp: how ui reports programming errors.
//
// A programming error (a missing global, a re-entrant update, a call from the wrong
// thread) is not an Error value: it aborts with a message that names the mistake and
// the types involved. Nothing here logs; the message goes to standard error.
#pragma once

#include <string_view>
#include <typeinfo>

namespace ui::detail {

[[noreturn]] void fatal(std::string_view message);

// The readable name of a type ("ui::Entity<Counter>"); stable for the whole process.
std::string_view type_name(const std::type_info& type);

template <class T> std::string_view type_name() {
  return type_name(typeid(T));
}

} // namespace ui::detail

// Every public entry point of a main-thread-only object checks the calling thread in debug
// builds. `runtime` is the detail::Runtime the object belongs to.
#ifdef NDEBUG
#define UI_ASSERT_MAIN_THREAD(runtime) ((void)0)
#else
#define UI_ASSERT_MAIN_THREAD(runtime) (runtime).assert_main_thread(__func__)
#endif
