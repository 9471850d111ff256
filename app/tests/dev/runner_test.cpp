// The input script's runner in simulated time: its lines, its pauses, the input it
// delivers, and a window that goes away during the run.
#include <tembro/dev/keys.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <base/testing/temp_dir.hpp>

#include <ui/elements/div.hpp>
#include <ui/test/test_app.hpp>

namespace tembro::dev {
namespace {

using namespace std::chrono_literals;

// Counts the pointer input that reaches the window. The div fills the whole window, so any point
// inside it, such as 10,20, lands on these handlers.
struct Target {
  int clicks = 0;
  int double_clicks = 0;
  int right_presses = 0;
  int right_releases = 0;
  ui::Div render(ui::Window&, ui::Context<Target>& cx) {
    // Builds a handler that adds one to the counter it is given. The event is a generic parameter,
    // so the same closure serves presses and releases. It holds its own copies of the weak entity
    // and the member pointer, because it is called after render has returned.
    auto count = [weak = cx.weak_entity()](int Target::*field) {
      return [weak, field](const auto&, ui::Window&, ui::App& app) {
        (void)weak.update(app, [&](Target& t, ui::Context<Target>&) { t.*field += 1; });
      };
    };
    // A click whose count is 2 adds to double_clicks alone and any other count to clicks, so no
    // click is counted twice.
    return std::move(ui::div()
                         .id("target")
                         .size_full()
                         .on_click([weak = cx.weak_entity()](const ui::ClickEvent& e, ui::Window&,
                                                             ui::App& app) {
                           (void)weak.update(app, [&](Target& t, ui::Context<Target>&) {
                             (e.click_count == 2 ? t.double_clicks : t.clicks) += 1;
                           });
                         })
                         .on_mouse_down(ui::MouseButton::Right, count(&Target::right_presses))
                         .on_mouse_up(ui::MouseButton::Right, count(&Target::right_releases)));
  }
};

// A line the runner wrote and the simulated time since start_ at which it came. Equality covers
// both, so comparing whole vectors also checks the timing.
struct Line {
  ui::Duration at;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

class RunnerTest : public testing::Test {
 protected:
  // Starts the script on the fixture's window and returns before it has played: the test then
  // moves the clock itself. A script that does not parse fails the test and returns from this
  // helper only, so the caller's body still runs.
  void run(std::string_view script, RunOptions options = {}) {
    auto steps = parse_script(script);
    ASSERT_TRUE(steps) << steps.error();
    // Replaces any write_line the caller has set; the other options pass through as given.
    options.write_line = [this](std::string_view line) {
      lines_.push_back({t_.cx().now() - start_, std::string(line)});
    };
    // Taken before the task is spawned, since the time of every recorded line is measured from it.
    start_ = t_.cx().now();
    t_.cx()
        .spawn([steps = std::move(*steps), handle = window_.handle().any(),
                options = std::move(options)](ui::AsyncApp cx) mutable {
          return run_keys(std::move(steps), handle, cx, std::move(options));
        })
        .detach();
    // Lets the task run up to its first wait while the clock still stands at start_, so that later
    // advances count from there.
    t_.run_until_parked();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
      out.push_back(l.text);
    return out;
  }

