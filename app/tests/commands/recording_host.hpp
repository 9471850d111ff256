// A command host that records what the commands asked of it, with settings of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tembro/commands/command_center.hpp>

namespace tembro::commands::test {

// Answers the commands' questions from public fields that a test may change at any time, and
// appends a word to calls for each search, navigation or theme change. Tests compare those words
// in order through take(), which also empties the list, so each check starts afresh.
class RecordingHost : public CommandHost {
 public:
  void open_search(ui::App&) override { calls.push_back("search"); }
  void navigate(route::Route route, ui::App&) override {
    // Every route other than my_music is recorded as "now-playing".
    calls.push_back(route == route::Route::my_music() ? "library" : "now-playing");
  }
  std::uint32_t seek_step(ui::App&) override { return seek; }
  std::uint8_t volume_step(ui::App&) override { return volume; }
  std::optional<std::vector<KeyBinding>> custom_bindings(ui::App&) override { return custom; }
  ThemeChoice theme(ui::App&) override { return mode; }
  void set_theme(ThemeChoice m, ui::App&) override {
    mode = m;
    calls.push_back("theme");
  }

  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  std::optional<std::vector<KeyBinding>> custom;
  std::uint32_t seek = 5;
  std::uint8_t volume = 2;
  ThemeChoice mode = ThemeChoice::Dark;
};

} // namespace tembro::commands::test
