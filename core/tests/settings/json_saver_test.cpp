/*
 * Follows JSON text on its way to disk: a single replacing write, the setting aside of a broken
 * file, the timing rule that groups fast changes, and the background thread that joins them. The
 * file tests get a folder of their own and capture the log, since failures are reported there and
 * not returned. The timing rule is tested with invented times. The saver tests run the real thread
 * and follow it through channels, so they wait for events instead of sleeping.
 */
#include <tembro_core/settings/json_saver.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <base/channel.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tembro_core/testing/log_capture.hpp>

namespace tembro_core::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kGenerous = 10s; // how long a test waits for the thread before failing

// A file that cannot be opened reads as empty text, so tests about missing files check existence
// separately.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

class JsonFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() /
              fmt::format("tembro-json-saver-{}-{}", ::getpid(),
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so a folder left by an aborted run may still be there.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  testing::LogCapture log_;
};

TEST_F(JsonFiles, WriteCreatesMissingFoldersAndLeavesOnlyTheTarget) {
  fs::path target = folder_ / "data" / "Tembro X" / "settings.json";
  std::optional<std::string> slot = "{\"a\": 1}";
  write_atomic(target, slot);
  // write_atomic takes the text out of the slot, and an empty slot is how a caller knows that
  // nothing is waiting.
  EXPECT_FALSE(slot.has_value());
  EXPECT_EQ(read_file(target), "{\"a\": 1}");
  // The exact list of names also shows that no temporary file was left beside the target.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(log_.records().empty());
}

TEST_F(JsonFiles, WriteOfAnEmptySlotDoesNothing) {
  fs::path target = folder_ / "settings.json";
  std::optional<std::string> slot;
  write_atomic(target, slot);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(names_in(folder_).empty());
}

TEST_F(JsonFiles, FailedRenameLogsAndLeavesNoTemporaryFile) {
  // A folder in the target's place makes the final rename fail after the temporary file
  // was written.
  fs::path target = folder_ / "settings.json";
  // The inner folder lets the test see afterwards that the failed write left the target's contents
  // alone.
  fs::create_directories(target / "occupied");
  std::optional<std::string> slot = "{}";
  write_atomic(target, slot);
  EXPECT_TRUE(fs::is_directory(target / "occupied"));
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"settings.json"});
  auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("write " + target.string() + ": ")) << messages[0];
  EXPECT_EQ(log_.records()[0].target, "tembro_core::settings");
}

TEST_F(JsonFiles, FailedFolderCreationIsLogged) {
  std::ofstream(folder_ / "plain-file") << "x";
  // The parent of this target is a regular file, so the write already fails at creating the
  // folder, before there is a temporary file.
  fs::path target = folder_ / "plain-file" / "settings.json";
  std::optional<std::string> slot = "{}";
  write_atomic(target, slot);
  ASSERT_EQ(log_.messages().size(), 1u);
  EXPECT_TRUE(log_.messages()[0].starts_with("write " + target.string() + ": "));
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"plain-file"});
}

TEST(JsonFileNames, EachWriteGetsItsOwnTemporaryName) {
  fs::path target = "/data/settings.json";
  std::string first = temporary_sibling(target).string();
  std::string second = temporary_sibling(target).string();
  std::string prefix = fmt::format("/data/settings.json.{}.", ::getpid());
  ASSERT_TRUE(first.starts_with(prefix)) << first;
  ASSERT_TRUE(second.starts_with(prefix)) << second;
  ASSERT_TRUE(first.ends_with(".tmp"));
  auto counter = [&](const std::string& name) {
    // Cuts out what stands between the prefix and ".tmp", whose length is the 4: a name ending in
    // ".7.tmp" gives 7.
    return std::stoul(name.substr(prefix.size(), name.size() - prefix.size() - 4));
  };
  // The process id separates processes and the counter separates writes within one, so two writes
  // to the same target never share a temporary file.
  EXPECT_EQ(counter(second), counter(first) + 1);
}

TEST_F(JsonFiles, SetAsideReplacesAnOlderBadCopy) {
  fs::path path = folder_ / "session.json";
  std::ofstream(path.string() + ".bad") << "old broken";
  std::ofstream(path) << "new broken";
  // The rename replaces the older copy, so only the latest broken file is kept.
  set_aside_broken(path, "not a JSON object");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(read_file(path.string() + ".bad"), "new broken");
  EXPECT_EQ(log_.messages(), std::vector<std::string>{
                                 path.string() + " is corrupt (not a JSON object), kept as .bad"});
}

TEST_F(JsonFiles, SetAsideThatCannotRenameLogsBoth) {
  fs::path path = folder_ / "missing.json";
  set_aside_broken(path, "why");
  auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 2u);
  // The first message is logged even though the move then fails, so it alone does not prove that a
  // .bad file exists.
  EXPECT_EQ(messages[0], path.string() + " is corrupt (why), kept as .bad");
  EXPECT_TRUE(messages[1].starts_with("set aside " + path.string() + ": ")) << messages[1];
}

