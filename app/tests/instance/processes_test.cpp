// Real starts of a small driver program: the second hands its command line to the first
// and ends, a killed primary's socket does not stop the next start, another user is
// refused at both ends, and a primary from another folder is not handed anything.
#include <tembro/instance/instance.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <ui/test/log_capture.hpp>

extern char** environ;

namespace tembro::instance {
namespace {

using namespace std::chrono_literals;

constexpr int kPatienceMs = 20'000; // only a hung process reaches it

// One start of the driver, with its standard streams on pipes.
class Start {
 public:
  // The arguments are taken by value because posix_spawn wants pointers to writable strings, which
  // the vector built below points into.
  Start(std::vector<std::string> args, const std::filesystem::path& cwd,
        const std::string& driver = TEMBRO_INSTANCE_DRIVER) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps these descriptors out of every process started later. Otherwise a second
    // driver could hold the first one's pipes open and hide their end. The copies made by dup2 for
    // descriptors 0 to 2 do not carry the flag.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The driver reports its working directory as the folder of its start, so this is what
    // relative paths are resolved against.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    args.insert(args.begin(), driver);
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, driver.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Held open for the life of this object: a primary ends when its standard input closes. The
    // child's ends were closed above, so reading its output comes to an end when the process does.
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~Start() {
    // After wait() the pid is -1, and kill with -1 would signal every process this user may reach,
    // so the check has to stay.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdin_);
    ::close(stdout_);
    ::close(stderr_);
  }

