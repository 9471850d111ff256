// The default-player panel with stand-in system operations: what it shows while and
// after it asks, which answers it keeps, and how it opens the desktop's page.
#include <tembro/views/settings/default_player.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace tembro::views::settings::default_player {
namespace {

using ::testing::Not;
using ui::test::HasText;

// Operations that answer only when the test lets them, on the pool's threads.
struct Gate {
  std::mutex mutex;
  std::vector<std::promise<DefaultPlayerAnswer>> checks;
  // Both lists grow in the order the pool starts the operations, so an index names the nth start,
  // not the nth request. The mutex guards the lists, which pool threads extend while the test
  // thread fills in results.
  std::vector<std::promise<tl::expected<void, std::string>>> opens;
  // Raised only after the matching promise is in its list, so a count of n means that entries 0 to
  // n-1 exist and can be answered.
  std::atomic<int> checks_started{0};
  std::atomic<int> opens_started{0};
};

// Each closure holds a share of the gate, so the gate lives as long as any operation that may
// still use it. A call adds one promise and then blocks its thread until the test gives that
// promise a value.
DefaultPlayerOps gated(std::shared_ptr<Gate> gate) {
  return DefaultPlayerOps{
      .check =
          [gate] {
            std::future<DefaultPlayerAnswer> answer;
            {
              // The lock covers only the list. Holding it during the blocking get() would
              // deadlock, because the test needs the same mutex to set the value.
              std::lock_guard lock(gate->mutex);
              // A later emplace_back may move the promises to new storage. The future is tied to
              // the shared state, not to the promise's address, so it stays valid.
              answer = gate->checks.emplace_back().get_future();
            }
            ++gate->checks_started;
            return answer.get();
          },
      .open =
          [gate] {
            std::future<tl::expected<void, std::string>> result;
            {
              std::lock_guard lock(gate->mutex);
              result = gate->opens.emplace_back().get_future();
            }
            ++gate->opens_started;
            return result.get();
          },
  };
}

struct Host {
  ui::Entity<DefaultPlayerPanel> panel;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().p(ui::px(20)).child(panel));
  }
};

// The gated operations block in get(), so they must run on real pool threads while the test thread
// goes on to answer them.
ui::test::TestOptions real_pool() {
  ui::test::TestOptions options;
  options.real_background = true;
  return options;
}

// The tests drive the panel through the window and the gate through its promises. Members are
// built in declaration order, so the gate exists before the window's callback passes it to the
// panel.
class DefaultPlayerTest : public ::testing::Test {
 protected:
  DefaultPlayerTest()
      : app(real_pool()),
        w((tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English),
           kelvane::init(app.cx()), app.set_asset_source(kelvane::icon::asset_source()),
           app.open_window<Host>({1400, 400}, [this](ui::Window& window, ui::App& cx) {
             auto panel = DefaultPlayerPanel::create(gated(gate), window, cx);
             return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{panel}; });
           }))) {}
  // This body runs before any member is destroyed, so blocked pool threads are released before the
  // app goes away.
  ~DefaultPlayerTest() override {
    // Lets every operation still waiting end, so the pool can stop.
    std::lock_guard lock(gate->mutex);
    for (auto& p : gate->checks) {
      try {
        // A promise the test has already answered throws future_error on a second value. That is
        // expected here and leaves the first value in place.
        p.set_value({});
      } catch (const std::future_error&) {
      }
    }
    for (auto& p : gate->opens) {
      try {
        p.set_value({});
      } catch (const std::future_error&) {
      }
    }
  }

  template <class F> void act(F f) {
    w.update([&](Host& h, ui::Window&, ui::Context<Host>& cx) {
      h.panel.update(cx.app(),
                     [&](DefaultPlayerPanel& p, DefaultPlayerPanel::Cx& pcx) { f(p, pcx); });
    });
  }
  const DefaultPlayerPanel& panel() {
    ui::Entity<DefaultPlayerPanel> entity =
        w.update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.panel; });
    return entity.read(app.cx());
  }
  // A gated operation starting wakes nobody: look again every few milliseconds.
  void wait_started(const std::atomic<int>& counter, int count) {
    // The 20 seconds only bound a failing run. Each turn runs the app for at most 5 ms, so
    // foreground work continues between looks at the counter.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter.load() < count && std::chrono::steady_clock::now() < deadline) {
      app.run_until([&] { return counter.load() >= count; }, std::chrono::milliseconds(5));
    }
    ASSERT_GE(counter.load(), count);
  }
  void answer_check(std::size_t index, DefaultPlayerAnswer answer) {
    {
      std::lock_guard lock(gate->mutex);
      // The index counts started checks, so call wait_started first: at() throws for a check that
      // has not begun. Each check can be answered once.
      gate->checks.at(index).set_value(answer);
    }
    // The condition never holds, so this simply runs the app for 50 ms to let the answer travel
    // from the pool to the panel. Tests that depend on the arrival also call settle.
    app.run_until([] { return false; }, std::chrono::milliseconds(50));
  }
  template <class Done> void settle(Done done) {
    ASSERT_TRUE(app.run_until([&] { return done(); }, std::chrono::seconds(20)));
    // Draws after the condition holds, so text looked up in the scene matches the new state.
    w.draw();
  }
  // A click on the button starts an attempt only when it is enabled; the attempt is
  // let through at once.
  bool button_enabled() {
    // Both counts are taken before the click, so the waits below are for one more start than
    // before, whatever earlier cases left behind.
    const int opens = gate->opens_started.load();
    const int checks = gate->checks_started.load();
    w.simulate_click(w.bounds_of("settings-default-player").center());
    if (!panel().opening()) return false;
    wait_started(gate->opens_started, opens + 1);
    {
      std::lock_guard lock(gate->mutex);
      // Only one open runs at a time, so the last promise belongs to this click.
      gate->opens.back().set_value({});
    }
    settle([&] { return !panel().opening(); });
    // The check that follows every attempt: answered with a mark, and waited for, so it
    // cannot land on the next case.
    wait_started(gate->checks_started, checks + 1);
    // No case in the table uses this pair, so seeing it in the panel proves that this very check
    // has landed.
    const DefaultPlayerAnswer mark{DefaultPlayerStatus::IsDefault, false};
    {
      std::lock_guard lock(gate->mutex);
      // The old count is the index of the new check: with 2 started before the click, the new one
      // is entry 2.
      gate->checks.at(static_cast<std::size_t>(checks)).set_value(mark);
    }
    settle([&] { return panel().answer() == mark; });
    return true;
  }

  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  ui::test::TestApp app;
  ui::test::TestWindow<Host> w;
};

