/*
 * Checks the settings file from end to end: its exact layout, how each value is read, limited or
 * refused, and what happens to files that cannot be used. Most tests write a text, call
 * Settings::load_from, and compare the result with a default Settings changed in a few places,
 * along with the captured log and the files left in the folder. A bad value costs only its own
 * top-level key, while a text that is no readable JSON object is set aside and gives the defaults.
 * The last tests cover saving through a JsonSaver and finding the data folder from the
 * environment.
 */
#include <tembro_core/settings/settings.hpp>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include <tembro_core/settings/json.hpp>
#include <tembro_core/settings/json_saver.hpp>

#include "ignored_keys.hpp"

namespace tembro_core::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns an empty string when the file cannot be opened. Binary mode matters, as the results are
// compared byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const fs::path& path, std::string_view text) {
  // The stream is a temporary, closed and flushed before the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ten_zero_lines() {
  std::string lines;
  // JSON allows no comma after the last element, so only the first nine lines get one. Six spaces
  // are three levels of indentation: the root object, eq, and the array.
  for (int i = 0; i < 10; ++i)
    lines += i < 9 ? "      0.0,\n" : "      0.0\n";
  return lines;
}

// The defaults as the file holds them, written out by hand from the layout rules.
const std::string kDefaultText = "{\n"
                                 "  \"language\": null,\n"
                                 "  \"theme\": \"dark\",\n"
                                 "  \"themePreset\": \"default\",\n"
                                 "  \"font\": \"mona_sans\",\n"
                                 "  \"layoutStyle\": \"cards\",\n"
                                 "  \"volume\": 75,\n"
                                 "  \"isMuted\": false,\n"
                                 "  \"volumeBeforeMute\": null,\n"
                                 "  \"seekStep\": 5,\n"
                                 "  \"volumeStep\": 2,\n"
                                 "  \"eq\": {\n"
                                 "    \"gains\": [\n" +
                                 ten_zero_lines() +
                                 "    ],\n"
                                 "    \"bassBoost\": 0.0,\n"
                                 "    \"preset\": \"flat\",\n"
                                 "    \"customGains\": [\n" +
                                 ten_zero_lines() +
                                 "    ]\n"
                                 "  },\n"
                                 "  \"lastActiveRoute\": \"my_music\",\n"
                                 "  \"customKeybindings\": null,\n"
                                 "  \"sideNavCollapsed\": false,\n"
                                 "  \"window\": null,\n"
                                 "  \"pipWindow\": null\n"
                                 "}";

// The path members are built from dir_, so it must stay first. The capture is declared last and so
// is removed before the temporary folder.
class SettingsFile : public ::testing::Test {
 protected:
  std::vector<std::string> ignored_keys() const { return testing::ignored_keys(log_); }

  base::testing::TempDir dir_{"tembro-settings"};
  fs::path folder_ = dir_.path();
  fs::path path_ = folder_ / "settings.json";
  testing::LogCapture log_;
};

TEST_F(SettingsFile, DefaultsHaveTheExactLayoutAndRoundTripByteForByte) {
  auto text = Settings{}.file_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, kDefaultText);
  write_file(path_, *text);
  Settings loaded = Settings::load_from(path_);
  EXPECT_EQ(loaded, Settings{});
  // Comparing the text as well as the value catches differences that compare equal, such as 0.0
  // and -0.0.
  EXPECT_EQ(loaded.file_text(), kDefaultText);
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(SettingsFile, AFileOverTheSizeCapIsNotReadAndTheDefaultsHold) {
  // Sparse: reading stops at the cap, so the test never holds the whole file.
  write_file(path_, "{\"volume\": 5");
  // Growing the file by one byte past the cap fills the rest with zeros. Had the start been used,
  // volume would be 5 and not the default 75.
  fs::resize_file(path_, json::kMaxFileBytes + 1);
  EXPECT_EQ(Settings::load_from(path_), Settings{});
  ASSERT_EQ(log_.records().size(), 1U);
  EXPECT_EQ(log_.records()[0].level, logging::Level::Warn);
  // This is the system's text for a file size error, so the case is reported like a failed read
  // and not like a corrupt file.
  EXPECT_NE(log_.records()[0].message.find("File too large"), std::string::npos)
      << log_.records()[0].message;
  EXPECT_TRUE(fs::exists(path_)); // not set aside: it may be the person's only copy
}

