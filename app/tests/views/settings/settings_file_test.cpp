// The settings file survives a program killed while it saves: a second process changes
// the settings through the settings store as fast as its saver writes them, and is
// killed at arbitrary moments; each time the file reads back as one of the two records
// it was writing, never as a broken file or the defaults.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tembro/state/settings_store.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <tembro_core/settings/json_saver.hpp>
#include <tembro_core/settings/settings.hpp>
#include <ui/test/test_app.hpp>

extern char** environ;

namespace tembro::views::settings {
namespace {

namespace fs = std::filesystem;
namespace core_settings = tembro_core::settings;
using core_settings::Settings;

constexpr const char* kFileVariable = "TEMBRO_SETTINGS_KILL_FILE";

// Two records unlike each other and unlike the defaults; the key bindings make the file
// long enough that a kill often lands inside a write.
Settings record(bool first) {
  Settings s;
  s.theme = first ? core_settings::ThemeChoice::Light : core_settings::ThemeChoice::System;
  s.theme_preset = first ? "rose-red" : "rebecca-purple";
  s.seek_step = first ? 11 : 22;
  s.eq.preset = core_settings::EqPreset::Custom;
  s.eq.gains[3] = first ? 4.5f : -7;
  std::vector<core_settings::KeyBinding> bindings;
  for (int i = 0; i < 400; ++i) {
    bindings.push_back({"ctrl+" + std::string(1, static_cast<char>('a' + i % 26)),
                        first ? "next_track" : "prev_track"});
  }
  s.custom_keybindings = bindings;
  s.sanitize();
  return s;
}

// The program side: the settings store with a saver that writes at once, updated without
// end. Runs only when the parent starts this binary for it.
TEST(SettingsFileWriter, DISABLED_UpdatesWithoutEnd) {
  const char* file = std::getenv(kFileVariable);
  if (file == nullptr) GTEST_SKIP() << "started by SettingsFile only";
  ui::test::TestApp app;
  auto saver = core_settings::JsonSaver::spawn(file, std::chrono::nanoseconds(0));
  ASSERT_TRUE(saver.has_value());
  state::SettingsStore::install(app.cx(), Settings{}, std::move(*saver));
  for (bool first = false;; first = !first) {
    state::SettingsStore::update(app.cx(), [first](Settings& s) { s = record(first); });
    app.run_until_parked();
  }
}

std::optional<ino_t> inode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_ino;
}

TEST(SettingsFile, AProgramKilledWhileSavingLeavesTheOldOrTheNewSettings) {
  const fs::path dir = fs::temp_directory_path() / ("tembro-kill-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  const Settings first = record(true);
  const Settings second = record(false);

  const std::string self = fs::read_symlink("/proc/self/exe");
  const std::string variable = std::string(kFileVariable) + "=" + file.string();
  std::vector<std::string> env_texts{variable};
  // Without the shard settings of a shared run: the child's one case would mostly fall in
  // another shard, and nothing would replace the file.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("GTEST_SHARD_INDEX=") || entry.starts_with("GTEST_TOTAL_SHARDS=") ||
        entry.starts_with("GTEST_SHARD_STATUS_FILE="))
      continue;
    env_texts.emplace_back(entry);
  }
  std::vector<char*> env;
  for (std::string& text : env_texts)
    env.push_back(text.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=SettingsFileWriter.DISABLED_UpdatesWithoutEnd";
  std::string also = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), also.data(), nullptr};

  for (int round = 0; round < 6; ++round) {
    // The settings before this run of the program.
    {
      std::string text = *((round % 2 == 0) ? first : second).file_text();
      std::optional<std::string> slot = std::move(text);
      core_settings::write_atomic(file, slot);
    }
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), env.data()), 0);
    // Let it replace the file a few times (each write renames a new file over it), more
    // in each round, so the kill lands at a different point of a write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int replaced = 0;
    std::optional<ino_t> seen = inode_of(file);
    while (replaced < 2 + round && std::chrono::steady_clock::now() < deadline) {
      const std::optional<ino_t> now = inode_of(file);
      if (now != seen) {
        ++replaced;
        seen = now;
      }
      std::this_thread::yield();
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round;
    EXPECT_GE(replaced, 2 + round) << "round " << round;

    const Settings loaded = Settings::load_from(file);
    EXPECT_TRUE(loaded == first || loaded == second) << "round " << round;
    EXPECT_NE(loaded, Settings{}) << "round " << round;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

} // namespace
} // namespace tembro::views::settings
