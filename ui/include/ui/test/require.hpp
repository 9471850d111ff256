// ui/test/require.hpp: what a test does when a component it needs (GL, an X server, a
// font) is missing. On a developer's machine it skips; where TEMBRO_REQUIRE_GL=1 is set
// (make test, CI) it fails, so that a machine without the component cannot pass by
// skipping every test that needs it.
#pragma once

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace ui::test {

inline bool components_required() {
  const char* value = std::getenv("TEMBRO_REQUIRE_GL");
  return value != nullptr && std::string_view(value) == "1";
}

} // namespace ui::test

// Skips the running test, or fails it where components are required, saying why.
#define UI_SKIP_OR_FAIL(reason)                                                                    \
  do {                                                                                             \
    if (::ui::test::components_required()) {                                                       \
      FAIL() << (reason) << " (TEMBRO_REQUIRE_GL=1)";                                              \
    } else {                                                                                       \
      GTEST_SKIP() << (reason);                                                                    \
    }                                                                                              \
  } while (false)