TEST(Debounce, SteadyStreamIsWrittenOncePerIntervalWithTheNewestText) {
  using Clock = Debounce::Clock;
  const Clock::time_point t0{};
  Debounce debounce(400ms);
  std::vector<std::pair<std::chrono::milliseconds, std::string>> writes;
  // A text every 100 ms; a write happens whenever the deadline has passed before the
  // next text arrives.
  for (int i = 0; i <= 10; ++i) {
    Clock::time_point now = t0 + i * 100ms;
    // The deadline is checked before the new text is offered, as the thread would have written by
    // then. At 400 ms the slot still holds text 3, and text 4 comes after the write.
    if (debounce.pending() && debounce.deadline() <= now) {
      writes.emplace_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(debounce.deadline() - t0),
          *debounce.slot());
      // Emptying the slot ends the wait, so the next offer starts a new interval.
      debounce.slot().reset();
    }
    debounce.offer(fmt::format("text {}", i), now);
  }
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], std::make_pair(400ms, std::string("text 3")));
  EXPECT_EQ(writes[1], std::make_pair(800ms, std::string("text 7")));
  // Only the first text after a write sets the deadline, and later ones just replace the text.
  // Text 0 gives 400 ms, text 4 gives 800 and text 8 gives 1200. If each text moved the deadline,
  // a steady stream would never be written.
  EXPECT_EQ(debounce.deadline(), t0 + 1200ms);
  EXPECT_EQ(*debounce.slot(), "text 10");
}

// Reports each write on a channel, then writes the file for real.
struct WatchedWrites {
  WatchedWrites() {
    auto [tx, rx] = base::channel<std::string>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  JsonSaver::WriteFn writer() {
    return [sender = sender](const fs::path& path, std::optional<std::string>& slot) {
      // Copied before the write, because write_atomic empties the slot.
      std::string text = slot.value_or("<empty>");
      write_atomic(path, slot);
      // Sent after the write, so whoever receives the text can already read it from the file.
      sender.send(std::move(text));
    };
  }
  base::Sender<std::string> sender;
  base::Receiver<std::string> receiver;
};

TEST_F(JsonFiles, SaverWritesTheNewestTextWhenDroppedAndNothingWhenIdle) {
  fs::path target = folder_ / "session.json";
  WatchedWrites writes;
  {
    // The interval of an hour cannot run out during the test, so the write has to come from the
    // saver's destruction at the end of the block.
    auto saver = JsonSaver::spawn(target, 1h, writes.writer());
    ASSERT_TRUE(saver.has_value());
    for (int i = 1; i <= 10; ++i)
      saver->send(fmt::format("{{\"n\": {}}}", i));
  }
  // Does not wait, so it passes only if destroying the saver finishes the last write before
  // returning.
  EXPECT_EQ(writes.receiver.try_recv(), std::string("{\"n\": 10}"));
  EXPECT_FALSE(writes.receiver.try_recv().has_value());
  EXPECT_EQ(read_file(target), "{\"n\": 10}");

  {
    auto idle = JsonSaver::spawn(folder_ / "idle.json", 1h, writes.writer());
    ASSERT_TRUE(idle.has_value());
  }
  EXPECT_FALSE(writes.receiver.try_recv().has_value());
  EXPECT_FALSE(fs::exists(folder_ / "idle.json"));
}

TEST_F(JsonFiles, SaverWritesOneIntervalAfterTheFirstText) {
  fs::path target = folder_ / "settings.json";
  WatchedWrites writes;
  auto saver = JsonSaver::spawn(target, 30ms, writes.writer());
  ASSERT_TRUE(saver.has_value());
  // Taken before the send, so the measured time cannot come out shorter than the real wait. Only
  // the lower bound is exact, as a busy machine may be late.
  auto sent_at = std::chrono::steady_clock::now();
  saver->send("{}");
  auto written = writes.receiver.recv_timeout(kGenerous);
  ASSERT_TRUE(written.has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - sent_at, 30ms);
  EXPECT_EQ(*written, "{}");
  EXPECT_EQ(read_file(target), "{}");
}

TEST_F(JsonFiles, SaverCollapsesTextsQueuedDuringAWrite) {
  // With a zero interval each batch already queued becomes one write of its last text.
  // The first write is held until three more texts are queued behind it.
  auto [started_tx, started_rx] = base::channel<std::string>();
  auto [gate_tx, gate_rx] = base::channel<int>();
  // std::function needs a callable that can be copied, so the receiver is shared through a pointer
  // instead of being moved into the lambda.
  auto shared_gate = std::make_shared<base::Receiver<int>>(std::move(gate_rx));
  WatchedWrites writes;
  auto record = writes.writer();
  JsonSaver::WriteFn held = [&, started = started_tx,
                             shared_gate](const fs::path& path, std::optional<std::string>& slot) {
    // Tells the test that this write has taken its text, before waiting at the gate.
    started.send(slot.value_or(""));
    (void)shared_gate->recv_timeout(kGenerous);
    record(path, slot);
  };
  fs::path target = folder_ / "settings.json";
  {
    auto saver = JsonSaver::spawn(target, 0ms, held);
    ASSERT_TRUE(saver.has_value());
    saver->send("1");
    // Texts sent before the first write has begun could join its batch, and "1" would then never
    // be written.
    ASSERT_EQ(started_rx.recv_timeout(kGenerous), std::string("1"));
    saver->send("2");
    saver->send("3");
    saver->send("4");
    // One token for each expected write, since every write waits at the gate.
    gate_tx.send(0);
    gate_tx.send(0);
    EXPECT_EQ(writes.receiver.recv_timeout(kGenerous), std::string("1"));
    EXPECT_EQ(writes.receiver.recv_timeout(kGenerous), std::string("4"));
  }
  // The saver is gone by now, so a separate write of "2" or "3" would have shown up here.
  EXPECT_FALSE(writes.receiver.try_recv().has_value());
  EXPECT_EQ(read_file(target), "4");
}

} // namespace
} // namespace tembro_core::settings
