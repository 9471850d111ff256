// Path prompts against a stub zenity on PATH (a script that records its arguments and
// answers like zenity), and without any chooser.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/path_prompt.hpp>
#include <ui/test/test_app.hpp>

namespace {

namespace fs = std::filesystem;
using namespace ui;

class PathPrompt : public ::testing::Test {
 protected:
  PathPrompt() {
    dir = fs::temp_directory_path() / ("ui-path-prompt-" + std::to_string(::getpid()));
    fs::create_directories(dir / "bin");
    if (const char* path = std::getenv("PATH")) saved_path = path;
  }
  ~PathPrompt() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A zenity that writes its arguments to args.txt, prints `answer` and exits with `status`.
  void stub_zenity(const std::string& answer, int status) {
    std::ofstream script(dir / "bin" / "zenity");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args.txt").string() << "'\n"
           << "printf '" << answer << "'\n"
           << "exit " << status << "\n";
    script.close();
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    ::setenv("PATH", (dir / "bin").c_str(), 1);
  }
  std::string args() {
    std::ifstream in(dir / "args.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  PromptedPaths prompt(PathPromptOptions options) {
    std::optional<PromptedPaths> result;
    Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> {
      result = co_await prompt_for_paths(app.cx(), options);
    });
    app.run_until_parked();
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : tl::unexpected(Error::platform("no answer"));
  }

  test::TestApp app;
  fs::path dir;
  std::string saved_path;
};

TEST_F(PathPrompt, WithoutAChooserFailsWithNoFileChooser) {
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  PromptedPaths result = prompt({});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::NoFileChooser);
}

TEST_F(PathPrompt, ZenityAnswersCancelAndFailure) {
  stub_zenity("/music/a.flac\\n/music/b b.mp3\\n", 0);
  PromptedPaths many = prompt({.files = true, .multiple = true, .prompt = "Add music"});
  ASSERT_TRUE(many.has_value());
  ASSERT_TRUE(many->has_value());
  EXPECT_EQ(**many, (std::vector<fs::path>{"/music/a.flac", "/music/b b.mp3"}));
  EXPECT_EQ(args(), "--file-selection\n--multiple\n--separator=\n\n--title=Add music\n");

  stub_zenity("/music\\n", 0);
  PromptedPaths folder = prompt({.files = false, .directories = true});
  ASSERT_TRUE(folder.has_value() && folder->has_value());
  EXPECT_EQ(**folder, (std::vector<fs::path>{"/music"}));
  EXPECT_EQ(args(), "--file-selection\n--directory\n");

  stub_zenity("", 1);
  PromptedPaths cancelled = prompt({});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(cancelled->has_value());

  stub_zenity("", 5);
  PromptedPaths failed = prompt({});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Platform);
}

} // namespace
