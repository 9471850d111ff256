// The command palette over the real player and library, in a headless window: opening,
// the quick commands, the debounced search and its rows, the selection and the keys,
// the command line with its outcomes, cancelling, and what the palette looks like.
#include <tembro/views/command_palette/palette.hpp>

#include <array>
#include <cstdlib>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro/commands/command_center.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/state/settings_store.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/png.hpp>
#include <ui/ui.hpp>

#include "../commands/recording_host.hpp"
#include "player_fixture.hpp"

namespace tembro::views::command_palette {
namespace {

using namespace std::chrono_literals;
using player::Player;
using player::test::LibrarySong;
using player::test::shared_tone;
using Kind = PaletteRow::Kind;
namespace i18n = tembro_core::i18n;

// Holds the library's reader thread busy, so that a search queued behind it answers only
// once the test releases it.
class ReaderGate {
 public:
  explicit ReaderGate(const tembro_library::actor::Library& library)
      : held_(library.read([opened = opened_](tembro_library::db::Connection&)
                               -> tembro_library::LibraryResult<int> {
          opened.wait();
          return 0;
        })) {}
  ~ReaderGate() { open(); }
  void open() {
    if (!released_) promise_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
  tembro_library::actor::Reply<int> held_;
  bool released_ = false;
};

struct Page {
  ui::Entity<CommandPalette> palette;
  // How often the palette asked to be drawn again.
  int palette_notified = 0;
  ui::Subscription watch;
  ui::Div render(ui::Window&, ui::Context<Page>&) {
    // As the Shell places its overlays.
    return std::move(
        ui::div()
            .size_full()
            .relative()
            .child(ui::div().child("page"))
            .child(ui::div().absolute().top(ui::px(0)).left(ui::px(0)).child(palette)));
  }
};

class Palette : public player::test::PlayerFixture {
 protected:
  void SetUp() override {
    a_ = add_song(shared_tone("a"), {.title = "Blue Moon", .artist = "Ann", .album = "Night"});
    b_ = add_song(shared_tone("b"), {.title = "Blue Sky", .album = "Day"});
    c_ = add_song(shared_tone("c"), {.title = "Red Rain", .artist = "  "});
    start();
    ASSERT_TRUE(wait([&] { return player().restored(); }));
  }

  // with_library: the library global is installed, as when the library started.
  void open_window(bool with_library = true) {
    kelvane::init(app());
    commands::CommandCenter::install(app(), host_);
    if (with_library) state::LibraryGlobal::install(app(), *library_);
    auto run = std::make_shared<ui::Fn<void(Command, ui::App&)>>(
        [this](Command c, ui::App&) { ran_.push_back(c); });
    auto hint = std::make_shared<ui::Fn<std::optional<std::string>(Command, const ui::App&)>>(
        [](Command c, const ui::App& a) { return commands::key_hint_for(c, a); });
    window_.emplace(test_app().open_window<Page>({900, 700}, [&](ui::Window& w, ui::App& cx) {
      ui::Entity<CommandPalette> palette = create_palette(w, cx, run, hint);
      return cx.new_entity<Page>([&](ui::Context<Page>& pcx) {
        Page page{palette};
        page.watch = pcx.observe(palette, [](Page& p, ui::Entity<CommandPalette>,
                                             ui::Context<Page>&) { ++p.palette_notified; });
        return page;
      });
    }));
  }

