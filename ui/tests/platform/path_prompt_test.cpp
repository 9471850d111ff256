// Path prompts against a stub zenity on PATH (a script that records its arguments and
// answers like zenity), without any chooser, and the reading of the portal's file URIs.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <base/oneshot.hpp>
#include <base/testing/temp_dir.hpp>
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
  }
  ~PathPrompt() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // A zenity that writes its arguments to args.txt, prints `answer` and exits with `status`.
  void stub_zenity(const std::string& answer, int status) {
    std::ofstream script(dir / "bin" / "zenity");
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << (dir / "args.txt").string()
           << "'\n"
           << "printf '" << answer << "'\n"
           << "exit " << status << "\n";
    script.close();
    fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
    ::setenv("PATH", (dir / "bin").c_str(), 1);
  }
  // The chooser answers from a thread of its own; the limit only ends a test gone wrong.
  template <class R> bool answered(const std::optional<R>& result) {
    return app.run_until([&] { return result.has_value(); }, std::chrono::seconds(60));
  }
  std::string args() {
    std::ifstream in(dir / "args.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  PromptedPaths prompt(PathPromptOptions options) {
    std::optional<PromptedPaths> result;
    Task<void> task = app.cx().spawn(
        [&](AsyncApp) -> Task<void> { result = co_await prompt_for_paths(app.cx(), options); });
    EXPECT_TRUE(answered(result));
    return result ? std::move(*result) : tl::unexpected(Error::platform("no answer"));
  }

  test::TestApp app;
  fs::path dir;
  // The tests point PATH at their zenity; it is put back after each.
  base::testing::ScopedEnv path_{"PATH", std::getenv("PATH")};
  // No portal from the desktop the tests run in: only zenity answers here.
  base::testing::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
};

TEST_F(PathPrompt, WithoutAChooserFailsWithNoFileChooser) {
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  PromptedPaths result = prompt({});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::NoFileChooser);
}

// The program's own prompt answers last, through the same task, with what it was asked.
TEST_F(PathPrompt, WithoutAChooserTheProgramsOwnPromptAnswers) {
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  std::vector<PathPromptOptions> asked;
  auto own = [&asked](App&, PathPromptOptions options) -> Task<PromptedPaths> {
    asked.push_back(options);
    auto [sender, receiver] = base::oneshot::channel<PromptedPaths>();
    (void)sender.send(std::optional<std::vector<fs::path>>(std::vector<fs::path>{"/music"}));
    return [](base::oneshot::Receiver<PromptedPaths> reply) -> Task<PromptedPaths> {
      std::optional<PromptedPaths> answer = co_await recv(std::move(reply));
      co_return std::move(*answer);
    }(std::move(receiver));
  };
  app.cx().set_global(OwnPathPrompt{
      std::make_shared<std::function<Task<PromptedPaths>(App&, PathPromptOptions)>>(own)});
  // Neither road at all, and a bus on which no portal answers: a bus address that
  // cannot be reached is one.
  for (bool with_bus : {false, true}) {
    SCOPED_TRACE(with_bus ? "a bus without a portal" : "no bus");
    if (with_bus)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    PromptedPaths result = prompt({.files = false, .directories = true});
    ASSERT_TRUE(result.has_value()) << result.error().full_text();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, (std::vector<fs::path>{"/music"}));
  }
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[1].directories);
  EXPECT_FALSE(asked[1].files);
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

// zenity puts one path a line: a name with a line break comes back whole when one path was
// asked for, and an answer of several paths that holds one is refused, never split into
// paths nobody chose.
TEST_F(PathPrompt, ANameWithALineBreakIsOnePathOrRefused) {
  stub_zenity("/music/two\\nlines.flac\\n", 0);
  PromptedPaths one = prompt({.files = true});
  ASSERT_TRUE(one.has_value() && one->has_value());
  EXPECT_EQ(**one, (std::vector<fs::path>{"/music/two\nlines.flac"}));

  stub_zenity("/music/two\\nlines.flac\\n/music/c.mp3\\n", 0);
  PromptedPaths many = prompt({.files = true, .multiple = true});
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().kind(), ErrorKind::Platform);

  stub_zenity("/music/out/two\\nlines.flac\\n", 0);
  std::optional<PromptedPath> saved;
  Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> {
    saved = co_await prompt_for_new_path(app.cx(), "/music/out", "a.flac");
  });
  ASSERT_TRUE(answered(saved));
  ASSERT_TRUE(saved->has_value());
  EXPECT_EQ(**saved, std::optional<fs::path>("/music/out/two\nlines.flac"));
}

