// The primary's side: what a connection accepts and answers, what it refuses without an
// answer, and that a slow or broken client holds up nobody.
#include <tembro/instance/instance.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>
#include <tembro/instance/message.hpp>
#include <ui/test/log_capture.hpp>

namespace tembro::instance {
namespace {

using namespace std::chrono_literals;
using ui::test::LogLevel;

// Far longer than any step takes; only a hung thread reaches it.
constexpr auto kPatience = 20s;

// A refused message shows up here as an empty answer, no requests and a line in `warnings`; an
// accepted one as "ok\n" and one request.
struct Exchange {
  std::string answer;                // what the client read before the server closed
  std::vector<OpenRequest> requests; // what reached the application
  std::vector<std::string> warnings;
};

// Calls `read_connection` directly on a thread, with no listener or endpoint, so a test sees how a
// single connection is handled from its first byte to its close.
class Connection : public ::testing::Test {
 protected:
  // Runs one connection over a socket pair: the client writes `bytes` (then closes its
  // sending side when asked) and reads until the server closes.
  Exchange exchange(const std::string& bytes, bool close_after = true,
                    std::chrono::milliseconds read_limit = std::chrono::milliseconds(kPatience)) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Stream server{base::UniqueFd(ends[0])};
    base::UniqueFd client(ends[1]);
    // Set before the stream moves into the thread, so that even the first read is limited.
    EXPECT_TRUE(server.set_read_timeout(read_limit));
    auto [sender, receiver] = base::channel<OpenRequest>();
    // Dropped before the reader starts, so that its attempt to hand the request over is sure to
    // find nobody.
    if (drop_receiver_) receiver.reset();
    // Must exist before the thread starts, or an early warning could be missed.
    ui::test::LogCapture log;
    // The stream and the sender move into the thread. The server's end is therefore closed by the
    // time the thread is done, and that close ends the client's read loop below.
    std::thread reader([&, s = std::move(server), sender = std::move(sender)]() mutable {
      read_connection(std::move(s), sender);
    });
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // A send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed peer into an error return; the default SIGPIPE would kill the whole test process.
      const ssize_t n = ::send(client.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break; // the server stopped reading and closed
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closes the sending direction alone: the server sees the end of the stream while the client
    // can still read the answer.
    if (close_after) ::shutdown(client.get(), SHUT_WR);
    Exchange result;
    char buffer[64];
    // Zero (the server closed) and an error both end the answer; what was read before stays in it.
    for (ssize_t n; (n = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0;)
      result.answer.append(buffer, static_cast<std::size_t>(n));
    // Joined before the requests and warnings are collected: from here on the thread can add
    // nothing, so `try_recv` needs no waiting and an empty result really means that nothing came.
    reader.join();
    if (receiver) {
      while (auto request = receiver.try_recv())
        result.requests.push_back(std::move(*request));
    }
    result.warnings = log.messages(LogLevel::Warn);
    return result;
  }

  // Takes effect when set before `exchange` is called.
  bool drop_receiver_ = false;
};

TEST_F(Connection, AnAcceptedLineBecomesAnOpenRequestAndIsAnswered) {
  Exchange e = exchange(R"({"paths":["a.mp3","/m/b.flac","notes.txt"],"cwd":"/home/u"})"
                        "\n");
  EXPECT_EQ(e.answer, "ok\n");
  ASSERT_EQ(e.requests.size(), 1u);
  // The relative path is joined to `cwd`, the absolute one stays as it is, and notes.txt is
  // dropped. Without `pip` the two flags come out as true, false; the second message below, with
  // `pip` true, gives false, true.
  EXPECT_EQ(e.requests[0], (OpenRequest{{"/home/u/a.mp3", "/m/b.flac"}, true, false}));
  EXPECT_TRUE(e.warnings.empty());

  e = exchange(
      R"({"paths":[],"cwd":"/x","pip":true})"); // no newline: the end of the stream ends it
  EXPECT_EQ(e.answer, "ok\n");
  ASSERT_EQ(e.requests.size(), 1u);
  EXPECT_EQ(e.requests[0], (OpenRequest{{}, false, true}));
}

TEST_F(Connection, OnlyTheFirstLineIsRead) {
  const Exchange e = exchange(R"({"paths":["1.mp3"],"cwd":"/a"})"
                              "\n"
                              R"({"paths":["2.mp3"],"cwd":"/a"})"
                              "\n");
  // A single "ok\n" although two complete lines were sent: the second gets neither an answer nor a
  // request.
  EXPECT_EQ(e.answer, "ok\n");
  ASSERT_EQ(e.requests.size(), 1u);
  EXPECT_EQ(e.requests[0].paths, std::vector<std::filesystem::path>{"/a/1.mp3"});
}

TEST_F(Connection, ALineOfExactlyTheLimitIsReadAndOneByteMoreIsTooLong) {
  const std::string head = R"({"paths":[],"cwd":")";
  const std::string tail = "\"}\n";
  // The limit counts the newline too. The head is 19 bytes and the tail 3, so the filler is
  // `kLineLimit` - 22 bytes; the longer line below has one more, which makes its newline byte
  // `kLineLimit` + 1.
  const std::string at_limit =
      head + std::string(kLineLimit - head.size() - tail.size(), 'c') + tail;
  ASSERT_EQ(at_limit.size(), kLineLimit);
  Exchange e = exchange(at_limit);
  EXPECT_EQ(e.answer, "ok\n");
  EXPECT_EQ(e.requests.size(), 1u);