  template <class F> decltype(auto) with(F f) {
    return window_->update([&](Page& page, ui::Window& w, ui::Context<Page>& cx) {
      return page.palette.update(
          cx.app(), [&](CommandPalette& p, CommandPalette::Cx& pcx) { return f(p, w, pcx); });
    });
  }
  const CommandPalette& palette() {
    return *window_->update([](Page& page, ui::Window&, ui::Context<Page>& cx) {
      return &page.palette.read(cx.app());
    });
  }
  void open() {
    with([](CommandPalette& p, ui::Window& w, CommandPalette::Cx& cx) { p.open(w, cx); });
  }
  void close() {
    with([](CommandPalette& p, ui::Window& w, CommandPalette::Cx& cx) { p.close(w, cx); });
  }
  bool key(const ui::Keystroke& keystroke) {
    return with([&](CommandPalette& p, ui::Window& w, CommandPalette::Cx& cx) {
      return p.handle_key(keystroke, w, cx);
    });
  }
  void type(std::string_view keys) { window_->simulate_keystrokes(keys); }
  // Types, lets the pause pass and waits for the rows of the search.
  void search(std::string_view keys) {
    type(keys);
    test_app().advance_clock(kSearchDebounce);
    ASSERT_TRUE(wait([&] { return !palette().searching(); }));
  }
  std::vector<Kind> kinds() {
    std::vector<Kind> out;
    for (const PaletteRow& row : palette().rows())
      out.push_back(row.kind);
    return out;
  }
  std::vector<std::string> song_titles() {
    // One look: each palette() lets the app run, and a search landing between two looks
    // would pair the rows of one result with the songs of the next.
    const CommandPalette& p = palette();
    std::vector<std::string> out;
    for (const PaletteRow& row : p.rows())
      if (row.kind == Kind::Song) out.emplace_back(*p.results()[row.song].title);
    return out;
  }
  std::string field_text() {
    return window_->update([](Page& page, ui::Window&, ui::Context<Page>& cx) {
      return page.palette.read(cx.app()).input().read(cx.app()).text(cx.app()).str();
    });
  }
  // Waits until every request queued on the reader so far has answered, and runs what
  // their answers woke.
  void drain_reader() {
    auto probe = library_->read(
        [](tembro_library::db::Connection&) -> tembro_library::LibraryResult<int> { return 0; });
    std::optional<bool> answered;
    ui::Task<void> waiter =
        app().spawn([&, probe = std::move(probe)](ui::AsyncApp) mutable -> ui::Task<void> {
          auto answer = co_await ui::recv(std::move(probe));
          answered = answer.has_value();
        });
    ASSERT_TRUE(wait([&] { return answered.has_value(); }));
    test_app().run_until_parked();
  }
  int palette_notified() {
    return window_->update(
        [](Page& page, ui::Window&, ui::Context<Page>&) { return page.palette_notified; });
  }
  std::uint8_t volume() { return state::SettingsStore::global(app()).read(app()).volume; }

  std::shared_ptr<commands::test::RecordingHost> host_ =
      std::make_shared<commands::test::RecordingHost>();
  std::vector<Command> ran_;
  std::optional<ui::test::TestWindow<Page>> window_;
  LibrarySong a_, b_, c_;
};

TEST_F(Palette, OpensOnThreeQuickCommandsAndEnterRunsTheFirstAndCloses) {
  open_window();
  open();
  EXPECT_TRUE(palette().is_open());
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Command, Kind::Command, Kind::Command}));
  EXPECT_EQ(palette().rows()[0].command, Command::PlayRandom);
  EXPECT_EQ(palette().rows()[1].command, Command::GoToLibrary);
  EXPECT_EQ(palette().rows()[2].command, Command::GoToNowPlaying);
  EXPECT_EQ(palette().selected(), std::optional<std::size_t>(0));
  type("enter");
  EXPECT_EQ(ran_, (std::vector<Command>{Command::PlayRandom}));
  EXPECT_FALSE(palette().is_open());
}

// The palette follows the Player only while it is open: its rows mark the song that
// plays; closed, a change of the Player costs it nothing.
TEST_F(Palette, APlayerChangeRedrawsThePaletteOnlyWhileItIsOpen) {
  open_window();
  const int closed = palette_notified();
  act([](player::Player& p, player::Player::Cx& cx) { p.toggle_shuffle(cx); });
  test_app().run_until_parked();
  EXPECT_EQ(palette_notified(), closed);

  open();
  const int opened = palette_notified();
  act([](player::Player& p, player::Player::Cx& cx) { p.toggle_shuffle(cx); });
  test_app().run_until_parked();
  EXPECT_GT(palette_notified(), opened);
}

