// The desktop entry with its picture-in-picture action, the settings follow-up that
// rewrites it, and the default-player check over real XDG folders.
#include <tembro/platform/default_player.hpp>
#include <tembro/platform/desktop_entry.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <tembro/app/dock_menu.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <ui/test/test_app.hpp>

#include "bus_support.hpp"

namespace tembro::platform {
namespace {

namespace i18n = tembro_core::i18n;
namespace settings = tembro_core::settings;
using default_player::DefaultPlayerStatus;

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LanguageScope {
 public:
  explicit LanguageScope(i18n::Language language) { i18n::current_language.store(language); }
  ~LanguageScope() { i18n::current_language.store(old_); }

 private:
  i18n::Language old_ = i18n::current_language.load();
};

TEST(DesktopEntry, IsValidAndStartsThePictureInPictureAction) {
  base::testing::TempDir dir{"tembro-entry"};
  LanguageScope english(i18n::Language::English);
  auto path = desktop_entry::install(dir / "applications" / "tembrox.desktop");
  ASSERT_TRUE(path) << path.error();
  const std::string text = read(*path);
  EXPECT_NE(text.find("\nName=Tembrox\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[Desktop Action pip]\nName=Picture in picture\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" --dock-action 0\n"), std::string::npos) << text;
  const test::ToolRun validate = test::run_tool({"desktop-file-validate", path->string()});
  EXPECT_EQ(validate.status, 0) << validate.out;
  EXPECT_EQ(validate.out, "");

  LanguageScope vietnamese(i18n::Language::Vietnamese);
  ASSERT_TRUE(desktop_entry::install(*path));
  EXPECT_NE(read(*path).find("\n[Desktop Action pip]\nName=Trình phát thu nhỏ\n"),
            std::string::npos);
  EXPECT_EQ(test::run_tool({"desktop-file-validate", path->string()}).status, 0);
}

TEST(DesktopEntry, QuotesAnExecutablePathWithReservedCharacters) {
  EXPECT_EQ(desktop_entry::exec_argument("/usr/bin/tembrox"), "/usr/bin/tembrox");
  EXPECT_EQ(desktop_entry::exec_argument("/opt/My Apps/$x\"100%\"/tembrox"),
            R"("/opt/My Apps/\$x\"100%%\"/tembrox")");
  base::testing::TempDir dir{"tembro-entry"};
  const std::filesystem::path entry = dir / "tembrox.desktop";
  write(entry,
        desktop_entry::entry_text("/opt/My Apps/a\\b/tembrox", "Tembrox", "Picture in picture"));
  const test::ToolRun validate = test::run_tool({"desktop-file-validate", entry.string()});
  EXPECT_EQ(validate.status, 0) << validate.out;
}

// The entry is synced to disk, which may take long: the UI thread only asks for it, a
// background worker writes it.
TEST(DesktopEntry, IsWrittenByABackgroundWorker) {
  base::testing::TempDir dir{"tembro-entry"};
  base::testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
  LanguageScope english(i18n::Language::English);
  ui::test::TestApp t;
  app::install_dock_menu(t.cx());
  const std::filesystem::path entry = dir / "data" / "applications" / "tembrox.desktop";
  EXPECT_FALSE(std::filesystem::exists(entry));
  t.run_until_parked();
  EXPECT_NE(read(entry).find("\nName=Tembrox\n"), std::string::npos);
}

TEST(SettingsFollowUp, RebuildsTheEntryAndRedrawsOnlyWhenTheLanguageChanges) {
  ui::test::TestApp t;
  LanguageScope english(i18n::Language::English);
  int appearance = 0, entries = 0, redraws = 0;
  app::SettingsFollowUp follow_up{
      [&](settings::ThemeChoice, const std::string&, settings::Font, ui::App&) { ++appearance; },
      [&](ui::App&) { ++entries; }, [&](ui::App&) { ++redraws; }};
  settings::Settings s;
  s.language = settings::Language::En;
  app::AppliedSettings applied{s.theme_preset, i18n::Language::English, s.font, s.theme,
                               s.layout_style};
  auto counts = [&] { return std::array{appearance, entries, redraws}; };

  s.volume = 10; // nothing the observer follows
  app::on_settings_changed(applied, s, follow_up, t.cx());
  EXPECT_EQ(counts(), (std::array{0, 0, 0}));

  s.language = settings::Language::Vi;
  s.layout_style = settings::LayoutStyle::Grid;
  app::on_settings_changed(applied, s, follow_up, t.cx());
  EXPECT_EQ(counts(), (std::array{0, 1, 1}));
  EXPECT_EQ(i18n::current_language.load(), i18n::Language::Vietnamese);

  s.theme_preset = "ocean";
  app::on_settings_changed(applied, s, follow_up, t.cx());
  EXPECT_EQ(counts(), (std::array{1, 1, 1}));

  s.layout_style = settings::LayoutStyle::Cards;
  app::on_settings_changed(applied, s, follow_up, t.cx());
  EXPECT_EQ(counts(), (std::array{1, 1, 2}));
}

TEST(ResolvedLanguage, TheSettingDecidesElseTheFirstPreferredLanguage) {
  struct Row {
    const char* language; // LANGUAGE
    i18n::Language want;
  };
  const Row rows[] = {{"vi_VN", i18n::Language::Vietnamese},
                      {"VI", i18n::Language::Vietnamese},
                      {"en_US:vi", i18n::Language::English},
                      {"v", i18n::Language::English}};
  using base::testing::ScopedEnv;
  const ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
  settings::Settings unset;
  for (const Row& row : rows) {
    const ScopedEnv language("LANGUAGE", row.language);
    EXPECT_EQ(app::resolved_language(unset), row.want) << row.language;
  }
  {
    const ScopedEnv language("LANGUAGE", nullptr);
    EXPECT_EQ(app::resolved_language(unset), i18n::Language::English);
  }
  settings::Settings chosen;
  chosen.language = settings::Language::Vi;
  const ScopedEnv language("LANGUAGE", "en");
  EXPECT_EQ(app::resolved_language(chosen), i18n::Language::Vietnamese);
}

// GIO keeps what it read of the XDG folders, so these ask each answer in a forked child.
// ThreadSanitizer ends a child that starts threads (GIO does) after a fork from a process
// with threads, as a shared run of the test program is: they run in the other trees.
#if !defined(__SANITIZE_THREAD__)
// A desktop in temporary XDG folders, with this program installed at bin/tembrox. Nothing
// of the machine's own desktop is read: every XDG folder GIO looks at is a temporary one.
class DefaultPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.desktops = {"gnome"};
    env_.search_path = {dir_ / "bin"};
    env_.executable = dir_ / "bin" / "tembrox";
    write(*env_.executable, "#!/bin/sh\n");
    ::chmod(env_.executable->c_str(), 0755);
    // The other player's program, so that the desktop takes its entry for one.
    write(dir_ / "bin" / "x", "#!/bin/sh\n");
    ::chmod((dir_ / "bin" / "x").c_str(), 0755);
  }
  void install(const std::filesystem::path& executable) {
    write(data_home_ / "applications" / "tembrox.desktop",
          desktop_entry::entry_text(executable, "Tembrox", "Picture in picture"));
  }
  void other_player(const std::string& id, const std::filesystem::path& applications) {
    write(applications / id,
          "[Desktop Entry]\nType=Application\nName=X\nExec=x %F\nMimeType=audio/mpeg;\n");
  }
  void other_player(const std::string& id) { other_player(id, data_dirs_ / "applications"); }
  // A list that names `list` as the defaults of `type`, or of every audio type our entry
  // lists when no type is given.
  void defaults(const std::filesystem::path& file, const std::string& list,
                const std::string& type = "") {
    // Only the common list of a folder may add associations; no list's added ones decide.
    std::string text = file.filename() == "mimeapps.list"
                           ? "[Added Associations]\naudio/mpeg=other.desktop;\n\n"
                           : "";
    // A type the entry does not list decides nothing.
    text += "[Default Applications]\naudio/x-aiff=other.desktop\n";
    for (const std::string& each : type.empty() ? audio_types() : std::vector{type})
      text += each + "=" + list + "\n";
    write(file, text);
  }
  // Every audio type our entry lists names `id` as its default in the user's list.
  void all_defaults(const std::string& id) {
    std::string lines = "[Default Applications]\n";
    for (const std::string& type : audio_types())
      lines += type + "=" + id + "\n";
    write(config_home_ / "mimeapps.list", lines);
  }
  static std::vector<std::string> audio_types() {
    std::vector<std::string> types;
    std::string_view rest = desktop_entry::kMimeTypes;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(';'), rest.size());
      if (end > 0) types.emplace_back(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return types;
  }
  // GIO keeps what it read of the XDG folders for the life of the process, so each answer
  // is asked in a child of its own, which reads the folders as they are now.
  static std::string in_child(const std::function<std::string()>& ask) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string answer = ask();
      (void)!::write(ends[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(ends[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int wait_status = 0;
    EXPECT_EQ(::waitpid(child, &wait_status, 0), child);
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    return answer;
  }
  DefaultPlayerStatus status() {
    const std::string answer = in_child(
        [&] { return std::to_string(static_cast<int>(default_player::check_default(env_))); });
    return static_cast<DefaultPlayerStatus>(answer.empty() ? 255 : std::stoi(answer));
  }
  std::string default_for(const std::string& type) {
    return in_child([&] { return default_player::default_entry(type).value_or("(none)"); });
  }

  base::testing::TempDir dir_{"tembro-xdg"};
  std::filesystem::path config_home_ = dir_ / "config";
  std::filesystem::path config_dirs_ = dir_ / "etc-xdg";
  std::filesystem::path data_home_ = dir_ / "data";
  std::filesystem::path data_dirs_ = dir_ / "usr-share";
  base::testing::ScopedEnv config_home_env_{"XDG_CONFIG_HOME", config_home_.c_str()};
  base::testing::ScopedEnv config_dirs_env_{"XDG_CONFIG_DIRS", config_dirs_.c_str()};
  base::testing::ScopedEnv data_home_env_{"XDG_DATA_HOME", data_home_.c_str()};
  base::testing::ScopedEnv data_dirs_env_{"XDG_DATA_DIRS", data_dirs_.c_str()};
  base::testing::ScopedEnv desktop_env_{"XDG_CURRENT_DESKTOP", "GNOME"};
  base::testing::ScopedEnv path_env_{"PATH", (dir_ / "bin").c_str()};
  default_player::DesktopEnvironment env_;
};

TEST_F(DefaultPlayer, AProgramTheDesktopDoesNotKnowIsNotInstalledEvenWhenNamed) {
  all_defaults("tembrox.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotInstalled);
  install(*env_.executable);
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  env_.executable.reset();
  EXPECT_EQ(status(), DefaultPlayerStatus::Unknown);
}

TEST_F(DefaultPlayer, TheFirstInstalledEntryOfTheFirstFileThatNamesOneDecides) {
  install(*env_.executable);
  other_player("other.desktop");
  defaults(data_dirs_ / "applications" / "mimeapps.list", "other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
  defaults(data_home_ / "applications" / "mimeapps.list",
           "gone.desktop;tembrox.desktop;other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  defaults(config_dirs_ / "mimeapps.list", "other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
  defaults(config_home_ / "mimeapps.list", "tembrox.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  // The desktop's own list comes before the common one of the same folder.
  defaults(config_home_ / "gnome-mimeapps.list", "other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
}

TEST_F(DefaultPlayer, EveryAudioTypeOfTheEntryCountsNotOnlyMp3) {
  install(*env_.executable);
  other_player("other.desktop");
  all_defaults("tembrox.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  for (const std::string& type : audio_types()) {
    SCOPED_TRACE(type);
    // The user's desktop-specific list takes this one type for another player.
    defaults(config_home_ / "gnome-mimeapps.list", "other.desktop", type);
    EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
  }
}

TEST_F(DefaultPlayer, ADesktopIdWithADashNamesAnEntryInASubFolder) {
  install(*env_.executable);
  // "kde-other.desktop" is applications/kde/other.desktop.
  other_player("other.desktop", data_dirs_ / "applications" / "kde");
  all_defaults("tembrox.desktop");
  defaults(config_home_ / "gnome-mimeapps.list", "kde-other.desktop;tembrox.desktop");
  EXPECT_EQ(default_for("audio/mpeg"), "kde-other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
}

TEST_F(DefaultPlayer, OnlyTheCopyTheEntryStartsIsTheDefault) {
  all_defaults("tembrox.desktop");
  const std::filesystem::path copy = dir_ / "My Apps" / "tembrox";
  write(copy, "#!/bin/sh\n");
  ::chmod(copy.c_str(), 0755);
  install(copy);
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
  env_.executable = copy;
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  // A path that differs only in letter case is another file here.
  write(dir_ / "bin" / "Tembrox", "#!/bin/sh\n");
  env_.executable = dir_ / "bin" / "Tembrox";
  install(dir_ / "bin" / "tembrox");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
}

TEST_F(DefaultPlayer, OpensTheDesktopsSettingsWhereOneIsKnownElseSaysItIsNotAvailable) {
  std::vector<std::string> launched;
  default_player::Launcher record =
      [&](const std::vector<std::string>& args) -> tl::expected<void, std::string> {
    launched = args;
    return {};
  };
  auto opened = default_player::open_default_apps(env_, record);
  ASSERT_FALSE(opened); // GNOME, but its settings tool is not installed
  EXPECT_EQ(opened.error(), "the default-applications settings are not available on this desktop");

  write(dir_ / "bin" / "gnome-control-center", "#!/bin/sh\n");
  ::chmod((dir_ / "bin" / "gnome-control-center").c_str(), 0755);
  EXPECT_TRUE(default_player::open_default_apps(env_, record));
  EXPECT_EQ(launched, (std::vector<std::string>{"gnome-control-center", "default-apps"}));

  env_.desktops = {"sway"};
  EXPECT_FALSE(default_player::open_default_apps(env_, record));
}

TEST_F(DefaultPlayer, OnlyTheDefaultGroupOfAListNamesADefault) {
  install(*env_.executable);
  other_player("other.desktop");
  write(config_home_ / "mimeapps.list",
        "# c\n[Default Applications]\naudio/mpeg=; ;other.desktop;\n"
        "audio/mpegx=tembrox.desktop\n[Other]\naudio/mpeg=tembrox.desktop\n");
  EXPECT_EQ(default_for("audio/mpeg"), "other.desktop");
}
#endif

} // namespace
} // namespace tembro::platform