  // Has to be declared before window_, whose initializer opens the window through it.
  ui::test::TestApp t_;
  ui::test::TestWindow<Target> window_ =
      t_.open_window<Target>({400, 300}, [](ui::Window&, ui::App& app) {
        return app.new_entity<Target>([](ui::Context<Target>&) { return Target{}; });
      });
  ui::Instant start_{};
  std::vector<Line> lines_;
};

// The lead is 800 ms and a plain step is followed by 300 ms: ctrl-k at 800, the wait at 1100. The
// wait's own 500 ms take the place of that pause, which gives 1600 for the shot, then 1900 for the
// state. Nothing follows the last step, so KEYS DONE shares its time.
TEST_F(RunnerTest, WritesItsLinesAfterTheLeadAndEachPause) {
  run("ctrl-k wait@500 shot@palette state@after");
  t_.advance_clock(5s);
  const std::vector<Line> expected = {
      {800ms, "KEY ctrl-k"},
      {1100ms, "KEY wait@500"},
      {1600ms, "KEY shot@palette"},
      {1600ms, "SHOT palette"},
      {1900ms, "KEY state@after"},
      {1900ms, "STATE after maximized=false bounds=" + ui::to_string(window_.window().bounds())},
      {1900ms, "KEYS DONE"},
  };
  EXPECT_EQ(lines_, expected);
}

TEST_F(RunnerTest, NothingHappensBeforeTheLead) {
  run("state@x");
  // One millisecond short of the 800 ms lead. The next one brings all three lines at once: KEY,
  // STATE and KEYS DONE.
  t_.advance_clock(799ms);
  EXPECT_TRUE(lines_.empty());
  t_.advance_clock(1ms);
  EXPECT_EQ(texts().size(), 3u);
}

TEST_F(RunnerTest, DeliversPointerAndKeyInputToTheWindow) {
  std::vector<std::string> keys;
  ui::Subscription observer =
      t_.cx().observe_keystrokes([&](const ui::KeystrokeEvent& e, ui::Window&, ui::App&) {
        keys.push_back(e.keystroke.to_string());
      });
  // The dbl step is a press with a click count of 2 and still needs its own up to become a click.
  // With 300 ms between steps the sixth falls at 800 + 5 * 300 = 2300 ms, inside the 3 s below.
  run("down@10,20 up@10,20 dbl@10,20 up@10,20 g shift-a");
  t_.advance_clock(3s);
  auto counts = window_.update([](Target& t, ui::Window&, ui::Context<Target>&) {
    return std::pair(t.clicks, t.double_clicks);
  });
  EXPECT_EQ(counts, std::pair(1, 1));
  // Pointer steps do not show up as keystrokes; only the two key steps do.
  EXPECT_EQ(keys, (std::vector<std::string>{"g", "shift-a"}));
  EXPECT_EQ(texts().back(), "KEYS DONE");
}

TEST_F(RunnerTest, RightButtonStepsPressAndReleaseTheRightButtonOnly) {
  run("rdown@10,20 rup@10,20");
  t_.advance_clock(2s);
  auto counts = window_.update([](Target& t, ui::Window&, ui::Context<Target>&) {
    // Both left-button counters are summed, so a single zero rules out a click of either kind.
    return std::tuple(t.right_presses, t.right_releases, t.clicks + t.double_clicks);
  });
  EXPECT_EQ(counts, std::tuple(1, 1, 0)); // no left click
  EXPECT_EQ(texts(), (std::vector<std::string>{"KEY rdown@10,20", "KEY rup@10,20", "KEYS DONE"}));
}

TEST_F(RunnerTest, AWindowThatIsGoneSkipsTheActionsButNotTheLines) {
  run("state@before wait@10 state@after g");
  // Exactly the lead: state@before has run with the window open, and the next step is still 300 ms
  // away.
  t_.advance_clock(800ms);
  window_.window().remove();
  t_.run_until_parked();
  t_.advance_clock(2s);
  // The steps after the removal keep their KEY lines, but state@after has no STATE line. The
  // bounds are written out because the window can no longer be asked for them.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "KEY state@before",
                         "STATE before maximized=false bounds=0,0 400x300",
                         "KEY wait@10",
                         "KEY state@after",
                         "KEY g",
                         "KEYS DONE",
                     }));
}

TEST_F(RunnerTest, AStateLineEndsWithTheProgramsOwnReport) {
  RunOptions options;
  // The text is appended to the STATE line as it is, so it brings its own leading space.
  options.describe = [](ui::Window&, ui::App&) {
    return std::string(" player=paused position=1.50");
  };
  run("state@s", std::move(options));
  t_.advance_clock(1s);
  EXPECT_EQ(texts().at(1),
            "STATE s maximized=false bounds=" + ui::to_string(window_.window().bounds()) +
                " player=paused position=1.50");
}

// An until step looks at the state every poll and goes on once the field reads the value;
// a field that never does is named when the limit passes, and the script goes on.
TEST_F(RunnerTest, AnUntilWaitsForTheFieldAndNamesOneThatNeverHeld) {
  // Shared with the describe callback, so the test can change the reported state after the options
  // have moved into the task.
  auto player = std::make_shared<std::string>("loading");
  RunOptions options;
  options.describe = [player](ui::Window&, ui::App&) {
    return " player=" + *player + " layers=0 title=a player=playing";
  };
  options.hold_poll = 100ms;
  options.until_limit = 10s;
  run("until@player=playing state@a until@player=failed state@b", std::move(options));
  // The step began at 800 ms, so it has waited 7.2 s, still below its 10 s limit.
  t_.advance_clock(8s);
  // The title's "player=playing" is no field.
  EXPECT_EQ(texts(), (std::vector<std::string>{"KEY until@player=playing"}));
  *player = "playing";
  t_.advance_clock(1s);
  ASSERT_EQ(texts().size(), 4u);
  EXPECT_EQ(texts().at(1), "KEY state@a");
  EXPECT_EQ(texts().at(3), "KEY until@player=failed");
  // The limit counts from the start of this step, not from the start of the script.
  const ui::Duration failed_from = lines_.at(3).at;
  // The clock now stands at 18 s. The second until began after 8 s, when the player changed, so
  // its 10 s are not yet over.
  t_.advance_clock(9s);
  EXPECT_EQ(texts().size(), 4u);
  t_.advance_clock(2s);
  ASSERT_EQ(texts().size(), 8u);
  EXPECT_EQ(texts().at(4), "UNTIL player=failed never held (player=playing)");
  // Not an exact time, as the state is only looked at once per poll.
  EXPECT_GE(lines_.at(4).at - failed_from, 10s);
  EXPECT_EQ(texts().at(5), "KEY state@b");
  EXPECT_EQ(texts().back(), "KEYS DONE");
}