TEST_F(Palette, OpeningWhileOpenKeepsTheTextAndASpaceOnlyQueryIsEmpty) {
  open_window();
  open();
  type("space space");
  EXPECT_EQ(palette().query(), "  ");
  EXPECT_FALSE(palette().searching());
  EXPECT_EQ(kinds().size(), 3u);
  open();
  EXPECT_EQ(field_text(), "  ");
}

TEST_F(Palette, SearchesOnlyAfterThePauseAndShowsTheSongsUnderAHeading) {
  open_window();
  open();
  type("b l u");
  EXPECT_TRUE(palette().searching());
  test_app().advance_clock(kSearchDebounce - 10ms);
  // The quick commands stay while the search waits, but they are not what the text asks.
  EXPECT_TRUE(palette().searching());
  EXPECT_FALSE(palette().rows_current());
  test_app().advance_clock(10ms);
  ASSERT_TRUE(wait([&] { return !palette().searching(); }));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Group, Kind::Song, Kind::Song}));
  EXPECT_EQ(palette().rows()[0].heading, i18n::t("palette.group.songs"));
  EXPECT_EQ(palette().selected(), std::optional<std::size_t>(1));
  // A leading space before "/" is a search, not a command line.
  search("ctrl-a space / r e d");
  EXPECT_FALSE(palette().command_mode());
  EXPECT_EQ(song_titles(), (std::vector<std::string>{}));
}

// The shown songs follow the library: one removed while the palette is open leaves its
// rows; the query is not typed again. A closed palette does not search.
TEST_F(Palette, ShownResultsFollowTheLibrarysChanges) {
  open_window();
  open();
  search("b l u e");
  ASSERT_EQ(song_titles(), (std::vector<std::string>{"Blue Moon", "Blue Sky"}));
  remove_song(b_.id);
  ASSERT_TRUE(wait([&] { return song_titles() == std::vector<std::string>{"Blue Moon"}; }))
      << ::testing::PrintToString(song_titles());
  EXPECT_EQ(palette().query(), "blue");
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Group, Kind::Song}));

  close();
  remove_song(a_.id);
  drain_reader();
  EXPECT_FALSE(palette().search_pending());
}

