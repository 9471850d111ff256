/*
 * Ends the process with a message on stderr, and supplies readable type names for such messages.
 */
#include <ui/detail/assert.hpp>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace ui::detail {

void fatal(std::string_view message) {
  // The precision bounds the read, as a string_view need not end in a null.
  std::fprintf(stderr, "ui: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

std::string_view type_name(const std::type_info& type) {
  // Never destroyed: a fatal message may be built while static destructors run.
  struct Names {
    std::mutex mutex;
    std::unordered_map<std::type_index, std::string> names;
  };
  static Names* cache = new Names;
  std::lock_guard lock(cache->mutex);
  auto [it, inserted] = cache->names.try_emplace(std::type_index(type));
  if (inserted) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    it->second = status == 0 && demangled ? demangled.get() : type.name();
  }
  // The view stays good after the lock is released: entries are never erased or changed, and a
  // rehash does not move them.
  return it->second;
}

} // namespace ui::detail
