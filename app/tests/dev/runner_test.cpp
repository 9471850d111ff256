// The input script's runner in simulated time: its lines, its pauses, the input it
// delivers, and a window that goes away during the run.
#include <tembro/dev/keys.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <ui/elements/div.hpp>
#include <ui/test/test_app.hpp>

namespace tembro::dev {
namespace {

using namespace std::chrono_literals;

struct Target {
  int clicks = 0;
  int double_clicks = 0;
  int right_presses = 0;
  int right_releases = 0;
  ui::Div render(ui::Window&, ui::Context<Target>& cx) {
    auto count = [weak = cx.weak_entity()](int Target::*field) {
      return [weak, field](const auto&, ui::Window&, ui::App& app) {
        (void)weak.update(app, [&](Target& t, ui::Context<Target>&) { t.*field += 1; });
      };
    };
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

struct Line {
  ui::Duration at;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

class RunnerTest : public testing::Test {
 protected:
  void run(std::string_view script, RunOptions options = {}) {
    auto steps = parse_script(script);
    ASSERT_TRUE(steps) << steps.error();
    options.write_line = [this](std::string_view line) {
      lines_.push_back({t_.cx().now() - start_, std::string(line)});
    };
    start_ = t_.cx().now();
    t_.cx()
        .spawn([steps = std::move(*steps), handle = window_.handle().any(),
                options = std::move(options)](ui::AsyncApp cx) mutable {
          return run_keys(std::move(steps), handle, cx, std::move(options));
        })
        .detach();
    t_.run_until_parked();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Line& l : lines_)
      out.push_back(l.text);
    return out;
  }

  ui::test::TestApp t_;
  ui::test::TestWindow<Target> window_ =
      t_.open_window<Target>({400, 300}, [](ui::Window&, ui::App& app) {
        return app.new_entity<Target>([](ui::Context<Target>&) { return Target{}; });
      });
  ui::Instant start_{};
  std::vector<Line> lines_;
};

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
  run("down@10,20 up@10,20 dbl@10,20 up@10,20 g shift-a");
  t_.advance_clock(3s);
  auto counts = window_.update([](Target& t, ui::Window&, ui::Context<Target>&) {
    return std::pair(t.clicks, t.double_clicks);
  });
  EXPECT_EQ(counts, std::pair(1, 1));
  EXPECT_EQ(keys, (std::vector<std::string>{"g", "shift-a"}));
  EXPECT_EQ(texts().back(), "KEYS DONE");
}

TEST_F(RunnerTest, RightButtonStepsPressAndReleaseTheRightButtonOnly) {
  run("rdown@10,20 rup@10,20");
  t_.advance_clock(2s);
  auto counts = window_.update([](Target& t, ui::Window&, ui::Context<Target>&) {
    return std::tuple(t.right_presses, t.right_releases, t.clicks + t.double_clicks);
  });
  EXPECT_EQ(counts, std::tuple(1, 1, 0)); // no left click
  EXPECT_EQ(texts(), (std::vector<std::string>{"KEY rdown@10,20", "KEY rup@10,20", "KEYS DONE"}));
}

TEST_F(RunnerTest, AWindowThatIsGoneSkipsTheActionsButNotTheLines) {
  run("state@before wait@10 state@after g");
  t_.advance_clock(800ms);
  window_.window().remove();
  t_.run_until_parked();
  t_.advance_clock(2s);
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
  options.describe = [](ui::App&) { return std::string(" player=paused position=1.50"); };
  run("state@s", std::move(options));
  t_.advance_clock(1s);
  EXPECT_EQ(texts().at(1),
            "STATE s maximized=false bounds=" + ui::to_string(window_.window().bounds()) +
                " player=paused position=1.50");
}

// A hold step waits for its file however long it takes, then the script goes on; without
// a folder it does not wait.
TEST_F(RunnerTest, AHoldWaitsForItsFile) {
  const std::filesystem::path dir =
      std::filesystem::path(testing::TempDir()) / ("hold-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  RunOptions options;
  options.hold_dir = dir;
  run("hold@go state@after", std::move(options));
  t_.advance_clock(60s);
  EXPECT_EQ(texts(), (std::vector<std::string>{"KEY hold@go"}));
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
  ::unsetenv("TEMBRO_HOLD_DIR");
  run("hold@go state@after", std::move(options));
  t_.advance_clock(1s);
  EXPECT_EQ(texts().back(), "KEYS DONE");
}

} // namespace
} // namespace tembro::dev
