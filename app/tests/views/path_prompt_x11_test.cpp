// The program's own path prompt in the built program under Xvfb, on a desktop with no
// file chooser at all: a private session bus that offers no services (so no portal) and
// a PATH without zenity. The import banner opens the prompt at the home folder; a path
// that names a file is refused with a message under the field; the music folder's path,
// typed, is taken in.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {
namespace own_prompt {

namespace fs = std::filesystem;

constexpr const char* kPromptBanner = "372,137";
constexpr const char* kPromptClose = "782,18";

std::string press_at(const char* at) {
  return std::string("down@") + at + " up@" + at + " ";
}

// Each character of `text` as a keystroke.
std::string typed(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    out += ' ';
  }
  return out;
}

// A session bus whose only service folder is empty: nothing can be activated on it.
class EmptyBus {
 public:
  explicit EmptyBus(const fs::path& dir) {
    fs::create_directories(dir / "services");
    std::ofstream config(dir / "bus.conf");
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:tmpdir="
           << dir.string() << "</listen><servicedir>" << (dir / "services").string()
           << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
              "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
              "</busconfig>\n";
    config.close();
    daemon_ = std::make_unique<platform::test::Spawned>(std::vector<std::string>{
        "dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork",
        "--print-address=1"});
    if (daemon_->read_until("\n"))
      address_ = daemon_->collected().substr(0, daemon_->collected().find('\n'));
  }
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<platform::test::Spawned> daemon_;
  std::string address_;
};

TEST(OwnPathPromptProgram, TakesATypedFolderInAndRefusesAFile) {
  if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  ProgramHome home;
  // The prompt starts at the program's HOME.
  const fs::path person = home.environment().front().second;
  ASSERT_EQ(home.environment().front().first, "HOME");
  const fs::path music = person / "music";
  for (int s = 1; s <= 2; ++s) {
    const fs::path album = music / ("Album " + std::to_string(s));
    fs::create_directories(album);
    const fs::path file = album / "1.mp3";
    ASSERT_TRUE(make_test_file({"ffmpeg", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                                "-i", "sine=frequency=440:duration=1", "-metadata",
                                "album=Album " + std::to_string(s), "-metadata", "title=Song",
                                file.string()}))
        << file;
  }
  std::ofstream(person / "notes") << "not a folder\n";
  const fs::path bin = home.root() / "bin"; // no zenity in it
  fs::create_directories(bin);
  EmptyBus bus(home.root() / "bus");
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

  const std::string script =
      "until@library=empty " + press_at(kPromptBanner) + "until@path_prompt=open wait@500 " +
      "shot@own_prompt_home " + typed("notes") + "enter until@path_prompt=message wait@300 " +
      "shot@own_prompt_not_a_folder " + "backspace backspace backspace backspace backspace " +
      typed("mus") + "wait@300 shot@own_prompt_completing " + typed("ic") + "enter " +
      "until@path_prompt=closed until@cards=2 until@importing=false wait@500 " +
      "shot@own_prompt_imported " + press_at(kPromptClose);
  auto run = ProgramRun::start(home, {"--keys", script},
                               {{"PATH", bin.string()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_line("KEYS DONE", ProgramRun::Seconds(150))) << run->trouble();
  EXPECT_EQ(run->unmet_conditions(), std::vector<std::string>{});
  EXPECT_EQ(run->wait_exit(), 0) << run->trouble();
  keep_shots(home, "path_prompt_");
  // The log says which chooser serves, once.
  std::ifstream log(home.data() / "logs" / "tembro.log");
  int serving = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("the program's own prompt serves them") != std::string::npos) ++serving;
  EXPECT_EQ(serving, 1);
  for (const char* shot : {"own_prompt_home", "own_prompt_not_a_folder", "own_prompt_completing",
                           "own_prompt_imported"})
    EXPECT_TRUE(fs::exists(home.shots() / (std::string(shot) + ".png"))) << shot;
}

} // namespace own_prompt
} // namespace
} // namespace tembro::test