  // The next line of standard output, without its newline; empty when the process ended.
  std::string line() {
    // One read may bring several lines or part of one; what is left over stays in the buffer for
    // the next call.
    for (;;) {
      if (const std::size_t nl = buffered_.find('\n'); nl != std::string::npos) {
        std::string line = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return line;
      }
      pollfd p{stdout_, POLLIN, 0};
      // A timeout gives an empty string too, just like the end of the process, and text without a
      // closing newline is not returned.
      if (::poll(&p, 1, kPatienceMs) <= 0) return {};
      char chunk[256];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Waits for the end; the exit status, or -1 when it was killed.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the process as reaped, so that the destructor neither signals nor waits for a pid that
    // may have been reused.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    // Reaps it too, so the process is really gone when this returns.
    wait();
  }
  // What it logged, once it has ended.
  std::string log() {
    std::string text;
    char chunk[4096];
    // Reads until the pipe closes, so it blocks while the process still runs. The text is
    // consumed: a second call returns nothing.
    for (ssize_t n; (n = ::read(stderr_, chunk, sizeof chunk)) > 0;)
      text.append(chunk, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string buffered_;
};

// Starts that share runtime_ look for the same socket, which is how they find each other, away
// from any real instance of the user.
class TwoStarts : public ::testing::Test {
 protected:
  std::vector<std::string> with_runtime(std::vector<std::string> program_args) {
    // The order matters: a test below replaces the deadline by its position, index 3.
    std::vector<std::string> args{"--runtime", runtime_.path().string(), "--deadline-ms", "2000",
                                  "--"};
    // What follows the "--" is a whole command line, so it begins with a program name.
    args.push_back("tembrox");
    args.insert(args.end(), program_args.begin(), program_args.end());
    return args;
  }

  base::testing::TempDir runtime_{"tembro-runtime"}; // made 0700
  base::testing::TempDir music_{"tembro-music"};
};

TEST_F(TwoStarts, TheSecondHandsItsPathsToTheFirstAndEnds) {
  Start first(with_runtime({}), music_.path());
  ASSERT_EQ(first.line(), "primary");
  const std::string socket = (runtime_ / ("tembro-x-" + user_id_text())).string();
  struct stat info {};
  ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Only the owner may read or write the socket.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Only a.mp3 is to arrive: the 2 belongs to --display and notes.txt is no audio file. The path
  // is made absolute in the second start's folder.
  Start second(with_runtime({"a.mp3", "--display", "2", "notes.txt"}), music_.path());
  EXPECT_EQ(second.line(), "forwarded");
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(first.line(), "request activate=1 pip=0 paths=" + (music_ / "a.mp3").string());

  // The dock action 0 asks for pip without bringing the window forward, and it carries no paths.
  Start third(with_runtime({"--dock-action", "0"}), "/");
  EXPECT_EQ(third.line(), "forwarded");
  EXPECT_EQ(third.wait(), 0);
  EXPECT_EQ(first.line(), "request activate=0 pip=1 paths=");
}

TEST_F(TwoStarts, AKilledPrimaryLeavesASocketThatDoesNotStopTheNextStart) {
  {
    Start first(with_runtime({}), "/");
    ASSERT_EQ(first.line(), "primary");
    // SIGKILL leaves the driver no chance to clean up, so the socket file stays behind.
    first.kill();
  }
  // Makes sure the leftover is really there; without it the next start would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(runtime_ / ("tembro-x-" + user_id_text())));
  Start next(with_runtime({}), "/");
  ASSERT_EQ(next.line(), "primary");
  Start second(with_runtime({"/x/b.flac"}), "/");
  EXPECT_EQ(second.line(), "forwarded");
  EXPECT_EQ(next.line(), "request activate=1 pip=0 paths=/x/b.flac");
}

TEST_F(TwoStarts, TwoStartsAtOnceMakeOnePrimaryAndOneForward) {
  Start one(with_runtime({"/m/one.mp3"}), "/");
  Start two(with_runtime({"/m/two.mp3"}), "/");
  const std::string a = one.line();
  const std::string b = two.line();
  // Either start may win the race, but exactly one of them has to.
  ASSERT_TRUE((a == "primary" && b == "forwarded") || (a == "forwarded" && b == "primary"))
      << a << " / " << b;
  Start& primary = a == "primary" ? one : two;
  // The request carries the path of the start that lost, so the expected text depends on the
  // winner.
  EXPECT_EQ(primary.line(), a == "primary" ? "request activate=1 pip=0 paths=/m/two.mp3"
                                           : "request activate=1 pip=0 paths=/m/one.mp3");
}

TEST_F(TwoStarts, APrimaryRunningFromAnotherFolderIsHandedNothing) {
  base::testing::TempDir elsewhere{"tembro-copy"};
  // The same program in a different folder, so only the location of the executable sets the two
  // starts apart.
  const std::filesystem::path copy = elsewhere / "app_instance_driver";
  std::filesystem::copy_file(TEMBRO_INSTANCE_DRIVER, copy);
  Start first(with_runtime({}), "/", copy.string());
  ASSERT_EQ(first.line(), "primary");
  std::vector<std::string> args = with_runtime({"a.mp3"});
  // The second start ends up alone however long it tries, so a short deadline saves time.
  args[3] = "300"; // the retry deadline
  Start second(args, "/");
  EXPECT_EQ(second.line(), "alone");
  EXPECT_EQ(second.wait(), 0);
  const std::string log = second.log();
  EXPECT_NE(log.find("instance: forward failed: server runs from another directory"),
            std::string::npos)
      << log;
  EXPECT_NE(
      log.find("instance: running without single instance: endpoint is held by another process"),
      std::string::npos)
      << log;
  // Which program serves is said, not left to guess.
  EXPECT_NE(log.find("instance: " + copy.string() + " serves this user's second starts"),
            std::string::npos)
      << log;
}

// A primary of this user (root in the tests) and clients or servers of uid 65534.
class OtherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running.
    if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
  }
  static constexpr const char* kNobody = "65534";
  base::testing::TempDir dir_{"tembro-endpoint"};
};

TEST_F(OtherUser, AClientOfAnotherUserIsRefusedByBothEnds) {
  ui::test::LogCapture log;
  InstanceConfig config;
  config.endpoint = Endpoint{dir_.path(), "tembro-x-test"};
  config.start = {{"tembrox"}, "/"};
  // False covers both serving and running alone; only the channel taken next shows that this
  // process is the primary.
  ASSERT_FALSE(acquire_or_forward(config));
  auto channel = request_slot().take();
  ASSERT_TRUE(channel);

  // Behind the folder's mode another user cannot even reach the socket.
  {
    // The folder belongs to root with mode 0700, so the connection fails before the server could
    // check who is calling.
    Start stranger({"--as-uid", kNobody, "--endpoint", dir_.path().string(), "--deadline-ms", "200",
                    "--", "tembrox", "a.mp3"},
                   "/");
    EXPECT_EQ(stranger.line(), "alone");
    EXPECT_NE(stranger.log().find("Permission denied"), std::string::npos);
  }
  // With the folder and the socket opened up, the kernel's word on the peer still refuses.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
  // Both are needed: the folder has to let the stranger through and the socket has to be writable
  // for a connect.
  std::filesystem::permissions(dir_ / "tembro-x-test", std::filesystem::perms::all);
  Start stranger({"--as-uid", kNobody, "--endpoint", dir_.path().string(), "--deadline-ms", "200",
                  "--", "tembrox", "a.mp3"},
                 "/");
  EXPECT_EQ(stranger.line(), "alone");
  EXPECT_EQ(stranger.wait(), 0);
  EXPECT_NE(stranger.log().find("instance: forward failed: server runs as another user"),
            std::string::npos);
  // The server's accept thread logs the refusal on its own time.
  EXPECT_TRUE(log.wait_for(ui::test::LogLevel::Warn,
                           "instance: refused a client of another user (uid 65534)",
                           std::chrono::milliseconds(kPatienceMs)));
  // Checked after the refusal was logged, so the server has already dealt with this client and
  // nothing may be queued.
  EXPECT_FALSE(channel->receiver.try_recv());
}

TEST_F(OtherUser, AServerOfAnotherUserIsNotHandedTheMessage) {
  // Gives uid 65534 the folder, so that the server can create its socket there after dropping
  // root.
  ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
  Start server({"--as-uid", kNobody, "--endpoint", dir_.path().string(), "--", "tembrox"}, "/");
  ASSERT_EQ(server.line(), "primary");
  auto [sender, receiver] = base::channel<tl::expected<void, InstanceError>>();
  // Called directly instead of through a driver, so that the kind of the error can be checked
  // along with its text.
  forward_to_primary(Endpoint{dir_.path(), "tembro-x-test"},
                     R"({"paths":[],"cwd":"/"})"
                     "\n",
                     true, sender);
  auto outcome = receiver.recv().value();
  // File permissions do not stop root from connecting here, so the refusal comes from comparing
  // the users.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ErrorKind::PermissionDenied);
  EXPECT_EQ(outcome.error().text, "server runs as another user");
}

} // namespace
} // namespace tembro::instance
