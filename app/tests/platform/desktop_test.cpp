// The desktop entry with its picture-in-picture action, the settings follow-up that
// rewrites it, and the default-player check over real XDG folders.
#include <tembro/platform/default_player.hpp>
#include <tembro/platform/desktop_entry.hpp>

#include <sys/stat.h>

#include <fstream>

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

// A desktop in temporary XDG folders, with this program installed at bin/tembrox.
class DefaultPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.config_home = dir_ / "config";
    env_.config_dirs = {dir_ / "etc-xdg"};
    env_.data_home = dir_ / "data";
    env_.data_dirs = {dir_ / "usr-share"};
    env_.desktops = {"gnome"};
    env_.search_path = {dir_ / "bin"};
    env_.executable = dir_ / "bin" / "tembrox";
    write(*env_.executable, "#!/bin/sh\n");
    ::chmod(env_.executable->c_str(), 0755);
  }
  void install(const std::filesystem::path& executable) {
    write(env_.data_home / "applications" / "tembrox.desktop",
          desktop_entry::entry_text(executable, "Tembrox", "Picture in picture"));
  }
  void other_player(const std::string& id) {
    write(env_.data_dirs[0] / "applications" / id,
          "[Desktop Entry]\nType=Application\nName=X\nExec=x %F\n");
  }
  void defaults(const std::filesystem::path& file, const std::string& list) {
    write(file, "[Added Associations]\naudio/mpeg=other.desktop;\n\n[Default "
                "Applications]\naudio/flac=other.desktop\naudio/mpeg=" +
                    list + "\n");
  }
  DefaultPlayerStatus status() { return default_player::check_default(env_); }

  base::testing::TempDir dir_{"tembro-xdg"};
  default_player::DesktopEnvironment env_;
};

TEST_F(DefaultPlayer, AProgramTheDesktopDoesNotKnowIsNotInstalledEvenWhenNamed) {
  defaults(env_.config_home / "mimeapps.list", "tembrox.desktop;");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotInstalled);
  install(*env_.executable);
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  env_.executable.reset();
  EXPECT_EQ(status(), DefaultPlayerStatus::Unknown);
}

TEST_F(DefaultPlayer, TheFirstInstalledEntryOfTheFirstFileThatNamesOneDecides) {
  install(*env_.executable);
  other_player("other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault); // no file names a default

  defaults(env_.data_dirs[0] / "applications" / "mimeapps.list", "other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
  defaults(env_.data_home / "applications" / "mimeapps.list",
           "gone.desktop;tembrox.desktop;other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  defaults(env_.config_dirs[0] / "mimeapps.list", "other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
  defaults(env_.config_home / "mimeapps.list", "tembrox.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::IsDefault);
  // The desktop's own list comes before the common one of the same folder.
  defaults(env_.config_home / "gnome-mimeapps.list", "other.desktop");
  EXPECT_EQ(status(), DefaultPlayerStatus::NotDefault);
}

TEST_F(DefaultPlayer, OnlyTheCopyTheEntryStartsIsTheDefault) {
  defaults(env_.config_home / "mimeapps.list", "tembrox.desktop");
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

TEST(MimeappsList, ReadsOnlyTheDefaultGroupAndSkipsEmptyEntries) {
  EXPECT_EQ(default_player::listed_defaults(
                "# c\n[Default Applications]\naudio/mpeg = a.desktop; ;b.desktop;\n"
                "audio/mpegx=c.desktop\n[Other]\naudio/mpeg=d.desktop\n",
                "audio/mpeg"),
            (std::vector<std::string>{"a.desktop", "b.desktop"}));
}

} // namespace
} // namespace tembro::platform