// Every value here is already within its limits, so the repair on loading has nothing to change
// and the loaded settings must equal the saved ones.
TEST_F(SettingsFile, EveryMemberRoundTrips) {
  Settings s;
  s.language = Language::Vi;
  s.theme = ThemeChoice::System;
  // Holds a quote, a backslash, a control character and a character of two bytes, so both escaping
  // and plain UTF-8 are exercised.
  s.theme_preset = "ocean \"blue\" \\ \x01 é";
  s.font = Font::BeVietnamPro;
  s.layout_style = LayoutStyle::Grid;
  s.volume = 0;
  s.is_muted = true;
  s.volume_before_mute = 64;
  // Above the largest signed 32-bit number, 2147483647, but within the unsigned range.
  s.seek_step = 4000000000u;
  s.volume_step = 100;
  // The limits 10 and -10 are themselves allowed. -0.0f equals 0.0f, so only the text comparison
  // at the end would notice a lost sign.
  s.eq.gains = {0.1f, -1.5f, 6.0f, 10.0f, -10.0f, 3.3f, 0.0f, -0.0f, 1e-7f, 9.99f};
  s.eq.bass_boost = 2.5f;
  s.eq.preset = EqPreset::BassModerate;
  s.eq.custom_gains[9] = 7.25f;
  s.last_active_route = StartRoute::Playlists;
  // Neither the tab in the key nor the command text is checked against known bindings; both have
  // to come back as written.
  s.custom_keybindings = std::vector<KeyBinding>{{"ctrl+k", "open_search"}, {"g\tm", "x\"y"}};
  s.side_nav_collapsed = true;
  // The display id is the largest 64-bit number, which would lose digits if it passed through a
  // double.
  s.window = WindowPlacement{-12.5f, 30.0f, 1280.0f,
                             720.0f, true,  std::numeric_limits<std::uint64_t>::max()};
  s.pip_window = WindowPlacement{1.0f, 2.0f, 320.0f, 180.0f, false, std::nullopt};

  auto text = s.file_text();
  ASSERT_TRUE(text.has_value());
  // The gains are floats and must print in their shortest form, 0.1 and not 0.10000000149011612.
  EXPECT_NE(text->find("\n      0.1,\n      -1.5,\n      6.0,\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"displayId\": 18446744073709551615"), std::string::npos);
  write_file(path_, *text);
  Settings loaded = Settings::load_from(path_);
  EXPECT_EQ(loaded, s);
  EXPECT_EQ(loaded.file_text(), *text);
  EXPECT_TRUE(log_.records().empty());
}

struct LoadCase {
  const char* name;
  const char* file;
  std::function<void(Settings&)> expect; // applied to the defaults
  std::vector<std::string> ignored;      // keys that keep their default, with a warning
};

