#include <base/xdg.hpp>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

struct XdgCase {
  const char* name;
  const char* xdg_data; // nullptr: unset
  const char* home;
  std::optional<std::string> expected;
};

constexpr const char* kUnset = nullptr;

void set_or_unset(const char* var, const char* value) {
  if (value)
    ::setenv(var, value, 1);
  else
    ::unsetenv(var);
}

TEST(Xdg, DataHomeFollowsTheVariableThenHome) {
  const XdgCase cases[] = {
      {"variable wins", "/data", "/home/u", "/data"},
      {"unset falls back to home", kUnset, "/home/u", "/home/u/.local/share"},
      {"empty falls back to home", "", "/home/u", "/home/u/.local/share"},
      {"relative is ignored", "rel/data", "/home/u", "/home/u/.local/share"},
      {"nothing absolute", kUnset, "home", std::nullopt},
  };
  for (const XdgCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_or_unset("XDG_DATA_HOME", c.xdg_data);
    set_or_unset("HOME", c.home);
    auto got = base::xdg::data_home();
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.expected);
  }
}

TEST(Xdg, CacheHomeFallsBackToDotCache) {
  ::unsetenv("XDG_CACHE_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(base::xdg::cache_home()->string(), "/home/u/.cache");
}

} // namespace
