// `cmake --install` into a fresh prefix: the program in bin/, its desktop entry in
// share/applications (valid for desktop-file-validate, Exec naming the installed
// program), its icon in the hicolor theme; and the installed program starts and draws.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <ui/test/require.hpp>

#include "../platform/bus_support.hpp"
#include "program_run.hpp"

namespace tembro::test {
namespace {

namespace fs = std::filesystem;
using platform::test::run_tool;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Install, PutsTheProgramItsEntryAndItsIconsInPlaceAndTheProgramStarts) {
  if (!use_test_display()) UI_SKIP_OR_FAIL("no X display for the program tests");
  if (run_tool({"sh", "-c", "command -v desktop-file-validate"}).status != 0)
    UI_SKIP_OR_FAIL("desktop-file-validate is missing (desktop-file-utils)");
  ProgramHome home;
  const fs::path prefix = home.root() / "prefix";
  // Stripped: the debug information of a test build is most of its size.
  const auto installed = run_tool({TEMBRO_CMAKE_COMMAND, "--install", TEMBRO_BINARY_DIR, "--prefix",
                                   prefix.string(), "--strip"});
  ASSERT_EQ(installed.status, 0) << installed.out;

  const fs::path program = prefix / "bin" / "tembrox";
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  for (const char* size : {"16x16", "32x32", "48x48", "128x128", "256x256"})
    EXPECT_GT(fs::file_size(prefix / "share/icons/hicolor" / size / "apps/tembrox.png"), 0u)
        << size;
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/tembrox.svg"));

  const fs::path entry = prefix / "share/applications/tembrox.desktop";
  const std::string text = read_file(entry);
  EXPECT_NE(text.find("\nExec=" + program.string() + " %F\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=tembrox\n"), std::string::npos) << text;
  const auto validated = run_tool({"desktop-file-validate", entry.string()});
  EXPECT_EQ(validated.status, 0) << validated.out;
  EXPECT_EQ(validated.out, "") << "hints and warnings count too";

  auto run = ProgramRun::start(home, {"--keys", "wait@1000 shot@installed"}, {}, program.string());
  ASSERT_TRUE(run);
  // The picture is written before its SHOT line.
  ASSERT_TRUE(run->wait_for_line("KEYS DONE")) << run->error_text();
  EXPECT_GT(fs::file_size(home.shots() / "installed.png"), 0u);
  run->stop();
}

} // namespace
} // namespace tembro::test