TEST_F(Palette, SelectionWrapsAndSkipsTheHeadingWithEitherKeyName) {
  open_window();
  open();
  search("b l u e");
  ASSERT_EQ(kinds().size(), 3u);
  struct Step {
    const char* key;
    std::size_t selected;
  };
  // "up"/"down" are the framework's names, "arrowup"/"arrowdown" the key map's.
  const Step steps[] = {{"up", 2}, {"down", 1}, {"arrowdown", 2}, {"arrowdown", 1}, {"arrowup", 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    ui::Keystroke keystroke;
    keystroke.key = s.key;
    EXPECT_TRUE(key(keystroke));
    EXPECT_EQ(palette().selected(), std::optional<std::size_t>(s.selected));
  }
  // Keys with modifiers go on to the field and the window.
  for (const char* text : {"shift-tab", "ctrl-down", "alt-up", "shift-enter"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(key(*ui::Keystroke::parse(text)));
  }
  // Through the window, the same keys move the selection and never reach the field.
  type("down");
  EXPECT_EQ(palette().selected(), std::optional<std::size_t>(1));
  EXPECT_EQ(field_text(), "blue");
}

TEST_F(Palette, EnterPlaysTheSongThenPausesItAndThePaletteStaysOpen) {
  open_window();
  open();
  search("r e d");
  ASSERT_EQ(song_titles(), (std::vector<std::string>{"Red Rain"}));
  type("enter");
  ASSERT_TRUE(wait([&] { return is_active(c_.ref()) && player().playing(); }));
  EXPECT_TRUE(palette().is_open());
  type("enter");
  EXPECT_FALSE(player().playing());
  type("enter");
  EXPECT_TRUE(player().playing());
}

TEST_F(Palette, EnterNeverActsOnRowsOfAnOlderQuery) {
  open_window();
  open();
  search("r e d");
  // A new text: the rows of "red" still show until the search for "blue" answers.
  type("ctrl-a b l u e enter");
  test_app().advance_clock(kSearchDebounce);
  ASSERT_TRUE(wait([&] { return !palette().searching(); }));
  EXPECT_FALSE(player().queue().current.has_value());
  EXPECT_EQ(song_titles().size(), 2u);
}

TEST_F(Palette, EscapeCancelsAPendingCommandLineAndCloseAPendingSearch) {
  open_window();
  open();
  ReaderGate gate(*library_);
  type("/ p l a y space b l u e enter");
  EXPECT_TRUE(palette().followup_pending());
  type("escape");
  EXPECT_FALSE(palette().is_open());
  EXPECT_FALSE(palette().followup_pending());
  // The search answers now; nobody waits for it any more.
  gate.open();
  drain_reader();
  EXPECT_FALSE(player().queue().current.has_value());
  EXPECT_TRUE(player().queue().original.empty());

  open();
  type("r e d");
  EXPECT_TRUE(palette().search_pending());
  close();
  EXPECT_FALSE(palette().search_pending());
}

TEST_F(Palette, APressOutsideClosesAndDropsThePendingWork) {
  open_window();
  open();
  ReaderGate gate(*library_);
  type("/ q u e u e space r e d enter");
  EXPECT_TRUE(palette().followup_pending());
  window_->simulate_click({5, 690});
  EXPECT_FALSE(palette().is_open());
  EXPECT_FALSE(palette().followup_pending());
  gate.open();
  drain_reader();
  EXPECT_FALSE(player().queue().current.has_value());
}

struct LineCase {
  const char* name;
  const char* keys;
  bool stays_open;
  std::optional<std::string> message;
  std::optional<std::uint8_t> volume;
};

TEST_F(Palette, CommandLinesRunOrExplainWhatIsWrong) {
  open_window();
  const LineCase cases[] = {
      {"volume sets and closes", "/ v o l u m e space 3 0", false, std::nullopt, 30},
      {"volume above 100", "/ v o l u m e space 2 5 0", false, std::nullopt, 100},
      {"a negative volume", "/ v o l u m e space - 3", false, std::nullopt, 0},
      {"a volume that is no number", "/ v o l u m e space l o u d", true,
       i18n::t_with("palette.error.invalid_volume", {{"value", "loud"}}), std::nullopt},
      {"volume without its argument", "/ v o l u m e", true,
       i18n::t_with("palette.error.missing_arg", {{"name", "/volume"}}), std::nullopt},
      {"an unknown command", "/ x y z", true,
       i18n::t_with("palette.error.unknown", {{"name", "/xyz"}}), std::nullopt},
      {"play with no match", "/ p l a y space z z z", true,
       std::string(i18n::t("palette.not_found")), std::nullopt},
      {"playall with an empty list", "/ p l a y a l l", true,
       std::string(i18n::t("palette.playall_empty")), std::nullopt},
      {"a theme that does not exist", "/ t h e m e space b l u e", true,
       i18n::t_with("palette.error.invalid_theme", {{"value", "blue"}}), std::nullopt},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    type(c.keys);
    type("enter");
    ASSERT_TRUE(
        wait([&] { return (!c.stays_open && !palette().is_open()) || palette().message(); }));
    EXPECT_EQ(palette().is_open(), c.stays_open);
    EXPECT_EQ(palette().message(), c.message);
    if (c.volume) {
      EXPECT_EQ(volume(), *c.volume);
    }
    if (palette().is_open()) close();
  }
}

TEST_F(Palette, PlayWithANameQueuesTheMatchesAndThemeTogglesThroughTheHost) {
  open_window();
  open();
  type("/ p l a y space space b l u e space enter");
  ASSERT_TRUE(wait([&] { return !palette().is_open(); }));
  EXPECT_EQ(player().queue().original.size(), 2u);

  struct ThemeCase {
    const char* keys;
    tembro_core::settings::ThemeChoice before, after;
  };
  using tembro_core::settings::ThemeChoice;
  const ThemeCase cases[] = {
      {"/ t h e m e enter", ThemeChoice::System, ThemeChoice::Light},
      {"/ t h e m e enter", ThemeChoice::Light, ThemeChoice::Dark},
      {"/ t h e m e enter", ThemeChoice::Dark, ThemeChoice::Light},
      {"/ t h e m e space shift-d a r k enter", ThemeChoice::Light, ThemeChoice::Dark},
  };
  for (const ThemeCase& c : cases) {
    host_->mode = c.before;
    open();
    type(c.keys);
    ASSERT_TRUE(wait([&] { return !palette().is_open(); }));
    EXPECT_EQ(host_->mode, c.after);
  }
}

TEST_F(Palette, TabCompletesTheHighlightedCommandAndHelpListsThemAll) {
  open_window();
  open();
  type("/ v o l tab");
  EXPECT_EQ(field_text(), "/volume ");
  EXPECT_EQ(palette().query(), "/volume ");
  close();
  open();
  type("/ p a tab");
  EXPECT_EQ(field_text(), "/pause");
  close();
  open();
  type("/ h e l p enter");
  ASSERT_TRUE(wait([&] { return palette().query() == "/"; }));
  EXPECT_EQ(field_text(), "/");
  EXPECT_EQ(kinds().size(), 10u);
  EXPECT_EQ(palette().selected(), std::optional<std::size_t>(1));
  EXPECT_EQ(palette().rows()[1].slash->name, "/play");
  // Tab outside command mode is not the palette's.
  type("ctrl-a b");
  EXPECT_FALSE(key(*ui::Keystroke::parse("tab")));
}

TEST_F(Palette, WithoutALibraryASearchShowsTheFailureAndLogsIt) {
  tembro_core::testing::LogCapture logs;
  open_window(false);
  open();
  search("b l u e");
  EXPECT_EQ(palette().message(), std::optional<std::string>(i18n::t("palette.search_failed")));
  EXPECT_EQ(logs.messages(tembro_core::logging::Level::Warn, "tembro::views::command_palette"),
            (std::vector<std::string>{"palette search: library is closed"}));
  // No library: /play with a name says so at once.
  type("ctrl-a / p l a y space x enter");
  ASSERT_TRUE(wait([&] { return palette().message().has_value(); }));
  EXPECT_EQ(palette().message(), std::optional<std::string>(i18n::t("palette.not_found")));
}

TEST_F(Palette, ResultsOfAnOlderSearchAreNeverApplied) {
  open_window();
  open();
  search("r e d");
  search("ctrl-a b l u e");
  ASSERT_EQ(song_titles().size(), 2u);
  // The answer of the first search, arriving late.
  with([](CommandPalette& p, ui::Window&, CommandPalette::Cx& cx) {
    p.apply_search_result(SearchHit{{}, 1}, cx);
  });
  EXPECT_EQ(song_titles().size(), 2u);
}

// Other searches (the library page's, a second palette's) supersede this one on its way,
// twice in one pass, while the library writes: the palette asks again, and the user gets
// the rows of the text typed as the library now holds them, never the error.
TEST_F(Palette, ASearchSupersededOnItsWayIsAskedAgainAndShowsItsRows) {
  open_window();
  open();
  auto first_gate = std::make_unique<ReaderGate>(*library_);
  type("b l u e");
  test_app().advance_clock(kSearchDebounce);
  test_app().run_until_parked();
  // The palette's first attempt waits behind the gate; a newer search begins meanwhile,
  // and a second gate holds the reader after the first attempt has answered.
  const tembro_library::actor::SearchTicket newer = library_->begin_search();
  auto second_gate = std::make_unique<ReaderGate>(*library_);
  // An indexing pass writes a new match while the reader is held: the rows shown are
  // those of the library as the answering search read it.
  add_song(shared_tone("d"), {.title = "Blue Note"});
  first_gate->open();
  // The palette's second attempt has begun once the newer ticket is no longer current.
  ASSERT_TRUE(wait([&] { return !newer.is_current(); }));
  (void)library_->begin_search();
  EXPECT_TRUE(palette().searching());
  second_gate->open();
  ASSERT_TRUE(wait([&] { return !palette().searching(); }));
  EXPECT_EQ(palette().message(), std::nullopt);
  EXPECT_EQ(song_titles(), (std::vector<std::string>{"Blue Moon", "Blue Note", "Blue Sky"}));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Group, Kind::Song, Kind::Song, Kind::Song}));
}