  const std::string over =
      head + std::string(kLineLimit + 1 - head.size() - tail.size(), 'c') + tail;
  e = exchange(over);
  EXPECT_EQ(e.answer, "");
  EXPECT_TRUE(e.requests.empty());
  EXPECT_EQ(e.warnings, std::vector<std::string>{"instance: bad message ignored: line too long"});
}

TEST_F(Connection, BadLinesGetNoAnswerAndAWarning) {
  struct Case {
    std::string bytes;
    std::string warning; // the start of the warning
  };
  // The client closes its sending side after each of these, so a missing newline shows as the end
  // of the stream and not as a timeout. Warnings are compared by their start because the JSON
  // library's own wording may follow.
  const Case cases[] = {
      {"", "instance: bad message ignored: unexpected end of file"},
      {"\xff\xfe{}\n", "instance: bad message ignored: stream did not contain valid UTF-8"},
      {"hello\n", "instance: bad message ignored: [json.exception.parse_error"},
      {R"({"paths":[],"cwd":"/x","cwd":"/y"})"
       "\n",
       "instance: bad message ignored: duplicate field \"cwd\""},
      {R"({"paths":[],"cw)",
       "instance: bad message ignored: [json.exception.parse_error"}, // gone mid-message
      {R"({"paths":"a","cwd":"/x"})"
       "\n",
       "instance: bad message ignored: invalid type"},
  };
  for (const Case& c : cases) {
    const Exchange e = exchange(c.bytes);
    EXPECT_EQ(e.answer, "") << c.bytes;
    EXPECT_TRUE(e.requests.empty()) << c.bytes;
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(e.warnings.size(), 1u) << c.bytes;
    EXPECT_TRUE(e.warnings[0].starts_with(c.warning)) << e.warnings[0];
  }
}

TEST_F(Connection, AClientThatSaysNothingIsClosedAfterTheReadLimit) {
  // The client neither writes nor closes its side, so the 50 ms limit is what ends the server's
  // read.
  const Exchange e = exchange("", /*close_after=*/false, 50ms);
  EXPECT_EQ(e.answer, "");
  EXPECT_EQ(e.warnings, std::vector<std::string>{
                            "instance: bad message ignored: no line within the time limit"});
}

TEST(ReadLimit, AStreamTheKernelWillNotLimitIsAnError) {
  // A pipe is no socket: the read limit cannot be set, and saying so is the caller's cue
  // to refuse the stream instead of reading it without a limit.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Stream not_a_socket{base::UniqueFd(ends[0])};
  base::UniqueFd other(ends[1]);
  auto limited = not_a_socket.set_read_timeout(50ms);
  ASSERT_FALSE(limited);
  EXPECT_FALSE(limited.error().text.empty());

  int pair[2];
  // The counterpart: the same call on a real socket succeeds, so the failure above comes from the
  // kind of descriptor.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Stream socket{base::UniqueFd(pair[0])};
  base::UniqueFd peer(pair[1]);
  EXPECT_TRUE(socket.set_read_timeout(50ms));
}

TEST_F(Connection, AMessageNobodyCanTakeIsNotAnswered) {
  // The message itself is valid, so the silence comes from the failed handover: "ok" tells a
  // client that its request was delivered.
  drop_receiver_ = true;
  const Exchange e = exchange(R"({"paths":["a.mp3"],"cwd":"/x"})"
                              "\n");
  EXPECT_EQ(e.answer, "");
  ASSERT_EQ(e.warnings.size(), 1u);
}

// A primary in this process, on an endpoint in a private temporary folder.
class Primary : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.endpoint = Endpoint{dir_.path(), "tembro-x-test"};
    config_.start = {{"tembrox"}, "/"};
    // False means that this start goes on by itself, true that its command line was forwarded.
    // False alone does not make it the primary; the channel waiting in the request slot shows
    // that.
    ASSERT_FALSE(acquire_or_forward(config_));
    auto channel = request_slot().take();
    ASSERT_TRUE(channel);
    channel_ = std::move(*channel);
  }

  // Sends one line as a second start would and waits for the outcome, which comes back over a
  // channel.
  tl::expected<void, InstanceError> forward(const std::string& line) {
    auto [sender, receiver] = base::channel<tl::expected<void, InstanceError>>();
    forward_to_primary(*config_.endpoint, line, true, sender);
    return receiver.recv().value();
  }

  // Declared first and so destroyed last: the folder holding the endpoint outlives the channel.
  base::testing::TempDir dir_{"tembro-instance"};
  InstanceConfig config_;
  RequestChannel channel_;
};

