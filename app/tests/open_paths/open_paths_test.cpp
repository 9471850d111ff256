// File addresses from the desktop and the open-paths task: decoding, batching within the
// settle waits, the flags that act at once, in simulated time.
#include <tembro/open_paths/open_paths.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/elements/div.hpp>
#include <ui/test/test_app.hpp>

namespace tembro::open_paths {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::filesystem::path>;

// The scheme matches in any letter case, but the host must be empty or exactly "localhost", and a
// path must follow it. Percent decoding takes whole hex pairs only: "%41%62" becomes "Ab", while
// the cut-off "%2" and the non-hex "%zz" stay as written.
TEST(ArgToPath, AcceptsFileAddressesOnly) {
  struct Case {
    const char* text;
    // nullopt means the address must be dropped, leaving an empty result.
    std::optional<const char*> path;
  };
  const Case cases[] = {
      {"file:///a", "/a"},
      {"FILE://localhost/a", "/a"},
      {"File:///music/My%20Song.mp3", "/music/My Song.mp3"},
      {"file:///%41%62", "/Ab"},
      {"file:///a%2", "/a%2"},
      {"file:///a%zz", "/a%zz"},
      {"file://LOCALHOST/a.mp3", std::nullopt},
      {"file://server/a.mp3", std::nullopt},
      {"file://", std::nullopt},
      {"file://localhost", std::nullopt},
      {"/music/a.mp3", std::nullopt},
      {"file:///a%ff.mp3", "/a\xff.mp3"},          // a file name is bytes, UTF-8 or not
      {"file:///m/caf%E9.mp3", "/m/caf\xe9.mp3"},  // a Latin-1 name
      {"file:///etc/passwd%00.mp3", std::nullopt}, // a NUL would name another file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Paths got = arg_to_path({c.text});
    if (c.path)
      EXPECT_EQ(got, Paths{*c.path});
    else
      EXPECT_TRUE(got.empty());
  }
  // An address that fails does not stop the ones after it.
  EXPECT_EQ(arg_to_path({"file:///x%00", "file:///y.mp3"}), Paths{"/y.mp3"});
}

// Fills the window but registers no drop handler, so a drop on it is left for the address handler.
struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div().size_full(); }
};

TEST(DroppedFiles, ReachTheOpenRequestWithTheirNamesBytes) {
  // A drop no element takes goes through the desktop's address handler; the name's bytes
  // must come out as they went in, whether they spell UTF-8 or Latin-1.
  ui::test::TestApp t;
  auto [sender, receiver] = base::channel<instance::OpenRequest>();
  t.on_open_urls([sender = std::move(sender)](std::vector<std::string> urls, ui::App&) {
    on_open_urls(urls, sender, "/");
  });
  auto window = t.open_window<Blank>({200, 100}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
  });
  // The names hold characters with a meaning in an address: '#' would start a fragment, and a
  // literal "%20" would come back as a space if its '%' were not escaped on the way.
  const Paths dropped = {"/m/caf\xe9.mp3", "/m/Tiếng Việt #1.flac", "/m/a%20b.ogg"};
  // The drag carries the paths and the drop only a position, so the drag has to come first.
  window.simulate_file_drag({50, 50}, dropped);
  window.simulate_drop({50, 50});
  auto request = receiver.try_recv();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->paths, dropped);
  EXPECT_TRUE(request->activate);
}

TEST(SystemPaths, ResolvesAddressesAndPlainPathsAgainstTheWorkingFolder) {
  // "b.flac" is joined to the folder, absolute paths stay as they are, and "notes.txt" is left
  // out.
  EXPECT_EQ(system_paths({"file:///m/a.mp3", "b.flac", "notes.txt", "/m/c.ogg"}, "/home/u"),
            (Paths{"/m/a.mp3", "/home/u/b.flac", "/m/c.ogg"}));
}