TEST_F(PathPrompt, SavingAsksZenityWithTheSuggestedFileAsOneArgument) {
  stub_zenity("/music/out/b.flac\\n", 0);
  std::optional<PromptedPath> result;
  Task<void> task = app.cx().spawn([&](AsyncApp) -> Task<void> {
    result = co_await prompt_for_new_path(app.cx(), "/music/out", "a b; $(x).flac");
  });
  ASSERT_TRUE(answered(result));
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, std::optional<fs::path>("/music/out/b.flac"));
  EXPECT_EQ(args(), "--file-selection\n--save\n--filename=/music/out/a b; $(x).flac\n");

  stub_zenity("", 1);
  result.reset();
  Task<void> cancelled = app.cx().spawn([&](AsyncApp) -> Task<void> {
    result = co_await prompt_for_new_path(app.cx(), "/music", "a.flac");
  });
  ASSERT_TRUE(answered(result));
  ASSERT_TRUE(result->has_value());
  EXPECT_FALSE(result->value().has_value());
}

// zenity stands for a person who takes their time: it answers what the test writes to a
// FIFO. Meanwhile the loop turns and background work runs.
TEST_F(PathPrompt, AnOpenChooserHoldsNeitherTheLoopNorTheBackgroundWork) {
  const fs::path person = dir / "person.fifo";
  ASSERT_EQ(::mkfifo(person.c_str(), 0600), 0);
  {
    std::ofstream script(dir / "bin" / "zenity");
    script << "#!/bin/sh\nexec /bin/cat '" << person.string() << "'\n";
  }
  fs::permissions(dir / "bin" / "zenity", fs::perms::owner_all);
  ::setenv("PATH", (dir / "bin").c_str(), 1);

  std::optional<PromptedPaths> result;
  Task<void> prompting = app.cx().spawn(
      [&](AsyncApp) -> Task<void> { result = co_await prompt_for_paths(app.cx(), {}); });
  bool worked = false;
  Task<void> working = app.cx().spawn([&](AsyncApp async) -> Task<void> {
    Task<int> job = async.background().spawn([] { return 7; });
    worked = co_await std::move(job) == 7;
  });
  app.run_until_parked();
  EXPECT_TRUE(worked);
  EXPECT_FALSE(result.has_value());

  const int fd = ::open(person.c_str(), O_WRONLY | O_CLOEXEC); // once zenity reads it
  ASSERT_GE(fd, 0);
  const std::string chosen = "/music/a.flac\n";
  EXPECT_EQ(::write(fd, chosen.data(), chosen.size()), static_cast<ssize_t>(chosen.size()));
  ::close(fd);
  ASSERT_TRUE(answered(result));
  ASSERT_TRUE(result->has_value() && result->value().has_value());
  EXPECT_EQ(**result.value(), (std::vector<fs::path>{"/music/a.flac"}));
}

TEST(FileUri, OnlyLocalFileUrisBecomePaths) {
  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"file:///music/a.flac", fs::path("/music/a.flac")},
      {"file://localhost/music/a.flac", fs::path("/music/a.flac")},
      {"file:///music/Vi%E1%BB%87t%20b%25.mp3", fs::path("/music/Việt b%.mp3")},
      {"file:///", fs::path("/")},
      {"file://example.com/music/a.flac", std::nullopt}, // another machine's file
      {"http://example.com/a.flac", std::nullopt},
      {"/music/a.flac", std::nullopt}, // not a URI
      {"file:music/a.flac", std::nullopt},
      {"file:///music/a%00b", std::nullopt}, // an escaped NUL would cut the name
      {"file:///music/a%2Fb", std::nullopt}, // an escaped separator
      {"file:///music/a%zzb", std::nullopt},
      {"file:///music/a%4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, expected] : cases)
    EXPECT_EQ(detail::path_from_file_uri(uri), expected) << uri;
}

} // namespace
