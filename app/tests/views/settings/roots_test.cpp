// The library-folders panel over a real library and library controller: adding a folder
// through the picker, the two-click removal, and which roots reads it keeps.
#include <tembro/views/settings/roots.hpp>

#include <deque>
#include <filesystem>

#include <gtest/gtest.h>

#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <tembro_core/i18n/language.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/ui.hpp>

#include "player_fixture.hpp"

namespace tembro::views::settings::roots {
namespace {

namespace fs = std::filesystem;
using tembro::library_ctl::LibraryCtl;
using tembro::library_ctl::PathPicker;
using tembro::player::test::PlayerFixture;
using tembro::player::test::shared_tone;
using ui::test::HasText;

// Answers the controller's folder prompt with the folder the test gives.
class ScriptedPicker : public PathPicker {
 public:
  // Stores the sending end in pending and suspends until the test answers, so a test can look at
  // the panel while the prompt is open. If the sender is dropped without an answer, the result is
  // no folder, as when a prompt is cancelled.
  ui::Task<std::optional<fs::path>> pick(bool, ui::AsyncApp) override {
    auto [sender, receiver] = base::oneshot::channel<std::optional<fs::path>>();
    pending.push_back(std::move(sender));
    auto answer = co_await ui::recv(std::move(receiver));
    co_return answer ? std::move(*answer) : std::nullopt;
  }
  // Prompts wait in the order they were opened, and add() answers the oldest first.
  std::deque<base::oneshot::Sender<std::optional<fs::path>>> pending;
};

struct Host {
  ui::Entity<RootsPanel> panel;
  ui::Div render(ui::Window&, ui::Context<Host>&) {
    return std::move(ui::div().size_full().p(ui::px(20)).child(panel));
  }
};

// Puts the panel on top of the fixture's library and a library controller whose folder prompt is
// scripted. The panel starts without the controller; each test attaches one or passes none.
// Results arrive asynchronously, so tests wait on conditions and redraw before they click or read
// the scene.
class RootsPanelTest : public PlayerFixture {
 protected:
  void SetUp() override {
    tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
    kelvane::init(app());
    test_app().set_asset_source(kelvane::icon::asset_source());
    tembro::library_ctl::LibraryCtlSetup setup;
    setup.library = library_;
    setup.picker = picker_;
    ctl_ = LibraryCtl::create(app(), std::move(setup));
    window_.emplace(test_app().open_window<Host>({1000, 700}, [this](ui::Window&, ui::App& cx) {
      // The panel asks for the library through this function, which reads the fixture's member, so
      // the window must not outlive the fixture.
      auto panel = RootsPanel::create([this](ui::App&) { return library_; }, cx);
      return cx.new_entity<Host>([&](ui::Context<Host>&) { return Host{panel}; });
    }));
  }
  // The window goes first, because its panel may still hold the controller that is released after
  // it.
  void TearDown() override {
    window_.reset();
    ctl_.reset();
  }

  ui::test::TestWindow<Host>& w() { return *window_; }
  ui::Entity<RootsPanel> panel() {
    return w().update([](Host& h, ui::Window&, ui::Context<Host>&) { return h.panel; });
  }
  const RootsPanel& state() { return panel().read(app()); }
  template <class F> void act(F f) {
    panel().update(app(), [&](RootsPanel& p, RootsPanel::Cx& cx) { f(p, cx); });
    test_app().run_until_parked();
  }
  void attach() {
    act([this](RootsPanel& p, RootsPanel::Cx& cx) { p.attach_library_ctl(ctl_, cx); });
  }
  // Creates a real folder with a real audio file in it, since the library works on the file
  // system. Overwriting lets the same name be used again.
  fs::path music_folder(const std::string& name) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    fs::copy_file(shared_tone(name), folder / "song.flac", fs::copy_options::overwrite_existing);
    return folder;
  }
  // Gives an empty list both for a library without folders and for a state that is not Loaded, so
  // a test that cares about the difference checks the kind as well.
  std::vector<fs::path> shown() {
    return state().roots().kind == RootsState::Kind::Loaded ? state().roots().roots
                                                            : std::vector<fs::path>{};
  }
  // Adds a folder the way a user does: button, prompt, answer. A failed ASSERT here returns from
  // this helper alone and the calling test goes on.
  void add(const fs::path& folder) {
    // The click lands on the last drawn frame: it must show the list read and the button
    // enabled, or the press goes to a disabled button.
    ASSERT_TRUE(wait([&] { return state().roots().kind == RootsState::Kind::Loaded; }));
    w().draw();
    w().simulate_click(w().bounds_of("settings-root-add").center());
    // The click merely starts the request; the answer can be sent once the controller has opened
    // its prompt.
    ASSERT_TRUE(wait([&] { return !picker_->pending.empty(); }));
    picker_->pending.front().send(folder);
    picker_->pending.pop_front();
    // Waits for the folder to be listed and for the panel to stop being busy, so that the next
    // click does not meet a disabled button.
    ASSERT_TRUE(wait([&] {
      const auto roots = shown();
      return std::find(roots.begin(), roots.end(), folder) != roots.end() && !state().busy(app());
    }));
    // Draws the new rows, because click_remove looks up their buttons in the drawn frame.
    w().draw();
  }
  void click_remove(std::size_t row) {
    w().simulate_click(w().bounds_of("settings-root-remove:" + std::to_string(row)).center());
  }