TEST_F(DefaultPlayerTest, ItSaysItIsAskingUntilTheFirstAnswerAndKeepsAnAnswerWhileAskingAgain) {
  EXPECT_EQ(panel().request(), 0u); // nothing asks at creation
  act([](DefaultPlayerPanel& p, DefaultPlayerPanel::Cx& cx) { p.refresh(cx); });
  wait_started(gate->checks_started, 1);
  w.draw();
  EXPECT_THAT(w.scene(), HasText("Asking the system..."));
  answer_check(0, {DefaultPlayerStatus::NotDefault, true});
  settle([&] { return panel().answer().has_value(); });
  EXPECT_THAT(w.scene(), HasText("Tembrox is not the default player for MP3 files."));

  act([](DefaultPlayerPanel& p, DefaultPlayerPanel::Cx& cx) { p.refresh(cx); });
  wait_started(gate->checks_started, 2);
  w.draw();
  // The waiting text stands in only for a missing answer. During this second check the panel goes
  // on showing NotDefault.
  EXPECT_THAT(w.scene(), Not(HasText("Asking the system...")));
  answer_check(1, {DefaultPlayerStatus::IsDefault, true});
  settle([&] { return panel().answer()->status == DefaultPlayerStatus::IsDefault; });
  EXPECT_THAT(w.scene(), HasText("Tembrox is the default player for MP3 files."));
}

TEST_F(DefaultPlayerTest, OnlyTheLatestCheckIsShownWhateverOrderTheAnswersCome) {
  // Two requests without an answer between them get the numbers 1 and 2, and both checks wait at
  // the gate.
  act([](DefaultPlayerPanel& p, DefaultPlayerPanel::Cx& cx) {
    p.refresh(cx);
    p.refresh(cx);
  });
  wait_started(gate->checks_started, 2);
  // The checks may have started in either order on the pool; answer both, the later
  // request's answer marked as the one to keep.
  act([](DefaultPlayerPanel& p, DefaultPlayerPanel::Cx& cx) {
    p.apply_status(2, {DefaultPlayerStatus::IsDefault, true}, cx);
    // Request 1 is no longer the latest, so its NotInstalled must be dropped although it arrives
    // last.
    p.apply_status(1, {DefaultPlayerStatus::NotInstalled, true}, cx);
  });
  EXPECT_EQ(panel().answer(), (DefaultPlayerAnswer{DefaultPlayerStatus::IsDefault, true}));
  // Which entry belongs to request 2 is unknown, so both get Unknown. Whichever carries the latest
  // number, the panel ends on Unknown.
  answer_check(0, {DefaultPlayerStatus::Unknown, true});
  answer_check(1, {DefaultPlayerStatus::Unknown, true});
  settle([&] { return panel().answer()->status == DefaultPlayerStatus::Unknown; });
  EXPECT_EQ(panel().request(), 2u);
}

