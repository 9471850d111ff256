// The taskbar thread over a recording backend: which buttons it asks for after each
// command, and the window integration that starts it and the media session beside a real
// player.
#include <tembro/platform/taskbar.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <span>

#include <gtest/gtest.h>

#include <base/thread.hpp>
#include <tembro/platform/window_integration.hpp>
#include <tembro/player/player.hpp>
#include <tembro_core/i18n/language.hpp>
#include <ui/elements/div.hpp>
#include <ui/test/log_capture.hpp>

#include "glib_under_tsan.hpp"
#include "player_fixture.hpp"

namespace tembro::platform::taskbar {
namespace {

namespace i18n = tembro_core::i18n;
using Kind = TaskbarCall::Kind;
using tembro_core::keymap::Command;

class LanguageScope {
 public:
  explicit LanguageScope(i18n::Language language) { i18n::current_language.store(language); }
  ~LanguageScope() { i18n::current_language.store(old_); }

 private:
  i18n::Language old_ = i18n::current_language.load();
};

TEST(IconSize, GrowsWithTheScaleAndNeverShrinksBelowSixteen) {
  const std::pair<float, std::uint32_t> rows[] = {{0.75f, 16}, {1.0f, 16}, {1.25f, 20},
                                                  {1.5f, 24},  {2.0f, 32}, {1.01f, 17}};
  for (auto [scale, size] : rows)
    EXPECT_EQ(icon_size(scale), size) << scale;
}

TEST(BuildButtons, FollowTheStateInTheCurrentLanguage) {
  LanguageScope english(i18n::Language::English);
  EXPECT_EQ(build_buttons(false, false, 16),
            (std::vector<ToolbarButton>{{1, Glyph::Previous, 16, "Previous", false},
                                      {2, Glyph::Play, 16, "Play", true},
                                      {3, Glyph::Next, 16, "Next", false}}));
  EXPECT_EQ(build_buttons(true, true, 24)[1], (ToolbarButton{2, Glyph::Pause, 24, "Pause", true}));
  EXPECT_TRUE(build_buttons(true, true, 24)[0].enabled);
  LanguageScope vietnamese(i18n::Language::Vietnamese);
  EXPECT_EQ(build_buttons(true, false, 16)[0].tooltip, "Bài trước");
  EXPECT_EQ(build_buttons(true, true, 16)[1].tooltip, "Tạm dừng");
}

// One taskbar thread, fed by the test.
class TaskbarThread : public ::testing::Test {
 protected:
  void start(bool has_list = true, bool fail_add = false, float scale = 1) {
    auto [commands, receiver] = base::channel<TaskbarCommand>();
    auto [ready_sender, ready_receiver] = base::channel<ThreadReady>();
    commands_ = std::move(commands);
    thread_ = std::thread([r = std::move(receiver), s = std::move(ready_sender), has_list, fail_add,
                           scale, log = log_]() mutable {
      run_thread(std::move(s), std::move(r),
                 std::make_unique<RecordingTaskbar>(log, has_list, fail_add), scale);
    });
    auto ready = ready_receiver.recv();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->has_list, has_list);
  }
  // Closes the channel and waits for the thread to end: every call is then in the log.
  std::vector<TaskbarCall> finish() {
    commands_.reset();
    thread_.join();
    return log_->calls();
  }
  void TearDown() override {
    if (thread_.joinable()) finish();
  }
  static std::vector<Kind> kinds(const std::vector<TaskbarCall>& calls) {
    std::vector<Kind> out;
    for (const TaskbarCall& c : calls)
      out.push_back(c.kind);
    return out;
  }