TEST_F(SettingsFile, EachBadValueCostsOnlyItsOwnKey) {
  // Reading comes first and limiting second, and only a failed read is warned about. Volume 150
  // fits a u8 and is lowered to 100 in silence; 300 does not fit, so the key is ignored and the
  // default 75 stays. In the same way volumeStep 250 becomes 100, while 256 is refused. Seek step
  // has a lower limit of 1, and 100000 passes unchanged.
  const LoadCase kCases[] = {
      {"empty object", "{}", [](Settings&) {}, {}},
      {"volume clamped", R"({"volume": 150})", [](Settings& s) { s.volume = 100; }, {}},
      {"volume out of u8, other keys used",
       R"({"volume": 300, "isMuted": true})",
       [](Settings& s) { s.is_muted = true; },
       {"volume"}},
      {"volume with a fraction", R"({"volume": 75.0})", [](Settings&) {}, {"volume"}},
      {"volume as a string", R"({"volume": "75"})", [](Settings&) {}, {"volume"}},
      {"repeated key keeps its last value",
       R"({"volume": 10, "volume": 20})",
       [](Settings& s) { s.volume = 20; },
       {}},
      {"volume before mute clamped",
       R"({"volumeBeforeMute": 200})",
       [](Settings& s) { s.volume_before_mute = 100; },
       {}},
      {"seek step zero", R"({"seekStep": 0})", [](Settings& s) { s.seek_step = 1; }, {}},
      {"seek step large", R"({"seekStep": 100000})", [](Settings& s) { s.seek_step = 100000; }, {}},
      {"seek step negative", R"({"seekStep": -1})", [](Settings&) {}, {"seekStep"}},
      {"volume step zero", R"({"volumeStep": 0})", [](Settings& s) { s.volume_step = 1; }, {}},
      {"volume step clamped",
       R"({"volumeStep": 250})",
       [](Settings& s) { s.volume_step = 100; },
       {}},
      {"volume step out of u8", R"({"volumeStep": 256})", [](Settings&) {}, {"volumeStep"}},
      {"enum with wrong case", R"({"theme": "Dark"})", [](Settings&) {}, {"theme"}},
      {"enum as a one-member map",
       R"({"theme": {"light": null}})",
       [](Settings& s) { s.theme = ThemeChoice::Light; },
       {}},
      {"enum map with a value", R"({"theme": {"light": 1}})", [](Settings&) {}, {"theme"}},
      {"enum map with two members",
       R"({"theme": {"light": null, "dark": null}})",
       [](Settings&) {},
       {"theme"}},
      {"enum as a number", R"({"font": 1})", [](Settings&) {}, {"font"}},
      {"language null", R"({"language": null})", [](Settings&) {}, {}},
      {"language known",
       R"({"language": "vi"})",
       [](Settings& s) { s.language = Language::Vi; },
       {}},
      {"language unknown", R"({"language": "de"})", [](Settings&) {}, {"language"}},
      {"eq preset only: the rest of eq is default",
       R"({"eq": {"preset": "rock"}})",
       [](Settings& s) { s.eq.preset = EqPreset::Rock; },
       {}},
      {"nine gains reject eq",
       R"({"eq": {"preset": "pop", "gains": [0,0,0,0,0,0,0,0,0]}})",
       [](Settings&) {},
       {"eq"}},
      {"eleven gains reject eq",
       R"({"eq": {"gains": [0,0,0,0,0,0,0,0,0,0,0]}})",
       [](Settings&) {},
       {"eq"}},
      {"gains clamped, integers accepted",
       R"({"eq": {"gains": [12.5, -40, 3, 0, 0, 0, 0, 0, 0, 0], "bassBoost": -3}})",
       [](Settings& s) {
         // 12.5 and -40 are pulled to the nearest limit, 10 and -10, and the integer 3 is read as
         // 3.0. The bass boost has 0 as its lower limit, so -3 ends up at the default and needs no
         // line here.
         s.eq.gains[0] = 10.0f;
         s.eq.gains[1] = -10.0f;
         s.eq.gains[2] = 3.0f;
       },
       {}},
      {"bass boost beyond 32 bits becomes zero",
       R"({"eq": {"bassBoost": 1e40}})",
       [](Settings&) {},
       {}},
      {"custom gains beyond 32 bits become zero",
       R"({"eq": {"customGains": [-1e39, 1, 0, 0, 0, 0, 0, 0, 0, 0]}})",
       [](Settings& s) { s.eq.custom_gains[1] = 1.0f; },
       {}},
      {"old preset name",
       R"({"themePreset": "black-pink"})",
       [](Settings& s) { s.theme_preset = "deeppink"; },
       {}},
      {"old preset name with a capital",
       R"({"themePreset": "Black-pink"})",
       [](Settings& s) { s.theme_preset = "Black-pink"; },
       {}},
      {"window with required members",
       R"({"window": {"x": 10, "y": 20, "width": 800, "height": 600}})",
       [](Settings& s) { s.window = WindowPlacement{10, 20, 800, 600, false, std::nullopt}; },
       {}},
      {"window without height",
       R"({"window": {"x": 10, "y": 20, "width": 800}})",
       [](Settings&) {},
       {"window"}},
      {"window with a display id",
       R"({"pipWindow": {"x": 1, "y": 2, "width": 3, "height": 4, "maximized": true, "displayId": 7}})",
       [](Settings& s) { s.pip_window = WindowPlacement{1, 2, 3, 4, true, 7}; },
       {}},
      {"window as an array", R"({"window": [1, 2, 3, 4]})", [](Settings&) {}, {"window"}},
      {"empty binding list stays empty",
       R"({"customKeybindings": []})",
       [](Settings& s) { s.custom_keybindings = std::vector<KeyBinding>{}; },
       {}},
      {"binding without command rejects the list",
       R"({"customKeybindings": [{"key": "a", "command": "toggle_play"}, {"key": "b"}]})",
       [](Settings&) {},
       {"customKeybindings"}},
      {"binding texts kept as written",
       R"({"customKeybindings": [{"key": " Ctrl+K ", "command": "nope", "x": 1}]})",
       [](Settings& s) {
         // Spaces, capitals and a command that does not exist are all kept, and the extra member x
         // is dropped without a warning.
         s.custom_keybindings = std::vector<KeyBinding>{{" Ctrl+K ", "nope"}};
       },
       {}},
      {"unknown keys ignored silently",
       R"({"foo": 1, "Volume": 3, "sideNavCollapsed": true})",
       [](Settings& s) { s.side_nav_collapsed = true; },
       {}},
      {"booleans only",
       R"({"isMuted": 1, "sideNavCollapsed": "true"})",
       [](Settings&) {},
       {"isMuted", "sideNavCollapsed"}},
  };
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    write_file(path_, c.file);
    // Starting from the defaults means each row also checks that no other setting has changed.
    Settings expected;
    c.expect(expected);
    EXPECT_EQ(Settings::load_from(path_), expected);
    EXPECT_EQ(ignored_keys(), c.ignored);
    // One message for each ignored key and no others, so clamped values and unknown keys are
    // silent.
    EXPECT_EQ(log_.messages().size(), c.ignored.size());
    // Holds for the repaired rows too: a volume of 150 is limited in memory while the file keeps
    // 150.
    EXPECT_EQ(read_file(path_), c.file) << "loading must never write the file";
  }
}