class OpenPathsTask : public testing::Test {
 protected:
  void start(Paths pending = {}) {
    auto [tx, rx] = base::channel<instance::OpenRequest>();
    sender_ = std::move(tx);
    TaskOptions options;
    options.open = [this](Paths batch, ui::App&) {
      batches_.push_back({t_.cx().now() - start_, std::move(batch)});
    };
    options.activate = [this](ui::App&) { ++activations_; };
    options.open_pip = [this](ui::App&) { ++pips_; };
    // Taken before the task starts, so that each batch's time counts from the moment its first
    // wait can begin.
    start_ = t_.cx().now();
    open_paths::start(std::move(pending), std::move(rx), t_.cx(), std::move(options));
    // Lets the task reach its first wait before a test moves the clock.
    t_.run_until_parked();
  }
  // A failed ASSERT here returns from this helper only; the calling test runs on.
  void send(Paths paths, bool activate = true, bool pip = false) {
    ASSERT_TRUE(sender_.send({std::move(paths), activate, pip}));
    t_.run_until_parked();
  }

  struct Batch {
    ui::Duration at;
    Paths paths;
  };
  ui::test::TestApp t_;
  base::Sender<instance::OpenRequest> sender_;
  ui::Instant start_{};
  std::vector<Batch> batches_;
  int activations_ = 0;
  int pips_ = 0;
};

// The settle wait is 200 ms: nothing at 199, one batch at 200. A path given twice is kept twice.
TEST_F(OpenPathsTask, CommandLinePathsOpenAfterOneSettleWait) {
  start({"/m/a.mp3", "/m/a.mp3"});
  t_.advance_clock(199ms);
  EXPECT_TRUE(batches_.empty());
  t_.advance_clock(1ms);
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0].paths, (Paths{"/m/a.mp3", "/m/a.mp3"}));
}

// The request at 100 ms does not restart the running wait. That wait ends at 200 ms, and since
// something arrived during it a second full one follows, so the batch opens at 400 ms, not 300.
TEST_F(OpenPathsTask, RequestsCloseTogetherOpenAsOneBatch) {
  start();
  send({"/m/1.mp3"});
  t_.advance_clock(100ms);
  send({"/m/2.mp3"});
  t_.advance_clock(1s);
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0].paths, (Paths{"/m/1.mp3", "/m/2.mp3"}));
  EXPECT_EQ(batches_[0].at, 400ms);
  EXPECT_EQ(activations_, 2);
}

// Requests 150 ms apart put a new one in every 200 ms wait, so the paths would never settle. The
// fifth wait ends at 1000 ms and cuts the batch there; the request sent at 1050 ms falls into a
// later one.
TEST_F(OpenPathsTask, AStreamOfRequestsIsCutAfterTheFifthSettleWait) {
  start();
  send({"/m/0.mp3"});
  for (int i = 1; i <= 10; ++i) {
    t_.advance_clock(150ms);
    send({"/m/" + std::to_string(i) + ".mp3"});
  }
  t_.advance_clock(2s);
  ASSERT_GE(batches_.size(), 2u);
  EXPECT_EQ(batches_[0].at, 1000ms);
  EXPECT_EQ(batches_[0].paths.size(), 7u); // sent at 0, 150, ... 900 ms
}

TEST_F(OpenPathsTask, FlagsActAtOnceAndARequestWithoutPathsOpensNothing) {
  start();
  send({}, true, false);
  EXPECT_EQ(activations_, 1);
  send({"/m/p.mp3"}, false, true);
  EXPECT_EQ(pips_, 1);
  // The clock has not moved yet, so both flags acted without a settle wait while the path still
  // waits for its own.
  EXPECT_TRUE(batches_.empty());
  t_.advance_clock(200ms);
  ASSERT_EQ(batches_.size(), 1u);
  EXPECT_EQ(batches_[0].paths, Paths{"/m/p.mp3"});
}

TEST_F(OpenPathsTask, EndsWhenEverySenderIsGone) {
  start();
  // Replacing the only sender closes the channel. The second that follows is as long as five
  // settle waits, enough for any batch still held to show up.
  sender_ = {};
  t_.run_until_parked();
  t_.advance_clock(1s);
  EXPECT_TRUE(batches_.empty());
}

} // namespace
} // namespace tembro::open_paths