TEST_F(Primary, ASilentClientDoesNotHoldUpTheNextOne) {
  auto silent = connect(*config_.endpoint);
  ASSERT_TRUE(silent);
  auto half = connect(*config_.endpoint);
  ASSERT_TRUE(half);
  // An unfinished line, without a newline. Both clients stay open until the test ends, so the
  // forward below has to be answered beside them.
  ASSERT_TRUE(half->write_all(R"({"paths":["x.mp3"],)"));

  ASSERT_TRUE(forward(R"({"paths":["a.mp3"],"cwd":"/d"})"
                      "\n"));
  auto request = channel_.receiver.recv_timeout(kPatience);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->paths, std::vector<std::filesystem::path>{"/d/a.mp3"});
}

TEST(ConnectionCap, ClientsBeyondTheCapAreClosedUnansweredUntilOthersEnd) {
  base::testing::TempDir dir{"tembro-instance"};
  InstanceConfig config;
  config.endpoint = Endpoint{dir.path(), "tembro-x-cap"};
  config.start = {{"tembrox"}, "/"};
  // The silent clients below stay open for as long as the test holds them.
  config.timing.connection_read = std::chrono::minutes(5);
  ASSERT_FALSE(acquire_or_forward(config));
  auto channel = request_slot().take();
  ASSERT_TRUE(channel);

  std::vector<Stream> silent;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    auto client = connect(*config.endpoint);
    ASSERT_TRUE(client);
    silent.push_back(std::move(*client));
  }
  // Served in order: once the cap is reached the next one is closed without a word.
  auto refused = connect(*config.endpoint);
  ASSERT_TRUE(refused);
  ASSERT_TRUE(refused->write_all(R"({"paths":["a.mp3"],"cwd":"/d"})"
                                 "\n"));
  // Three bytes is the length of "ok\n"; a connection closed without an answer cannot supply them.
  EXPECT_FALSE(refused->read_exact(3));

  // The held clients finish their messages; their threads end after answering, in their
  // own time.
  for (Stream& client : silent) {
    ASSERT_TRUE(client.write_all(R"({"paths":["s.mp3"],"cwd":"/d"})"
                                 "\n"));
    auto answer = client.read_exact(3);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "ok\n");
  }
  silent.clear();
  // Takes the held clients' requests out of the channel; otherwise the final check would receive
  // an s.mp3 instead of b.mp3.
  for (std::size_t i = 0; i < kMaxConnections; ++i)
    ASSERT_TRUE(channel->receiver.recv_timeout(kPatience));
  bool served = false;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // An answered client's thread may still count towards the cap for a moment, so a forward can be
  // refused at first and is tried again until one is answered.
  while (!served && std::chrono::steady_clock::now() < deadline) {
    auto [sender, receiver] = base::channel<tl::expected<void, InstanceError>>();
    forward_to_primary(*config.endpoint,
                       R"({"paths":["b.mp3"],"cwd":"/d"})"
                       "\n",
                       true, sender);
    served = receiver.recv().value().has_value();
  }
  ASSERT_TRUE(served);
  auto request = channel->receiver.recv_timeout(kPatience);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->paths, std::vector<std::filesystem::path>{"/d/b.mp3"});
}

