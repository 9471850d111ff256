/*
 * Pins the XDG variables and HOME to fixed values, then checks the data and cache directories
 * derived from them.
 */
#include <base/xdg.hpp>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

namespace {

struct XdgCase {
  const char* name;
  const char* xdg_data; // nullptr: unset
  const char* home;
  // nullopt means no directory at all, as when the variable is unset and HOME is the relative
  // "home".
  std::optional<std::string> expected;
};

constexpr const char* kUnset = nullptr;

using base::testing::ScopedEnv;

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
    // Both guards are locals of the loop body, so they outlive the call below and end before the
    // next case sets its own values.
    const ScopedEnv data("XDG_DATA_HOME", c.xdg_data);
    const ScopedEnv home("HOME", c.home);
    auto got = base::xdg::data_home();
    // An absent result is compared as nullopt, never dereferenced.
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.expected);
  }
}

TEST(Xdg, CacheHomeFallsBackToDotCache) {
  const ScopedEnv cache("XDG_CACHE_HOME", kUnset);
  const ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(base::xdg::cache_home()->string(), "/home/u/.cache");
}

} // namespace