  std::shared_ptr<ScriptedPicker> picker_ = std::make_shared<ScriptedPicker>();
  std::optional<ui::Entity<LibraryCtl>> ctl_;
  std::optional<ui::test::TestWindow<Host>> window_;
};

TEST_F(RootsPanelTest, WithoutAControllerTheFoldersCannotBeListedOrAdded) {
  act([](RootsPanel& p, RootsPanel::Cx& cx) { p.attach_library_ctl(std::nullopt, cx); });
  // A default RootsState is the unavailable state, which differs from a loaded list that is empty.
  EXPECT_EQ(state().roots(), RootsState{});
  w().draw();
  EXPECT_THAT(w().scene(),
              HasText("The library could not be opened, so folders cannot be listed."));
  // The button is still drawn, but pressing it must not open a prompt.
  w().simulate_click(w().bounds_of("settings-root-add").center());
  EXPECT_TRUE(picker_->pending.empty());
}

TEST_F(RootsPanelTest, AnEmptyLibraryInvitesAFolderAndAnAddedFolderIsListed) {
  attach();
  ASSERT_TRUE(wait([&] { return state().roots().kind == RootsState::Kind::Loaded; }));
  w().draw();
  EXPECT_THAT(w().scene(), HasText("No folders yet. Press Add folder to start."));
  const fs::path a = music_folder("alpha");
  add(a);
  EXPECT_EQ(shown(), std::vector<fs::path>{a});
  EXPECT_THAT(w().scene(), HasText(a.string()));
}

TEST_F(RootsPanelTest, RemovingTakesTwoClicksOnTheSameRootAndTheRootDoesNotComeBack) {
  attach();
  const fs::path a = music_folder("alpha");
  const fs::path b = music_folder("beta");
  add(a);
  add(b);
  ASSERT_EQ(shown(), (std::vector<fs::path>{a, b}));

  // The first click merely arms row 0: the root is remembered and its button asks for
  // confirmation.
  click_remove(0);
  EXPECT_EQ(state().confirm_remove(), a);
  EXPECT_THAT(w().scene(), HasText("Remove for real"));
  click_remove(1); // the confirmation moves to b
  EXPECT_EQ(state().confirm_remove(), b);
  click_remove(0); // arms a again, removes nothing
  EXPECT_EQ(state().confirm_remove(), a);
  EXPECT_EQ(shown().size(), 2u);

  // A read started before the removal must not bring it back.
  act([](RootsPanel& p, RootsPanel::Cx& cx) { p.reload(cx); });
  // Keeps the number of the read just started, so that its answer can be delivered by hand after
  // the removal.
  const std::uint64_t stale = state().request();
  // Folder a is still armed from before the reload, so this second click removes it.
  click_remove(0);
  EXPECT_EQ(shown(), std::vector<fs::path>{b});
  // Plays the late answer, which still lists a. Its request number is out of date by now, so the
  // panel has to ignore it.
  act([&](RootsPanel& p, RootsPanel::Cx& cx) {
    p.apply_roots(stale, std::vector<fs::path>{a, b}, cx);
  });
  EXPECT_EQ(shown(), std::vector<fs::path>{b});
  // Asks the library itself, since the panel's list alone would not prove that the removal got
  // there. The two dereferences unwrap the channel's answer and then the library's result.
  ASSERT_TRUE(wait([&] {
    auto roots = library_->roots();
    auto answer = roots.recv();
    return answer && *answer && **answer == std::vector<fs::path>{b};
  }));

  // Reattaching, as each opening does, forgets a pending confirmation.
  click_remove(0);
  attach();
  EXPECT_FALSE(state().confirm_remove().has_value());
}

TEST_F(RootsPanelTest, AFailedReadKeepsAListShownAndWarnsOnce) {
  attach();
  const fs::path a = music_folder("alpha");
  add(a);
  // Starts after the folder has been added, so that records from the set-up stay out of the count.
  tembro_core::testing::LogCapture log;
  act([](RootsPanel& p, RootsPanel::Cx& cx) {
    // Uses the current request number, so the failure is accepted as the latest answer and not
    // dropped as stale.
    p.apply_roots(p.request(), tl::unexpected(tembro_library::LibraryError::closed()), cx);
  });
  EXPECT_EQ(shown(), std::vector<fs::path>{a});
  std::vector<std::string> warnings;
  for (const auto& r : log.records()) {
    // Other parts may log at the same time, so just the panel's own target is counted; the
    // comparison below then demands exactly one warning.
    if (r.target == "tembro::views::settings::roots") warnings.push_back(r.message);
  }
  EXPECT_EQ(warnings, std::vector<std::string>{"settings: cannot read the library roots: " +
                                               tembro_library::LibraryError::closed().full_text()});
  // Before any list, a failure leaves the panel unavailable.
  act([](RootsPanel& p, RootsPanel::Cx& cx) { p.attach_library_ctl(std::nullopt, cx); });
  EXPECT_EQ(state().roots(), RootsState{});
}

TEST(RootsPaths, PathsCompareByComponents) {
  // Doubled and trailing slashes do not change the components, so these two are the same folder.
  EXPECT_TRUE(same_path("/music/a", "/music//a/"));
  EXPECT_TRUE(same_path("/music/a", "/music/a"));
  // One text is a prefix of the other, but the last components "a" and "ab" differ. Case counts as
  // well, as the next check shows.
  EXPECT_FALSE(same_path("/music/a", "/music/ab"));
  EXPECT_FALSE(same_path("/music/A", "/music/a"));
}

} // namespace
} // namespace tembro::views::settings::roots