// Renders the palette with songs in both themes, writes the PNGs beside the test and
// checks that the selected row is drawn apart from the one above it.
TEST_F(Palette, DrawsTheSelectedRowInBothThemes) {
  UI_SKIP_WITHOUT_GL();
  open_window();
  act([&](Player& p, Player::Cx& cx) { p.play_category_result({a_.ref()}, a_.ref(), cx); });
  ASSERT_TRUE(wait([&] { return is_active(a_.ref()); }));
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    kelvane::theme::ThemeConfig config = kelvane::theme::Theme::global(app()).config;
    config.mode = dark ? kelvane::theme::ThemeMode::Dark : kelvane::theme::ThemeMode::Light;
    kelvane::theme::Theme::set_config(config, app());
    open();
    search("b l u e");
    type("down");
    test_app().advance_clock(1s);
    window_->draw();
    const ui::Bounds list = window_->bounds_of("palette-list");
    ui::test::Pixels pixels = window_->read_pixels();
    const std::vector<std::byte> png = ui::test::encode_png(
        static_cast<int>(pixels.width), static_cast<int>(pixels.height), 4, pixels.rgba8);
    std::ofstream(std::string("palette_") + (dark ? "dark" : "light") + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Row 2 is selected, row 1 is not; both are sampled just inside their left edge.
    const auto x = static_cast<std::uint32_t>(list.origin.x + 14);
    const auto sample = [&](int row) {
      return pixels.at(
          x, static_cast<std::uint32_t>(list.origin.y + kRowHeight * row + kRowHeight / 2));
    };
    const auto plain = sample(1);
    const auto chosen = sample(2);
    int difference = 0;
    for (int i = 0; i < 3; ++i)
      difference = std::max(difference, std::abs(int(plain[i]) - int(chosen[i])));
    EXPECT_GT(difference, 6);
    close();
  }
}

