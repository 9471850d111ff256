// What the desktop tests share: the private X server the fixture started, and an
// SdlPlatform on it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <ui/platform/sdl.hpp>
#include <ui/test/require.hpp>

namespace ui::desktop_test {

// Points DISPLAY and XAUTHORITY at the fixture's server. False when there is none and
// no display was given either.
inline bool use_test_display() {
  setenv("SDL_VIDEODRIVER", "x11", 1); // the server is an X server
  if (const char* file = std::getenv("UI_TEST_XVFB_ENV")) {
    std::ifstream in(file);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
      found = found || line.rfind("DISPLAY=", 0) == 0;
    }
    if (found) return true;
  }
  return std::getenv("DISPLAY") != nullptr;
}

class NoEvents final : public PlatformEvents {
 public:
  void open_urls(std::vector<std::string>) override {}
  void quit_requested() override { ++quits; }
  int quits = 0;
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the desktop tests");
    auto created = SdlPlatform::create();
    if (!created) UI_SKIP_OR_FAIL("no SDL video: " + created.error().full_text());
    platform_ = std::move(*created);
  }

  void TearDown() override {
    if (platform_) platform_->shutdown();
  }

  // Delivers events until `done` holds, waiting for each new event; false at the deadline.
  template <class F>
  bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      platform_->pump_events(events_);
      if (done()) return true;
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      platform_->wait(std::min<Duration>(left, std::chrono::milliseconds(100)));
    }
  }

  std::unique_ptr<SdlPlatform> platform_;
  NoEvents events_;
};

} // namespace ui::desktop_test