TEST_F(Primary, ASecondDecisionOnTheSameEndpointForwardsItsCommandLine) {
  InstanceConfig second = config_;
  second.start = {{"tembrox", "b.ogg", "--display", "2", "--dock-action", "0"}, "/music"};
  EXPECT_TRUE(acquire_or_forward(second));
  auto request = channel_.receiver.recv_timeout(kPatience);
  ASSERT_TRUE(request);
  // The program name and the options' values "2" and "0" are not taken for files; b.ogg is joined
  // to the second start's own folder.
  EXPECT_EQ(*request, (OpenRequest{{"/music/b.ogg"}, false, true}));
  // `SetUp` already emptied the slot, and a start that forwards puts nothing into it.
  EXPECT_FALSE(request_slot().take());
}

TEST_F(Primary, AForeignLineIsNotAnsweredAndTheSenderSaysWhy) {
  ui::test::LogCapture log;
  auto outcome = forward("not a message\n");
  ASSERT_FALSE(outcome);
  // The primary closes without answering, so the sender's read of the expected answer falls short.
  EXPECT_EQ(outcome.error().text, "failed to fill whole buffer");
}

// Its files were not delivered, so the second start goes on and opens them itself.
TEST(Decision, APrimaryThatNeverAnswersLeavesTheSecondStartToOpenItsFiles) {
  base::testing::TempDir dir{"tembro-instance"};
  const Endpoint endpoint{dir.path(), "tembro-x-test"};
  // A listener that nobody serves: connections wait in its backlog.
  auto listener = Listener::create(endpoint);
  ASSERT_TRUE(listener);
  ui::test::LogCapture log;
  InstanceConfig config;
  config.endpoint = endpoint;
  config.start = {{"tembrox", "a.mp3"}, "/"};
  // Connecting succeeds through the backlog, so it is the wait for an answer that runs out; 100 ms
  // keeps that short.
  config.timing.attempt_wait = 100ms;
  EXPECT_FALSE(acquire_or_forward(config));
  EXPECT_EQ(log.messages(LogLevel::Warn),
            std::vector<std::string>{"instance: primary did not answer"});
  // This start goes on without becoming the primary: false above, yet no channel here.
  EXPECT_FALSE(request_slot().take());
}

TEST(Decision, WithNobodyServingTheFirstStartBecomesThePrimary) {
  base::testing::TempDir dir{"tembro-instance"};
  ui::test::LogCapture log;
  InstanceConfig config;
  config.endpoint = Endpoint{dir.path(), "tembro-x-test"};
  config.start = {{"tembrox"}, "/"};
  EXPECT_FALSE(acquire_or_forward(config));
  EXPECT_TRUE(request_slot().take());
  const std::vector<std::string> debug = log.messages(LogLevel::Debug);
  ASSERT_EQ(debug.size(), 1u);
  // Forwarding is tried first, even with no listener there. Its failure is the normal course of a
  // first start, hence debug and no warning.
  EXPECT_TRUE(debug[0].starts_with("instance: forward failed: ")) << debug[0];
  EXPECT_TRUE(log.messages(LogLevel::Warn).empty());
}

TEST(PrivateFolder, OnlyAFolderOfThisUserClosedToOthersServes) {
  base::testing::TempDir dir{"tembro-instance"};
  EXPECT_TRUE(check_private_folder(dir.path()));
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  EXPECT_FALSE(check_private_folder(dir.path()));
  // Private again, so that the link is refused for being a link and not for its target's mode.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0700));
  std::filesystem::create_directory_symlink(dir.path(), dir / "link");
  EXPECT_FALSE(check_private_folder(dir / "link"));
  EXPECT_FALSE(check_private_folder(dir / "missing"));
  if (::geteuid() == 0) { // handing the folder to another user needs root
    // The mode stays 0700, so the owner is the one thing that changed.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(check_private_folder(dir.path()));
  }
}

TEST(SameDirectory, ComparesFoldersComponentByComponent) {
  // The last component is left out of the comparison, and doubled slashes and "." do not count:
  // both sides come to /opt/t.
  EXPECT_TRUE(same_directory("/opt/t/tembrox", "/opt//t/./other"));
  EXPECT_FALSE(same_directory("/opt/t/tembrox", "/opt/T/tembrox"));
  EXPECT_FALSE(same_directory("/opt/t/tembrox", "/opt/tembrox"));
  // Equal bare names still fail, since neither names a folder.
  EXPECT_FALSE(same_directory("tembrox", "tembrox"));
}

} // namespace
} // namespace tembro::instance