// The pointer selects the row it moves over, and the rows are drawn as the kit's list
// draws them: the selected row on the selection fill, the others plain, whether the
// selection came from the pointer or the keys. A move that changes nothing draws nothing.
TEST_F(Palette, ThePointerSelectsTheRowItMovesOverAndTheFillsFollowIt) {
  UI_SKIP_WITHOUT_GL();
  open_window();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    kelvane::theme::ThemeConfig config = kelvane::theme::Theme::global(app()).config;
    config.mode = dark ? kelvane::theme::ThemeMode::Dark : kelvane::theme::ThemeMode::Light;
    kelvane::theme::Theme::set_config(config, app());
    open();
    search("b l u e");
    ASSERT_EQ(kinds(), (std::vector<Kind>{Kind::Group, Kind::Song, Kind::Song}));
    ASSERT_EQ(palette().selected(), std::optional<std::size_t>(1));
    window_->draw();
    const ui::Bounds list = window_->bounds_of("palette-list");
    // Inside a row, right of its texts and clear of the rounded corners.
    const auto middle_of = [&](int row) {
      return ui::Point{list.origin.x + list.size.width - 24,
                       list.origin.y + kRowHeight * static_cast<float>(row) + kRowHeight / 2};
    };
    const auto fill = [&](const ui::test::Pixels& pixels, int row) {
      const ui::Point at = middle_of(row);
      const auto p = pixels.at(static_cast<std::uint32_t>(at.x), static_cast<std::uint32_t>(at.y));
      return std::array<int, 3>{int(p[0]), int(p[1]), int(p[2])};
    };
    const auto apart = [](std::array<int, 3> a, std::array<int, 3> b) {
      int d = 0;
      for (int i = 0; i < 3; ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
      return d;
    };
    const auto frame = [&](const char* name) {
      test_app().advance_clock(1s);
      window_->draw();
      ui::test::Pixels pixels = window_->read_pixels();
      const std::vector<std::byte> png = ui::test::encode_png(
          static_cast<int>(pixels.width), static_cast<int>(pixels.height), 4, pixels.rgba8);
      std::ofstream(std::string("palette_hover_") + (dark ? "dark_" : "light_") + name + ".png",
                    std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()),
                 static_cast<std::streamsize>(png.size()));
      return pixels;
    };

    // Nothing under the pointer: the keyboard's selection on row 1, row 2 plain.
    const ui::test::Pixels resting = frame("resting");
    const auto plain = fill(resting, 2);
    const auto selected = fill(resting, 1);
    EXPECT_GT(apart(plain, selected), 6);

    // Over row 2: it is selected and drawn so, row 1 goes plain.
    int before = palette_notified();
    window_->simulate_mouse_move(middle_of(2));
    EXPECT_EQ(palette().selected(), std::optional<std::size_t>(2));
    EXPECT_GT(palette_notified(), before);
    const ui::test::Pixels over = frame("over");
    EXPECT_LE(apart(fill(over, 2), selected), 2);
    EXPECT_LE(apart(fill(over, 1), plain), 2);

    // Moving on inside the selected row, or onto the heading, which cannot be selected,
    // changes nothing and asks for no frame.
    before = palette_notified();
    window_->simulate_mouse_move({middle_of(2).x - 40, middle_of(2).y + 8});
    window_->simulate_mouse_move(middle_of(0));
    window_->simulate_mouse_move(middle_of(2));
    EXPECT_EQ(palette().selected(), std::optional<std::size_t>(2));
    EXPECT_EQ(palette_notified(), before);

    // The keyboard moves the selection away from the row under the pointer. While keys
    // are in use the framework hides hovering, so only the keyboard's row is filled.
    type("up");
    EXPECT_EQ(palette().selected(), std::optional<std::size_t>(1));
    const ui::test::Pixels keyed = frame("keyed");
    EXPECT_LE(apart(fill(keyed, 1), selected), 2);
    EXPECT_LE(apart(fill(keyed, 2), plain), 2);

    // The pointer moves again, over the heading: the selection stays, no row but the
    // selected one is filled as selected.
    window_->simulate_mouse_move(middle_of(0));
    EXPECT_EQ(palette().selected(), std::optional<std::size_t>(1));
    const ui::test::Pixels heading = frame("heading");
    EXPECT_LE(apart(fill(heading, 1), selected), 2);
    EXPECT_LE(apart(fill(heading, 2), plain), 2);

    // Back over row 2, then out of the window: it is selected and stays so, on the
    // selection fill, and row 1 is plain.
    window_->simulate_mouse_move(middle_of(2));
    EXPECT_EQ(palette().selected(), std::optional<std::size_t>(2));
    window_->simulate_mouse_exit();
    const ui::test::Pixels left = frame("left");
    EXPECT_EQ(palette().selected(), std::optional<std::size_t>(2));
    EXPECT_LE(apart(fill(left, 2), selected), 2);
    EXPECT_LE(apart(fill(left, 1), plain), 2);
    close();
  }
}

} // namespace
} // namespace tembro::views::command_palette