  LanguageScope english_{i18n::Language::English};
  std::shared_ptr<TaskbarLog> log_ = std::make_shared<TaskbarLog>();
  base::Sender<TaskbarCommand> commands_;
  std::thread thread_;
};

TEST_F(TaskbarThread, AddsTheButtonsOnceAndUpdatesThemAfterEachCommand) {
  start(true, false, 1.5f);
  commands_.send({TaskbarCommand::SetState{false, false}});
  commands_.send({TaskbarCommand::SetState{true, true}});
  commands_.send({TaskbarCommand::EntryCreated{}}); // a new taskbar entry: add again
  commands_.send({TaskbarCommand::ScaleChanged{2}});
  const std::vector<TaskbarCall> calls = finish();
  EXPECT_EQ(kinds(calls),
            (std::vector<Kind>{Kind::CreateList, Kind::CreateIcons, Kind::Add, Kind::Update,
                               Kind::Add, Kind::CreateIcons, Kind::Update, Kind::Release}));
  EXPECT_EQ(calls[1].icon_size, 24u);
  EXPECT_EQ(calls[2].buttons, build_buttons(false, false, 24));
  EXPECT_EQ(calls[3].buttons, build_buttons(true, true, 24));
  EXPECT_EQ(calls[4].buttons, build_buttons(true, true, 24));
  EXPECT_EQ(calls[5].icon_size, 32u);
  EXPECT_EQ(calls[6].buttons, build_buttons(true, true, 32));
}

TEST_F(TaskbarThread, AFailedAddIsFollowedByAnUpdateAndTriedAgainNextTime) {
  ui::test::LogCapture log;
  start(true, /*fail_add=*/true);
  commands_.send({TaskbarCommand::SetState{true, false}});
  commands_.send({TaskbarCommand::SetState{true, true}});
  EXPECT_EQ(kinds(finish()), (std::vector<Kind>{Kind::CreateList, Kind::CreateIcons, Kind::Add,
                                                Kind::Update, Kind::Update, Kind::Release}));
}

TEST_F(TaskbarThread, WithoutAToolbarCommandsChangeStateButNothingIsSent) {
  ui::test::LogCapture log;
  start(/*has_list=*/false);
  commands_.send({TaskbarCommand::SetState{true, true}});
  commands_.send({TaskbarCommand::ScaleChanged{1.5f}});
  const std::vector<TaskbarCall> calls = finish();
  EXPECT_EQ(kinds(calls), (std::vector<Kind>{Kind::CreateList, Kind::CreateIcons, Kind::CreateIcons,
                                             Kind::Release}));
  EXPECT_EQ(log.messages(ui::test::LogLevel::Warn),
            std::vector<std::string>{
                "cannot create the taskbar list: this desktop has no thumbnail toolbar"});
}

// The owner stops the thread and waits for it, though a handle still keeps the channel
// open: once the owner is gone, the backend has been released.
TEST(ThreadOwner, StopsTheThreadAndWaitsForIt) {
  auto log = std::make_shared<TaskbarLog>();
  auto [commands, receiver] = base::channel<TaskbarCommand>();
  auto [ready_sender, ready_receiver] = base::channel<ThreadReady>();
  auto thread = base::spawn_thread(
      {"taskbar-test", "taskbar-test"},
      [r = std::move(receiver), s = std::move(ready_sender), log]() mutable {
        run_thread(std::move(s), std::move(r), std::make_unique<RecordingTaskbar>(log), 1);
      });
  ASSERT_TRUE(thread);
  const TaskbarHandle handle(commands);
  {
    ThreadOwner owner(commands, std::move(*thread));
    handle.send({TaskbarCommand::SetState{true, false}});
  }
  const std::vector<TaskbarCall> calls = log->calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().kind, Kind::Release);
  handle.send({TaskbarCommand::SetState{true, true}}); // nobody listens: dropped
}

struct Blank {
  ui::Div render(ui::Window&, ui::Context<Blank>&) { return ui::div(); }
};

class Integration : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    // Long enough never to end while the taskbar thread catches up: each turn of
    // play_until feeds the device, and a loaded machine may need hundreds of turns.
    a_ = add_song(player::test::shared_tone("a", 60.0));
    b_ = add_song(player::test::shared_tone("b", 60.0));
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
    window_.emplace(test_app().open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
      return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
    }));
    IntegrationOptions options;
    options.taskbar_backend = [log = log_] { return std::make_unique<RecordingTaskbar>(log); };
    options.media.bus_address = "unix:path=/nonexistent/bus"; // no media session here
    options.run_command = [this](Command command, ui::App& app) {
      commands_.push_back(command);
      media_session::player_commands()(command, app);
    };
    install_window_integration(window_->handle().any(), app(), std::move(options));
    test_app().run_until_parked();
  }

  bool buttons_shown(bool has_song, bool playing) {
    // The thread gets the state after the player notifies, and playing means audible, so
    // the loop turns with the sound device fed and the clock moving (the player's ticker
    // tells of sound that starts after its last notice) until the buttons show it.
    const std::vector<ToolbarButton> want = build_buttons(has_song, playing, 16);
    return play_in_time_until([&] { return log_->last_buttons() == want; });
  }

  LanguageScope english_{i18n::Language::English};
  player::test::LibrarySong a_, b_;
  std::optional<ui::test::TestWindow<Blank>> window_;
  std::shared_ptr<TaskbarLog> log_ = std::make_shared<TaskbarLog>();
  std::vector<Command> commands_;
};