TEST_F(SettingsFile, IgnoredKeyWarningCarriesTheReadersError) {
  write_file(path_,
             R"({"volume": 300, "theme": "Dark", "eq": {"gains": [1]}, "window": {"x": 1}})");
  (void)Settings::load_from(path_);
  // The warnings come in the order of the keys in this file; the written layout would put theme
  // before volume. Window lacks y, width and height, but reading stops at the first one missing,
  // so the message names only y.
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{
                "ignored JSON key volume: invalid value: integer `300`, expected u8",
                "ignored JSON key theme: unknown variant `Dark`, expected one of `light`, "
                "`dark`, `system`",
                "ignored JSON key eq: invalid length 1, expected an array of length 10",
                "ignored JSON key window: missing field `y`",
            }));
  EXPECT_EQ(log_.records()[0].target, "tembro_core::settings");
  EXPECT_EQ(log_.records()[0].level, logging::Level::Warn);
}

TEST_F(SettingsFile, UnknownKeysAreNotWrittenBack) {
  write_file(path_, R"({"foo": 1, "volume": 40})");
  // The file is built from the known members alone, so saving after a load drops the keys this
  // program does not know.
  auto text = Settings::load_from(path_).file_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("foo"), std::string::npos);
  EXPECT_NE(text->find("\"volume\": 40,"), std::string::npos);
}

// The reason is checked from both ends. An empty reason_start leaves the beginning open, for
// syntax errors where only the position is fixed by the test.
struct BrokenCase {
  const char* name;
  std::string file;
  std::string reason_start;
  std::string reason_end;
};