TEST_F(DefaultPlayerTest, TheButtonFollowsTheAnswer) {
  struct Case {
    DefaultPlayerAnswer answer;
    bool enabled;
    const char* hint;
  };
  const char* settings_hint =
      "The system keeps the choice of default apps in its own settings. On the page that opens, "
      "choose Tembrox as the music player, or pick it for each file type.";
  const char* no_page_hint =
      "This desktop has no default-apps settings page that Tembrox knows how to open, so the "
      "default player cannot be changed from here. Use the desktop's own settings or xdg-mime.";
  // The second value of the answer picks the hint: false gives no_page_hint and disables the
  // button even for NotDefault. NotInstalled also disables it but keeps the settings hint.
  const std::vector<Case> cases{{{DefaultPlayerStatus::NotDefault, true}, true, settings_hint},
                                {{DefaultPlayerStatus::Unknown, true}, true, settings_hint},
                                {{DefaultPlayerStatus::NotInstalled, true}, false, settings_hint},
                                {{DefaultPlayerStatus::NotDefault, false}, false, no_page_hint}};
  // Before any answer the button can be used.
  EXPECT_TRUE(button_enabled());
  std::uint64_t request = 0;
  for (const Case& c : cases) {
    act([&](DefaultPlayerPanel& p, DefaultPlayerPanel::Cx& cx) {
      // An answer is kept only under the latest request number, so it is read again for each case,
      // after the checks that button_enabled lets through.
      request = p.request();
      p.apply_status(request, c.answer, cx);
    });
    w.draw();
    EXPECT_THAT(w.scene(), HasText(c.hint));
    EXPECT_EQ(button_enabled(), c.enabled) << static_cast<int>(c.answer.status);
  }
}

TEST_F(DefaultPlayerTest, OpeningRunsOnceAtATimeReportsItsOutcomeAndChecksAgain) {
  tembro_core::testing::LogCapture log;
  w.simulate_click(w.bounds_of("settings-default-player").center());
  w.simulate_click(w.bounds_of("settings-default-player").center());
  wait_started(gate->opens_started, 1);
  // Calls the method directly, past the button, so a running attempt must also be guarded inside
  // open_settings itself.
  act([](DefaultPlayerPanel& p, DefaultPlayerPanel::Cx& cx) { p.open_settings(cx); });
  EXPECT_TRUE(panel().opening());
  {
    std::lock_guard lock(gate->mutex);
    gate->opens.at(0).set_value(tl::unexpected(std::string("no tool for this desktop")));
  }
  settle([&] { return !panel().opening(); });
  EXPECT_EQ(gate->opens_started.load(), 1);
  EXPECT_EQ(panel().outcome(), OpenOutcome::Failed);
  EXPECT_THAT(w.scene(), HasText("Could not open the settings page. See the log for the reason."));
  std::vector<std::string> warnings;
  for (const auto& record : log.records()) {
    // Filtering by target keeps log records of other parts of the app out of the exact comparison
    // below.
    if (record.target == "tembro::views::settings::default_player")
      warnings.push_back(record.message);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"default player: no tool for this desktop"});
  wait_started(gate->checks_started, 1); // the check after the attempt

  w.simulate_click(w.bounds_of("settings-default-player").center());
  wait_started(gate->opens_started, 2);
  // A new attempt clears the Failed outcome of the previous one as soon as it starts.
  EXPECT_FALSE(panel().outcome().has_value());
  {
    std::lock_guard lock(gate->mutex);
    gate->opens.at(1).set_value({});
  }
  settle([&] { return panel().outcome().has_value(); });
  EXPECT_THAT(w.scene(), HasText("System settings are open. Choose Tembrox, then come back here."));
  // Neither follow-up check is answered in this test, so both stay blocked on the pool until the
  // fixture's destructor releases them.
  wait_started(gate->checks_started, 2);
}

TEST_F(DefaultPlayerTest, ComingBackToTheWindowChecksAgain) {
  w.simulate_activation(false);
  // Gives a check wrongly started by losing focus 20 ms to show up before the request number is
  // compared with 0.
  app.run_until([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(panel().request(), 0u);
  w.simulate_activation(true);
  wait_started(gate->checks_started, 1);
  EXPECT_EQ(panel().request(), 1u);
}

} // namespace
} // namespace tembro::views::settings::default_player
