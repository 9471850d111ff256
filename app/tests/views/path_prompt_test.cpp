// The completion and the checks behind the program's own path prompt, on a folder the
// test fills. Tests run as root, so unreadable paths are not among the cases: root reads
// everything.
#include <tembro/views/dialogs/path_prompt.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tembro::views::dialogs::path_prompt {
namespace {

namespace fs = std::filesystem;
namespace pp = tembro::views::dialogs::path_prompt;

// Each test gets its own small tree. The process id in the folder's name keeps test processes
// running at the same time apart, and the destructor clears the tree before the next test of the
// same process builds it again.
class PathPromptParts : public ::testing::Test {
 protected:
  PathPromptParts() {
    root_ = fs::temp_directory_path() / ("tembro-path-prompt-" + std::to_string(::getpid()));
    fs::create_directories(root_ / "Music" / "Albums");
    fs::create_directories(root_ / "Movies");
    fs::create_directories(root_ / ".hidden");
    // An ofstream creates no folders, so the directories come first. Each temporary stream closes
    // at the end of its statement, leaving the file complete before the test body runs.
    std::ofstream(root_ / "Mixes.txt") << "x";
    std::ofstream(root_ / "Music" / "song.mp3") << "x";
  }
  ~PathPromptParts() override {
    // With an error_code a failed removal does not throw, which inside a destructor would end the
    // process.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(PathPromptParts, CompletesNamesInTheFolderTyped) {
  struct Case {
    const char* name;
    std::string rest;
    bool folders_only;
    std::vector<std::string> names;
  };
  // The vectors are compared element by element, so order counts: for "M" Mixes.txt precedes
  // Movies/ and Music/. Folders carry a trailing slash, files none.
  const Case cases[] = {
      {"folders only", "M", true, {"Movies/", "Music/"}},
      {"folders and files", "M", false, {"Mixes.txt", "Movies/", "Music/"}},
      {"a longer start", "Mu", false, {"Music/"}},
      {"nothing typed lists all but hidden names", "", true, {"Movies/", "Music/"}},
      {"a dot shows hidden names", ".", true, {".hidden/"}},
      {"no name matches", "Z", false, {}},
      {"inside a folder", "Music/", false, {"Albums/", "song.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string typed = root_.string() + "/" + c.rest;
    pp::Completion completion = pp::complete(typed, c.folders_only);
    EXPECT_EQ(completion.names, c.names);
    // The folder runs through the last slash: "Mu" gives the root with its slash, "Music/" gives
    // the Music folder itself.
    EXPECT_EQ(completion.folder, typed.substr(0, typed.rfind('/') + 1));
  }
  EXPECT_TRUE(pp::complete(root_.string() + "/nowhere/x", false).names.empty());
  EXPECT_TRUE(pp::complete("no slash", false).names.empty());
}

TEST_F(PathPromptParts, RefusesAPathThatCannotBeTheAnswer) {
  struct Case {
    const char* name;
    fs::path path;
    bool folder;
    pp::PathProblem problem;
  };
  // The flag decides the outcome for an existing path: Mixes.txt passes as a file but is
  // NotAFolder when a folder is wanted.
  const Case cases[] = {
      {"a folder", root_ / "Music", true, pp::PathProblem::None},
      {"a file", root_ / "Mixes.txt", false, pp::PathProblem::None},
      {"nothing there", root_ / "nowhere", true, pp::PathProblem::Missing},
      {"a file asked for a folder", root_ / "Mixes.txt", true, pp::PathProblem::NotAFolder},
      {"a folder asked for a file", root_ / "Music", false, pp::PathProblem::NotAFile},
      {"nothing typed", fs::path(), true, pp::PathProblem::Empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pp::check(c.path, c.folder), c.problem);
  }
  // Only the full path is looked for, so the message's wording can change freely.
  EXPECT_NE(pp::problem_text(pp::PathProblem::NotAFolder, root_ / "Mixes.txt")
                .find((root_ / "Mixes.txt").string()),
            std::string::npos);
}

} // namespace
} // namespace tembro::views::dialogs::path_prompt