TEST_F(SettingsFile, BrokenFilesAreSetAsideAndDefaultsUsed) {
  const BrokenCase kCases[] = {
      {"array", "[1, 2]", "not a JSON object", "not a JSON object"},
      {"number", "42", "not a JSON object", "not a JSON object"},
      {"syntax error", "{\n  \"volume\": 40,\n}", "", " at line 3 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "", " at line 1 column 1"},
      // Deep nesting would exhaust the stack of the library's recursive copy.
      {"nested too deep", "{\"foo\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "recursion limit exceeded", " at line 1 column 136"},
  };
  for (const BrokenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    write_file(path_, c.file);
    EXPECT_EQ(Settings::load_from(path_), Settings{});
    EXPECT_FALSE(fs::exists(path_));
    // The content is moved unchanged, and each row has to replace the .bad file the row before
    // left behind.
    EXPECT_EQ(read_file(path_.string() + ".bad"), c.file);
    auto messages = log_.messages();
    ASSERT_EQ(messages.size(), 1u);
    // Together with the suffix this fixes the whole message apart from the middle of the reason:
    // the path, the reason in brackets, and where the file went.
    std::string prefix = path_.string() + " is corrupt (" + c.reason_start;
    std::string suffix = c.reason_end + "), kept as .bad";
    EXPECT_TRUE(messages[0].starts_with(prefix)) << messages[0];
    EXPECT_TRUE(messages[0].ends_with(suffix)) << messages[0];
  }
}

TEST_F(SettingsFile, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
  // A first start without a file is normal, so it must neither warn nor write the defaults out.
  EXPECT_EQ(Settings::load_from(path_), Settings{});
  EXPECT_TRUE(log_.records().empty());
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(SettingsFile, UnreadableFileIsLoggedAndLeftInPlace) {
  // The path exists, so this is not the silent case of a missing file. It is not the corrupt case
  // either: no content was seen, so nothing may be renamed.
  fs::create_directories(path_); // reading a folder fails
  EXPECT_EQ(Settings::load_from(path_), Settings{});
  auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("read " + path_.string() + ": ")) << messages[0];
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_FALSE(fs::exists(path_.string() + ".bad"));
}

TEST(SettingsSanitize, ClampsOnceAndThenChangesNothing) {
  Settings s;
  s.volume = 255;
  s.volume_before_mute = 101;
  s.seek_step = 0;
  s.volume_step = 0;
  s.eq.gains[0] = std::numeric_limits<float>::quiet_NaN();
  s.eq.gains[1] = -std::numeric_limits<float>::infinity();
  s.eq.gains[2] = 10.5f;
  s.eq.custom_gains[3] = -11.0f;
  s.eq.bass_boost = std::numeric_limits<float>::infinity();
  s.theme_preset = "black-pink";
  s.sanitize();

  Settings expected;
  expected.volume = 100;
  expected.volume_before_mute = 100;
  expected.seek_step = 1;
  expected.volume_step = 1;
  expected.eq.gains[2] = 10.0f;
  expected.eq.custom_gains[3] = -10.0f;
  expected.theme_preset = "deeppink";
  // A NaN left behind would fail here too, as it is not equal to itself.
  EXPECT_EQ(s, expected);

  Settings again = s;
  // A second pass must find nothing to do; otherwise settings would drift each time they are
  // loaded and saved.
  again.sanitize();
  EXPECT_EQ(again, s);
}

// The presets that leave the bass flat or shape it themselves become the user's own under a
// boost; the two bass presets take one, and Custom already is the user's own.
TEST(EqPresets, ABassBoostMakesTheCurvesWithoutOwnBassCustom) {
  struct Row {
    EqPreset preset;
    std::string_view name;
    bool makes_custom;
  };
  const Row rows[] = {
      {EqPreset::Custom, "custom", false},         {EqPreset::Flat, "flat", true},
      {EqPreset::BassStrong, "bass_strong", false}, {EqPreset::BassModerate, "bass_moderate", false},
      {EqPreset::Pop, "pop", true},                {EqPreset::Rock, "rock", true},
      {EqPreset::Electronic, "electronic", true},  {EqPreset::Vocal, "vocal", true},
      {EqPreset::Treble, "treble", true},
  };
  for (const Row& row : rows) {
    // These are also the spellings used in the file, such as "flat" in the default text and "rock"
    // in the load cases, so changing one breaks existing files.
    EXPECT_EQ(name(row.preset), row.name);
    EXPECT_EQ(boost_makes_custom(row.preset), row.makes_custom) << row.name;
  }
}

TEST_F(SettingsFile, SaveHandsTheFileTextToTheSaver) {
  Settings s;
  s.volume = 33;
  {
    auto saver = JsonSaver::spawn(path_, 1h);
    ASSERT_TRUE(saver.has_value());
    // Only hands the text over. The file is read after the block, when the saver has been
    // destroyed and must have written what it still held.
    s.save(&*saver);
  }
  EXPECT_EQ(read_file(path_), s.file_text().value());
  s.save(nullptr); // no saver: dropped without a message
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(SettingsFile, TextThatCannotBeProducedIsLoggedAndNotSent) {
  Settings s;
  // A byte of 0xFF cannot occur in UTF-8, so the dump fails and file_text has no text to give.
  s.theme_preset = "bad \xFF byte";
  {
    auto saver = JsonSaver::spawn(path_, 1h);
    ASSERT_TRUE(saver.has_value());
    s.save(&*saver);
  }
  // Checked after the saver is gone, so even a late write would show up.
  EXPECT_FALSE(fs::exists(path_));
  auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("serialize JSON: ")) << messages[0];
}

using base::testing::ScopedEnv;

TEST_F(SettingsFile, LoadReadsTheDataFolder) {
  // Points the data folder at the temporary one for this test only, so that load() without a path
  // does not touch the real settings.
  const ScopedEnv data("XDG_DATA_HOME", folder_.c_str());
  fs::create_directories(folder_ / "Tembro X");
  write_file(folder_ / "Tembro X" / "settings.json", R"({"volume": 40})");
  EXPECT_EQ(Settings::load().volume, 40);
}

TEST_F(SettingsFile, LoadWithoutADataFolderLogsAndUsesDefaults) {
  const ScopedEnv data("XDG_DATA_HOME", nullptr);
  // HOME has to go as well, because the data folder falls back to a path below it when
  // XDG_DATA_HOME is not set.
  const ScopedEnv home("HOME", nullptr);
  EXPECT_EQ(Settings::load(), Settings{});
  // The only message: without a path there is no attempt to read, and so no second warning about a
  // file.
  EXPECT_EQ(log_.messages(),
            std::vector<std::string>{"settings path: OS did not report a data dir"});
}

} // namespace
} // namespace tembro_core::settings