TEST_F(RunnerTest, AnUntilOnAFieldThatIsNotThereNamesItAsNone) {
  RunOptions options;
  options.until_limit = 2s;
  run("until@cards=3", std::move(options));
  // The lead and the limit end at 800 + 2000 = 2800 ms, and KEYS DONE follows without a further
  // pause.
  t_.advance_clock(3s);
  EXPECT_EQ(texts(),
            (std::vector<std::string>{"KEY until@cards=3", "UNTIL cards=3 never held (cards=none)",
                                      "KEYS DONE"}));
}

TEST_F(RunnerTest, AnUntilOnTheWindowsOwnFieldsThatHoldGoesOnAtOnce) {
  run("until@maximized=false state@x");
  t_.advance_clock(1s);
  ASSERT_EQ(texts().size(), 4u) << testing::PrintToString(texts());
  EXPECT_EQ(texts().at(1), "KEY state@x");
  // The usual 300 ms pause would put this line at 1100 ms, so an until that already holds is
  // followed at once.
  EXPECT_LT(lines_.at(1).at, 1s);
}

// What the state says appeared is drawn before the next step: a click right after the
// until lands on a button that only the new frame holds, though nothing notified.
TEST_F(RunnerTest, AnUntilLetsTheNextStepActOnAFrameThatShowsTheState) {
  auto shown = std::make_shared<bool>(false);
  auto pressed = std::make_shared<int>(0);
  struct Gate {
    std::shared_ptr<bool> shown;
    std::shared_ptr<int> pressed;
    ui::Div render(ui::Window&, ui::Context<Gate>&) {
      ui::Div root = std::move(ui::div().size_full());
      // Read only while rendering: the button exists in frames drawn after the flag turned true
      // and in no earlier one.
      if (*shown)
        root.child(ui::div()
                       .id("gate-button")
                       .size_full()
                       .on_click([pressed = pressed](const ui::ClickEvent&, ui::Window&, ui::App&) {
                         ++*pressed;
                       }));
      return root;
    }
  };
  // The script has to act on this window, while run() is tied to window_, so the setup of run() is
  // repeated below with the gate's handle.
  ui::test::TestWindow<Gate> gate =
      t_.open_window<Gate>({200, 100}, [&](ui::Window&, ui::App& app) {
        return app.new_entity<Gate>([&](ui::Context<Gate>&) { return Gate{shown, pressed}; });
      });
  t_.run_until_parked();
  auto steps = parse_script("until@gate=open down@50,50 up@50,50");
  ASSERT_TRUE(steps);
  RunOptions options;
  options.write_line = [this](std::string_view line) {
    lines_.push_back({t_.cx().now() - start_, std::string(line)});
  };
  options.describe = [shown](ui::Window&, ui::App&) {
    return std::string(*shown ? " gate=open" : " gate=shut");
  };
  start_ = t_.cx().now();
  t_.cx()
      .spawn([steps = std::move(*steps), handle = gate.handle().any(),
              options = std::move(options)](ui::AsyncApp cx) mutable {
        return run_keys(std::move(steps), handle, cx, std::move(options));
      })
      .detach();
  t_.advance_clock(2s);
  EXPECT_EQ(texts(), (std::vector<std::string>{"KEY until@gate=open"}));
  *shown = true; // no notify: only a new frame draws the button
  t_.advance_clock(1s);
  EXPECT_EQ(texts().back(), "KEYS DONE");
  EXPECT_EQ(*pressed, 1);
}

// A hold step waits for its file however long it takes, then the script goes on; without
// a folder it does not wait.
TEST_F(RunnerTest, AHoldWaitsForItsFile) {
  // The process id keeps test processes that run side by side apart; the removal below clears what
  // an earlier process with the same id may have left.
  const std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) / ("hold-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  RunOptions options;
  options.hold_dir = dir;
  run("hold@go state@after", std::move(options));
  // Simulated time, far longer than any pause here, to show that the hold does not give up.
  t_.advance_clock(60s);
  EXPECT_EQ(texts(), (std::vector<std::string>{"KEY hold@go"}));
  // The temporary stream is closed at the end of the statement, so the file is there before the
  // clock moves.
  std::ofstream(dir / "go").put('\n');
  t_.advance_clock(1s);
  ASSERT_EQ(texts().size(), 4u);
  EXPECT_EQ(texts().at(1), "KEY state@after");
  EXPECT_EQ(texts().back(), "KEYS DONE");
  std::filesystem::remove_all(dir);
}

TEST_F(RunnerTest, AHoldWithoutAFolderDoesNotWait) {
  RunOptions options;
  options.hold_dir = std::nullopt;
  // The variable is cleared as well, so that a folder named in the environment of the test run
  // cannot bring the wait back.
  const base::testing::ScopedEnv no_hold_dir("TEMBRO_HOLD_DIR", nullptr);
  run("hold@go state@after", std::move(options));
  t_.advance_clock(1s);
  EXPECT_EQ(texts().back(), "KEYS DONE");
}

} // namespace
} // namespace tembro::dev