TEST_F(Integration, TheButtonsFollowThePlayerAndTheirClicksRunCommands) {
  EXPECT_TRUE(buttons_shown(false, false));
  act([&](player::Player& p, player::Player::Cx& cx) {
    p.play_category_result({a_.ref(), b_.ref()}, a_.ref(), cx);
  });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  EXPECT_TRUE(buttons_shown(true, true));

  std::shared_ptr<TaskbarHook> hook = taskbar_hook(app(), window_->handle().id());
  ASSERT_TRUE(hook);
  EXPECT_FALSE(hook->on_button_click(4)); // not one of ours
  EXPECT_TRUE(hook->on_button_click(2));
  ASSERT_TRUE(wait([&] { return !player().playing(); }));
  EXPECT_TRUE(buttons_shown(true, false));
  EXPECT_TRUE(hook->on_button_click(3));
  ASSERT_TRUE(wait([&] { return is_current(b_.ref()); }));
  EXPECT_EQ(commands_, (std::vector<Command>{Command::TogglePlay, Command::NextTrack}));

  window_->window().remove();
  test_app().run_until_parked();
  EXPECT_FALSE(taskbar_hook(app(), window_->handle().id()));
}

class GoneWindow : public player::test::PlayerFixture {};

TEST_F(GoneWindow, NoTaskbarStartsForAWindowThatIsGone) {
  start();
  ASSERT_TRUE(wait([&] { return player().restored(); }));
  auto window = test_app().open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
  });
  const ui::AnyWindowHandle handle = window.handle().any();
  window.window().remove();
  test_app().run_until_parked();
  bool backend_made = false;
  IntegrationOptions options;
  options.taskbar_backend = [&] {
    backend_made = true;
    return std::make_unique<RecordingTaskbar>(std::make_shared<TaskbarLog>());
  };
  options.media.bus_address = "unix:path=/nonexistent/bus";
  install_window_integration(handle, app(), std::move(options));
  test_app().run_until_parked();
  EXPECT_FALSE(backend_made);
  EXPECT_FALSE(taskbar_hook(app(), handle.id()));
}

// A desktop whose toolbar never answers.
class StuckTaskbar final : public TaskbarBackend {
 public:
  explicit StuckTaskbar(std::shared_future<void> released) : released_(std::move(released)) {}
  bool create_list() override {
    released_.wait();
    return true;
  }
  void create_icons(std::uint32_t) override {}
  bool add_buttons(std::span<const ToolbarButton>) override { return true; }
  bool update_buttons(std::span<const ToolbarButton>) override { return true; }

 private:
  std::shared_future<void> released_;
};

class StuckDesktop : public player::test::PlayerFixture {};

// The window waits for the taskbar's start only until its deadline: then it goes on
// without buttons and says so. The stuck thread is stopped with the app.
TEST_F(StuckDesktop, TheTaskbarStartGivesUpAtItsDeadline) {
  start();
  ASSERT_TRUE(wait([&] { return player().restored(); }));
  auto window = test_app().open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
  });
  std::promise<void> release;
  IntegrationOptions options;
  options.taskbar_backend = [released = release.get_future().share()] {
    return std::make_unique<StuckTaskbar>(released);
  };
  options.taskbar_start_deadline = std::chrono::milliseconds(1);
  options.media.bus_address = "unix:path=/nonexistent/bus";
  ui::test::LogCapture log;
  install_window_integration(window.handle().any(), app(), std::move(options));
  test_app().run_until_parked();
  test_app().advance_clock(std::chrono::milliseconds(1));
  EXPECT_FALSE(taskbar_hook(app(), window.handle().id()));
  const std::vector<std::string> warnings = log.messages(ui::test::LogLevel::Warn);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "the taskbar did not start within 1 ms: no buttons"),
            warnings.end());
  release.set_value();
}

// The window never waits for the desktop's side: the integration is in place while the
// taskbar still starts, and the buttons come once it reports within its deadline.
TEST_F(StuckDesktop, TheWindowGoesOnWhileTheTaskbarStartsAndGetsItsButtonsLater) {
  start();
  ASSERT_TRUE(wait([&] { return player().restored(); }));
  auto window = test_app().open_window<Blank>({400, 300}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Blank>([](ui::Context<Blank>&) { return Blank{}; });
  });
  std::promise<void> release;
  IntegrationOptions options;
  options.taskbar_backend = [released = release.get_future().share()] {
    return std::make_unique<StuckTaskbar>(released);
  };
  options.media.bus_address = "unix:path=/nonexistent/bus";
  install_window_integration(window.handle().any(), app(), std::move(options));
  test_app().run_until_parked();
  EXPECT_FALSE(taskbar_hook(app(), window.handle().id()));
  release.set_value(); // the desktop answers only once the window went on
  EXPECT_TRUE(wait([&] { return taskbar_hook(app(), window.handle().id()) != nullptr; }));
}

} // namespace
} // namespace tembro::platform::taskbar
