// The library page on a headless window over a real library in a temporary folder: what
// it reads and when, what it shows in each state, its handlers, the category cards and
// the delete confirmation.
#include <tembro/views/library_page/library_page.hpp>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <kelvane/focus.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/init.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/queue.hpp>
#include <tembro/library_ctl/library_ctl.hpp>
#include <tembro/shell/shell.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/views/card_menu/card_menu.hpp>
#include <tembro/views/category_card/category_card.hpp>
#include <tembro/views/common/view_helpers.hpp>
#include <tembro/views/dialogs/metadata.hpp>
#include <tembro/views/dialogs/save_as.hpp>
#include <tembro/views/dialogs/text_dialog.hpp>
#include <tembro/views/playing_bars/playing_bars.hpp>
#include <tembro/views/song_list/song_list.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/testing/log_capture.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/store/playlists.hpp>
#include <tembro_library/store/upsert.hpp>
#include <ui/detail/frame_reuse.hpp>
#include <ui/detail/frame_walks.hpp>
#include <ui/test/pixels.hpp>
#include <ui/test/png.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/widgets/root.hpp>

#include "player_fixture.hpp"

namespace tembro::views::library_page {
namespace {

namespace actor = tembro_library::actor;
namespace store = tembro_library::store;
namespace fs = std::filesystem;
using player::test::kPatience;
using player::test::shared_tone;
using store::LibraryCategoryKind;
using tembro_core::queue::SongRef;
using tembro_core::testing::LogCapture;
using tembro_library::LibraryError;
using tembro_library::LibraryResult;

struct PageEventLog {
  std::vector<LibraryPageEvent> events;
  ui::Subscription subscription;
};

class LibraryPageTest : public player::test::PlayerFixture {
 protected:
  struct PageOptions {
    bool with_library = true;
    std::optional<actor::Library> library; // another library than the fixture's
    route::Route route = route::Route::my_music();
    // A Shell behind ShellHandle, as in the program, starting on `route`.
    bool with_shell = false;
  };

  void open_page(PageOptions options) {
    test_app().set_asset_source(kelvane::icon::asset_source());
    kelvane::init(app());
    LibraryPageSetup setup;
    if (options.library) {
      setup.library = options.library;
    } else if (options.with_library) {
      setup.library = library_;
    }
    setup.covers_dir = dir_ / "covers";
    setup.route = options.route;
    if (options.with_shell) {
      shell_.emplace(shell::Shell::make(options.route, app()));
      shell::ShellHandle::install(app(), *shell_);
    }
    // No watcher: the tests announce their own changes.
    setup.ctl.spawn_watcher = [](actor::Library, tembro_library::watcher::WatchTimings)
        -> tl::expected<tembro_library::watcher::WatcherHandle, std::error_code> {
      return tl::unexpected(std::make_error_code(std::errc::operation_not_supported));
    };
    window_.emplace(test_app().open_window<ui::widgets::Root>(
        ui::Size{1200, 800}, [&](ui::Window& window, ui::App& cx) {
          page_.emplace(LibraryPage::create(std::move(setup), window, cx));
          return ui::widgets::Root::make(ui::AnyView(*page_), window, cx);
        }));
    ui::Entity<LibraryPage> page = *page_;
    log_.emplace(app().new_entity<PageEventLog>([&](ui::Context<PageEventLog>& cx) {
      PageEventLog log;
      log.subscription = cx.subscribe<LibraryPageEvent>(
          page, [](PageEventLog& l, ui::Entity<LibraryPage>, const LibraryPageEvent& e,
                   ui::Context<PageEventLog>&) { l.events.push_back(e); });
      return log;
    }));
  }
  void open_page() { open_page(PageOptions{}); }

  void TearDown() override {
    log_.reset();
    window_.reset();
    shell_.reset();
    page_.reset();
    test_app().run_until_parked();
  }

  const LibraryPage& page() { return page_->read(app()); }
  template <class F> void act(F f) {
    page_->update(app(), f);
    test_app().run_until_parked();
  }
  const std::vector<LibraryPageEvent>& events() { return log_->read(app()).events; }
  bool drawn(std::string_view id) { return window_->window().debug_bounds(id).has_value(); }
  void redraw() { window_->draw(); }

  std::int64_t add_album_song(const std::string& file, const std::string& album) {
    store::ScannedSong row;
    row.album = album;
    row.artist = "Ada";
    row.title = file;
    return add_song(shared_tone(file), row).id;
  }
  std::int64_t create_playlist(const std::string& name) {
    auto created =
        library_
            ->write([name](tembro_library::db::Connection& c) -> LibraryResult<std::int64_t> {
              auto id = store::create_playlist(c, name, "#445566");
              if (!id) return tl::unexpected(LibraryError(id.error()));
              return *id;
            })
            .recv_timeout(kPatience);
    return created && *created ? **created : 0;
  }
  void broadcast(actor::LibraryEvent event) { library_->subscribers()->broadcast(event); }
  bool wait_loaded_lists(std::size_t albums, std::size_t playlists) {
    return wait([&] {
      return page().albums()->size() == albums && page().playlists()->size() == playlists;
    });
  }

  std::optional<ui::test::TestWindow<ui::widgets::Root>> window_;
  std::optional<ui::Entity<LibraryPage>> page_;
  std::optional<ui::Entity<PageEventLog>> log_;
  std::optional<ui::Entity<shell::Shell>> shell_;
};

TEST_F(LibraryPageTest, WithoutALibraryShowsNotReadyAndStillCreatesTheController) {
  open_page({.with_library = false});
  EXPECT_TRUE(page().loaded());
  EXPECT_EQ(page().open_state().kind, actor::OpenState::Kind::Closed);
  EXPECT_FALSE(state::LibraryGlobal::get(app()));
  EXPECT_TRUE(library_ctl::LibraryCtlHandle::get(app()));
  redraw();
  EXPECT_FALSE(drawn("library-grid"));
  EXPECT_FALSE(drawn("banner-import"));
  EXPECT_FALSE(drawn("library-retry-open"));
}

// An empty list's message in the page's box of the smallest window (560 x 360 less the
// side navigation, the title bar and the player bar) and of a roomy one: it never stands
// over the banners and tabs above it; where there is room it is centred below them.
TEST_F(LibraryPageTest, AnEmptyListsMessageStaysBelowTheHeaderAtTheSmallestWindow) {
  struct Case {
    route::Route route;
    const char* above; // the lowest part of the header
    ui::Size box;
  };
  const std::vector<Case> cases = {
      {route::Route::my_music(), "library-tabs", {330, 234}},
      {route::Route::my_music(), "library-tabs", {970, 674}},
      {route::Route::playlists(), "banner-create-playlist", {330, 234}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}x{}", c.above, c.box.width, c.box.height));
    open_page({.route = c.route});
    window_->simulate_resize(c.box);
    ASSERT_TRUE(wait([&] { return page().loaded(); }));
    redraw();
    const ui::Bounds header = window_->bounds_of(c.above);
    const ui::Bounds message = window_->bounds_of("page-message");
    EXPECT_GE(message.origin.y, header.origin.y + header.size.height);
    if (message.size.height < c.box.height / 2) {
      const float below = header.origin.y + header.size.height;
      const float free_top = message.origin.y - below;
      const float free_bottom = c.box.height - (message.origin.y + message.size.height);
      EXPECT_GT(free_top, 24.0f) << "not centred";
      EXPECT_NEAR(free_top - 12.0f, free_bottom, 4.0f) << "not centred";
    }
    TearDown();
  }
}

// In the smallest window's page box the two banners keep one row, shrinking, so that
// the album grid below the tabs keeps a strip of the page to scroll in.
TEST_F(LibraryPageTest, AtTheSmallestWindowTheBannersKeepOneRowAndTheGridShows) {
  add_album_song("a.flac", "Blue");
  open_page();
  window_->simulate_resize({330, 234});
  ASSERT_TRUE(wait_loaded_lists(1, 0));
  redraw();
  const ui::Bounds import = window_->bounds_of("banner-import");
  const ui::Bounds rescan = window_->bounds_of("banner-rescan");
  EXPECT_EQ(import.origin.y, rescan.origin.y);
  EXPECT_LE(import.origin.x + import.size.width, rescan.origin.x);
  EXPECT_LE(rescan.origin.x + rescan.size.width, 330 - 24);
  const ui::Bounds grid = window_->bounds_of("library-grid");
  EXPECT_LE(grid.origin.y, 234 - 24) << "the grid has no room";
}

TEST_F(LibraryPageTest, ReadsTheCategoriesAndDrawsACardPerAlbum) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  EXPECT_TRUE(state::LibraryGlobal::get(app()));
  redraw();
  EXPECT_TRUE(drawn("library-grid"));
  EXPECT_TRUE(drawn("banner-import"));
  EXPECT_TRUE(drawn("banner-rescan"));
  EXPECT_TRUE(drawn("library-tabs"));
  for (const CategoryRow& row : *page().albums()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(drawn(ui::ElementId("album", row.id).to_string()));
  }
  // Only the grid layout parts the header from the cards, with a 1 px full-width strip.
  EXPECT_FALSE(drawn("library-grid-strip"));
  state::SettingsStore::update(app(), [](tembro_core::settings::Settings& s) {
    s.layout_style = tembro_core::settings::LayoutStyle::Grid;
  });
  redraw();
  ASSERT_TRUE(drawn("library-grid-strip"));
  const ui::Bounds strip = window_->bounds_of("library-grid-strip");
  EXPECT_FLOAT_EQ(strip.size.height, 1.0f);
  EXPECT_NEAR(strip.size.width, window_->bounds_of("library-tabs").size.width + 48, 1.0f);
  EXPECT_GT(window_->bounds_of("library-grid").origin.y, strip.origin.y);
}

// Each card keeps a menu of its own: a right press opens the pressed card's menu, and a
// press on another card moves it there.
TEST_F(LibraryPageTest, ARightPressOnACardOpensThatCardsMenu) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  redraw();
  for (const CategoryRow& row : *page().albums()) {
    SCOPED_TRACE(row.name);
    const ui::Bounds card = window_->bounds_of(ui::ElementId("album", row.id).to_string());
    const ui::Point below_title{card.center().x, card.origin.y + card.size.height - 6};
    window_->simulate_mouse_down(below_title, ui::MouseButton::Right);
    window_->simulate_mouse_up(below_title, ui::MouseButton::Right);
    test_app().run_until_parked();
    redraw();
    ASSERT_TRUE(drawn("card-menu-metadata"));
    const ui::Bounds entry = window_->bounds_of("card-menu-metadata");
    // The menu opens at the press, over the card pressed.
    EXPECT_NEAR(entry.origin.x, below_title.x, 40);
    window_->simulate_keystrokes("escape");
    test_app().run_until_parked();
    redraw();
    EXPECT_FALSE(drawn("card-menu-metadata"));
  }
}

// The menu key opens the menu of the card the keyboard selected, over that card.
TEST_F(LibraryPageTest, TheMenuKeyOpensTheMenuOfTheSelectedCard) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  redraw();
  const ui::Bounds first =
      window_->bounds_of(ui::ElementId("album", page().albums()->at(0).id).to_string());
  const ui::Bounds second =
      window_->bounds_of(ui::ElementId("album", page().albums()->at(1).id).to_string());
  // A right press on the first card takes the focus to the grid; escape closes its menu.
  const ui::Point foot{first.center().x, first.origin.y + first.size.height - 6};
  window_->simulate_mouse_down(foot, ui::MouseButton::Right);
  window_->simulate_mouse_up(foot, ui::MouseButton::Right);
  test_app().run_until_parked();
  redraw();
  ASSERT_TRUE(drawn("card-menu-metadata"));
  window_->simulate_keystrokes("escape");
  test_app().run_until_parked();
  redraw();
  ASSERT_FALSE(drawn("card-menu-metadata"));
  // The arrows select from the start of the grid to the second card.
  for (int press = 0; press < 2 && page().grid_selection() != std::optional<std::size_t>(1);
       ++press) {
    window_->simulate_keystrokes("right");
    test_app().run_until_parked();
    redraw();
  }
  ASSERT_EQ(page().grid_selection(), std::optional<std::size_t>(1));
  window_->simulate_keystrokes("shift-f10");
  test_app().run_until_parked();
  redraw();
  ASSERT_TRUE(drawn("card-menu-metadata"));
  const ui::Bounds entry = window_->bounds_of("card-menu-metadata");
  EXPECT_GT(entry.origin.x, second.origin.x - 1);
  EXPECT_LT(entry.origin.x, second.origin.x + second.size.width);
}

// The play and delete buttons come with the pointer: none on a card never hovered, and
// those of the hovered card act on that card.
TEST_F(LibraryPageTest, ACardsButtonsComeOnHoverAndActOnThatCard) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  start(); // the controller plays through the player
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  redraw();
  const CategoryRow first = page().albums()->at(0);
  const CategoryRow second = page().albums()->at(1);
  const std::string play = ui::ElementId("card-play", second.id).to_string();
  const std::string remove = ui::ElementId("card-delete", second.id).to_string();
  EXPECT_FALSE(drawn(play));
  EXPECT_FALSE(drawn(ui::ElementId("card-play", first.id).to_string()));

  const ui::Bounds card = window_->bounds_of(ui::ElementId("album", second.id).to_string());
  window_->simulate_mouse_move({card.center().x, card.origin.y + 30});
  test_app().advance_clock(std::chrono::milliseconds(400)); // the overlay's fade
  redraw();
  ASSERT_TRUE(drawn(play));
  ASSERT_TRUE(drawn(remove));
  EXPECT_FALSE(drawn(ui::ElementId("card-play", first.id).to_string()));
  {
    // Each button shows its round plate in the 9 % surface tone, not a filled disc over it.
    const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app());
    ui::Hsla plate = surface_tone(theme, 0.09f);
    plate.a *= 0.8f;
    for (const std::string& id : {play, remove}) {
      SCOPED_TRACE(id);
      const ui::Point centre = window_->bounds_of(id).center();
      std::optional<ui::Hsla> face;
      for (const ui::Primitive& p : window_->scene().primitives()) {
        const auto* quad = std::get_if<ui::Quad>(&p);
        if (!quad || !quad->bounds.contains(centre)) continue;
        const auto* fill = std::get_if<ui::Hsla>(&quad->background.value);
        if (fill && fill->a > 0.01f) face = *fill;
      }
      ASSERT_TRUE(face);
      const ui::Rgba got = face->to_rgba(), want = plate.to_rgba();
      EXPECT_NEAR(got.r, want.r, 0.01f);
      EXPECT_NEAR(got.g, want.g, 0.01f);
      EXPECT_NEAR(got.b, want.b, 0.01f);
      EXPECT_NEAR(got.a, want.a, 0.02f);
    }
  }

  const std::size_t sent = sent_count();
  window_->simulate_click(window_->bounds_of(play).center());
  ASSERT_FALSE(events().empty());
  const auto* played = std::get_if<LibraryPageEvent::Play>(&events().back().value);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->key, SongListKey::album(second.id));
  // The songs are read apart from the loop: the play reaches the player before it goes.
  ASSERT_TRUE(wait([&] { return sent_count() > sent; }));
  EXPECT_FALSE(std::any_of(events().begin(), events().end(), [](const LibraryPageEvent& e) {
    return std::holds_alternative<LibraryPageEvent::Open>(e.value);
  })) << "the card beneath does not open too";

  window_->simulate_click(window_->bounds_of(remove).center());
  const auto* removed = std::get_if<LibraryPageEvent::Delete>(&events().back().value);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->key, SongListKey::album(second.id));
}

// What one card shows of its hover transitions in the last frame: the glow of the quad
// over its box, and the play button's plate, when it is painted.
struct CardLook {
  std::optional<ui::Quad> box;
  std::optional<ui::Quad> plate;
  bool plate_hitbox = false;
};

// Whether a painted box stands where an element was laid out: paint snaps its edges to
// device pixels.
bool painted_at(const ui::Bounds& painted, const ui::Bounds& laid_out) {
  return std::abs(painted.origin.x - laid_out.origin.x) < 1 &&
         std::abs(painted.origin.y - laid_out.origin.y) < 1 &&
         std::abs(painted.size.width - laid_out.size.width) < 1 &&
         std::abs(painted.size.height - laid_out.size.height) < 1;
}

CardLook card_look(const ui::test::TestWindow<ui::widgets::Root>& window, std::int64_t id) {
  CardLook seen;
  const ui::Bounds card = window.bounds_of(ui::ElementId("album", id).to_string());
  const std::optional<ui::Bounds> plate =
      window.window().debug_bounds(ui::ElementId("card-play-plate", id).to_string());
  for (const ui::Primitive& p : window.scene().primitives()) {
    const auto* quad = std::get_if<ui::Quad>(&p);
    if (!quad) continue;
    if (painted_at(quad->bounds, card)) seen.box = *quad;
    if (plate && painted_at(quad->bounds, *plate)) seen.plate = *quad;
  }
  for (const ui::Hitbox& hitbox : window.window().hitboxes())
    seen.plate_hitbox = seen.plate_hitbox || (plate && painted_at(hitbox.bounds, *plate));
  return seen;
}

// Cards fading under the pointer, the one it came to in and the one it left out, walk in
// their place in each frame of the fade without rendering again: the grid's view around
// them is not walked either, each frame is the one a full walk gives at that instant, and
// the glow and the buttons follow the eased progress from the frame that drew the change.
TEST_F(LibraryPageTest, CardsFadingUnderThePointerWalkInTheirPlaceWithoutRendering) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  start(); // the controller plays through the player
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  redraw();
  const std::int64_t blue = page().albums()->at(0).id;
  const std::int64_t green = page().albums()->at(1).id;
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app());
  const ui::Hsla plate_fill = surface_tone(theme, 0.09f).opacity(0.8f);
  // The card as it draws at glow strength s: border and surface alphas, the plate's
  // alpha, and whether the buttons take input.
  auto expect_look = [&](std::int64_t id, float s) {
    const CardLook seen = card_look(*window_, id);
    const ui::Div want =
        category_card::glow_style(ui::div(), {theme.colors.primary, theme.colors.surface}, s);
    ASSERT_TRUE(seen.box);
    EXPECT_NEAR(seen.box->border_color.a, s > 0 ? want.style().border_color->a : 0.0f, 1e-4);
    EXPECT_NEAR(std::get<ui::Hsla>(seen.box->background.value).a,
                std::get<ui::Hsla>(want.style().background->value).a, 1e-4);
    if (s > 0) {
      ASSERT_TRUE(seen.plate) << "the buttons show";
      EXPECT_NEAR(std::get<ui::Hsla>(seen.plate->background.value).a, plate_fill.a * s, 1e-4);
    } else {
      EXPECT_FALSE(seen.plate) << "the buttons are hidden";
    }
    EXPECT_EQ(seen.plate_hitbox, s > 0) << "the buttons take input only while they show";
  };
  auto kind_walked = [&](std::string_view type, bool ui::detail::ViewWalk::*what) {
    int n = 0;
    for (const ui::detail::ViewWalk& walk : ui::detail::last_frame_views(window_->window()))
      if (walk.type.find(type) != std::string_view::npos && walk.*what) ++n;
    return n;
  };
  window_->simulate_mouse_move(
      window_->bounds_of(ui::ElementId("album", blue).to_string()).center());
  test_app().advance_clock(std::chrono::milliseconds(400));
  redraw();
  expect_look(blue, 1);

  // The change renders both cards, in the frame the fades start from.
  window_->simulate_mouse_move(
      window_->bounds_of(ui::ElementId("album", green).to_string()).center());
  ASSERT_EQ(kind_walked("CellView", &ui::detail::ViewWalk::rendered), 2);
  const ui::Instant start = window_->window().frame_time();
  int steps = 0;
  // Up to the left card's settling, which renders it once more as a card never hovered.
  for (int ms = 1; ms < category_card::kHoverSettled.count(); ++ms) {
    SCOPED_TRACE(ms);
    const std::uint64_t presented = window_->platform_window().frames_presented();
    test_app().advance_clock(std::chrono::milliseconds(1));
    if (window_->platform_window().frames_presented() == presented) continue;
    ++steps;
    EXPECT_EQ(kind_walked("GridIsland", &ui::detail::ViewWalk::rendered) +
                  kind_walked("GridIsland", &ui::detail::ViewWalk::prepainted) +
                  kind_walked("GridIsland", &ui::detail::ViewWalk::painted),
              0)
        << "the grid walked";
    EXPECT_EQ(kind_walked("CellView", &ui::detail::ViewWalk::rendered), 0) << "a card rendered";
    EXPECT_GE(kind_walked("CellView", &ui::detail::ViewWalk::painted), 1) << "no card walked";
    const float t = std::min(
        1.0f, std::chrono::duration<float>(window_->window().frame_time() - start).count() /
                  std::chrono::duration<float>(category_card::kHoverFade).count());
    const float p = category_card::hover_ease(t);
    {
      SCOPED_TRACE("the card fading in");
      expect_look(green, p);
    }
    {
      SCOPED_TRACE("the card fading out");
      expect_look(blue, 1 - p);
    }

    const std::vector<ui::Primitive> stepped(window_->scene().primitives().begin(),
                                             window_->scene().primitives().end());
    const ui::Instant now = test_app().clock().now();
    test_app().clock().set(window_->window().frame_time());
    ui::detail::set_frame_reuse(window_->window(), false);
    redraw();
    ui::detail::set_frame_reuse(window_->window(), true);
    test_app().clock().set(now);
    EXPECT_TRUE(std::equal(stepped.begin(), stepped.end(), window_->scene().primitives().begin(),
                           window_->scene().primitives().end()))
        << "the step differs from a full walk";
  }
  EXPECT_GE(steps, 10) << "the cards fade";
  ASSERT_TRUE(drawn(ui::ElementId("card-play", green).to_string()));
  const std::size_t sent = sent_count();
  window_->simulate_click(window_->bounds_of(ui::ElementId("card-play", green).to_string()).center());
  ASSERT_FALSE(events().empty());
  const auto* played = std::get_if<LibraryPageEvent::Play>(&events().back().value);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->key, SongListKey::album(green));
  // The songs are read apart from the loop: the play reaches the player before it goes.
  ASSERT_TRUE(wait([&] { return sent_count() > sent; }));
}

// A press where a card's play button is: the button takes it while it shows, from the
// first frame of its fade in, and the card beneath does once the button has faded out.
TEST_F(LibraryPageTest, APressOnACardsButtonPlaysOnlyWhileTheButtonShows) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  struct Case {
    const char* name;
    bool leave;         // the pointer goes to the other card after the fade in
    int ms;             // then this long passes
    bool plays;         // or the card opens
  };
  const Case cases[] = {
      {"at the start of the fade in", false, 0, true},
      {"half way in", false, 150, true},
      {"half way out", true, 150, true},
      {"faded out, not yet settled", true, 320, false},
  };
  start(); // the controller plays through the player
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_page();
    ASSERT_TRUE(wait_loaded_lists(2, 0));
    redraw();
    const std::int64_t blue = page().albums()->at(0).id;
    const std::int64_t green = page().albums()->at(1).id;
    window_->simulate_mouse_move(
        window_->bounds_of(ui::ElementId("album", blue).to_string()).center());
    if (c.leave) {
      test_app().advance_clock(std::chrono::milliseconds(400));
      window_->simulate_mouse_move(
          window_->bounds_of(ui::ElementId("album", green).to_string()).center());
    }
    test_app().advance_clock(std::chrono::milliseconds(c.ms));
    const std::string play = ui::ElementId("card-play", blue).to_string();
    ASSERT_TRUE(drawn(play)) << "the button is laid out";
    // Pressed where it is, without a move first: the press meets the last frame's input.
    const ui::Point at = window_->bounds_of(play).center();
    const std::size_t sent = sent_count();
    window_->simulate_mouse_down(at);
    window_->simulate_mouse_up(at);
    ASSERT_FALSE(events().empty());
    if (c.plays) {
      const auto* played = std::get_if<LibraryPageEvent::Play>(&events().back().value);
      ASSERT_TRUE(played);
      EXPECT_EQ(played->key, SongListKey::album(blue));
      // The songs are read apart from the loop: the play reaches the player before the
      // page goes.
      ASSERT_TRUE(wait([&] { return sent_count() > sent; }));
    } else {
      const auto* opened = std::get_if<LibraryPageEvent::Open>(&events().back().value);
      ASSERT_TRUE(opened) << "the hidden button took the press";
      EXPECT_EQ(opened->key, SongListKey::album(blue));
    }
    TearDown();
  }
}

// Under reduced motion the transitions jump to their end: the card shows its glow and its
// buttons in the frame that draws the change, asks for no frames after it, and a card left
// drops its buttons at once.
TEST_F(LibraryPageTest, UnderReducedMotionTheHoverTransitionsJumpToTheirEnd) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  app().set_reduced_motion_override(true);
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  redraw();
  const std::int64_t blue = page().albums()->at(0).id;
  const std::int64_t green = page().albums()->at(1).id;
  const kelvane::theme::Theme& theme = kelvane::theme::Theme::global(app());
  auto border_alpha = [&](std::int64_t id) {
    const std::optional<ui::Quad> box = card_look(*window_, id).box;
    return box ? box->border_color.a : -1.0f;
  };
  auto plate_painted = [&](std::int64_t id) { return card_look(*window_, id).plate.has_value(); };
  window_->simulate_mouse_move(
      window_->bounds_of(ui::ElementId("album", blue).to_string()).center());
  EXPECT_NEAR(border_alpha(blue), theme.colors.primary.a, 1e-4);
  EXPECT_TRUE(plate_painted(blue));
  // No frame of a fade follows: the cards are not walked again.
  for (int ms = 0; ms < 100; ++ms) {
    const std::uint64_t presented = window_->platform_window().frames_presented();
    test_app().advance_clock(std::chrono::milliseconds(1));
    if (window_->platform_window().frames_presented() == presented) continue;
    for (const ui::detail::ViewWalk& walk : ui::detail::last_frame_views(window_->window()))
      if (walk.type.find("CellView") != std::string_view::npos)
        EXPECT_FALSE(walk.rendered || walk.prepainted || walk.painted) << "a card walked at " << ms;
  }

  window_->simulate_mouse_move(
      window_->bounds_of(ui::ElementId("album", green).to_string()).center());
  EXPECT_NEAR(border_alpha(blue), 0, 1e-4);
  EXPECT_FALSE(plate_painted(blue));
  EXPECT_TRUE(plate_painted(green));
  EXPECT_NEAR(border_alpha(green), theme.colors.primary.a, 1e-4);
}

// A card the pointer left fades its buttons out, and once the fade is over it draws as a
// card never hovered: no hidden buttons stay in the frame for every card a pointer passed.
TEST_F(LibraryPageTest, ACardLeftByThePointerDropsItsButtonsOnceTheFadeIsOver) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  redraw();
  const std::int64_t blue = page().albums()->at(0).id;
  const std::int64_t green = page().albums()->at(1).id;
  const std::string blue_play = ui::ElementId("card-play", blue).to_string();
  const std::string green_play = ui::ElementId("card-play", green).to_string();
  auto hover = [&](std::int64_t id) {
    window_->simulate_mouse_move(
        window_->bounds_of(ui::ElementId("album", id).to_string()).center());
    redraw();
  };
  auto pass = [&](int ms) {
    test_app().advance_clock(std::chrono::milliseconds(ms));
    test_app().run_until_parked();
    redraw();
  };

  hover(blue);
  pass(400);
  ASSERT_TRUE(drawn(blue_play));
  hover(green);
  pass(100);
  EXPECT_TRUE(drawn(blue_play)) << "still fading out";
  EXPECT_TRUE(drawn(green_play));
  pass(400);
  EXPECT_FALSE(drawn(blue_play));
  EXPECT_TRUE(drawn(green_play)) << "the hovered card keeps its buttons";
  pass(1000);
  EXPECT_TRUE(drawn(green_play));

  // Hovered again, the card fades its buttons in anew.
  hover(blue);
  pass(50);
  EXPECT_TRUE(drawn(blue_play));
  pass(400);
  EXPECT_TRUE(drawn(blue_play));
  EXPECT_FALSE(drawn(green_play));
}

// A card draws its hover layer while the pointer is over it. When a new album takes the
// first place under a pointer that did not move, the card that moved away lets go of
// its layer and the one now under the pointer takes it.
TEST_F(LibraryPageTest, HoverFollowsThePointerWhenCardsMoveUnderIt) {
  add_album_song("b.flac", "Blue");
  add_album_song("g.flac", "Green");
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  redraw();
  // Whether the card's play button shows: its plate is painted only with the layer.
  auto layer_shown = [&](std::int64_t id) {
    const auto plate =
        window_->window().debug_bounds(ui::ElementId("card-play-plate", id).to_string());
    if (!plate) return false;
    for (const ui::Primitive& primitive : window_->scene().primitives()) {
      const ui::Quad* quad = std::get_if<ui::Quad>(&primitive);
      if (quad && std::abs(quad->bounds.origin.x - plate->origin.x) < 0.5f &&
          std::abs(quad->bounds.origin.y - plate->origin.y) < 0.5f &&
          std::abs(quad->bounds.size.width - plate->size.width) < 0.5f)
        return true;
    }
    return false;
  };
  // Past the layer's fade.
  auto settle = [&] {
    for (int i = 0; i < 3; ++i) {
      test_app().advance_clock(std::chrono::milliseconds(400));
      test_app().run_until_parked();
      redraw();
    }
  };
  const std::int64_t blue = page().albums()->at(0).id;
  const std::int64_t green = page().albums()->at(1).id;
  const ui::Point pointer = window_->bounds_of(ui::ElementId("album", blue).to_string()).center();
  window_->simulate_mouse_move(pointer);
  settle();
  ASSERT_TRUE(layer_shown(blue));
  EXPECT_FALSE(layer_shown(green));

  add_album_song("a.flac", "Amber");
  broadcast({actor::LibraryEvent::Changed{}});
  ASSERT_TRUE(wait_loaded_lists(3, 0));
  settle();
  const std::int64_t amber = page().albums()->at(0).id;
  ASSERT_EQ(page().albums()->at(1).id, blue);
  ASSERT_TRUE(window_->bounds_of(ui::ElementId("album", amber).to_string()).contains(pointer));
  EXPECT_TRUE(layer_shown(amber));
  EXPECT_FALSE(layer_shown(blue));
  EXPECT_FALSE(layer_shown(green));

  // The pointer leaving the window takes the layer away too.
  window_->simulate_mouse_exit();
  settle();
  EXPECT_FALSE(layer_shown(amber));
}

// A card whose cover file is missing, or is not a picture, draws the placeholder of a card
// without a cover.
TEST_F(LibraryPageTest, AMissingOrBrokenCoverShowsThePlaceholder) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  add_album_song("c.flac", "Red");
  fs::create_directories(dir_ / "covers");
  const std::string missing(64, 'a');
  const std::string broken(64, 'b');
  { std::ofstream(dir_ / "covers" / (broken + "_256.jpg")) << "not a picture at all"; }
  auto set = library_
                 ->write([&](tembro_library::db::Connection& c) -> LibraryResult<bool> {
                   auto done = c.execute_batch(
                       "UPDATE albums SET cover_hash = '" + missing + "' WHERE name = 'Blue';\n"
                       "UPDATE albums SET cover_hash = '" + broken + "' WHERE name = 'Green';");
                   if (!done) return tl::unexpected(LibraryError(std::move(done.error())));
                   return true;
                 })
                 .recv_timeout(kPatience);
  ASSERT_TRUE(set && *set);
  open_page();
  ASSERT_TRUE(wait_loaded_lists(3, 0));
  // Past the image cache's reads.
  for (int i = 0; i < 5; ++i) {
    test_app().advance_clock(std::chrono::milliseconds(400));
    test_app().run_until_parked();
    redraw();
  }
  auto cover_fill = [&](std::size_t index) -> std::optional<ui::Fill> {
    const CategoryRow& row = page().albums()->at(index);
    const ui::Bounds card = window_->bounds_of(ui::ElementId("album", row.id).to_string());
    const ui::Point middle{card.center().x, card.origin.y + card.size.width / 2};
    const ui::Quad* quad = ui::test::quad_at(window_->scene(), middle);
    if (!quad) return std::nullopt;
    return quad->background;
  };
  ASSERT_EQ(page().albums()->at(2).name, "Red");
  const std::optional<ui::Fill> plain = cover_fill(2);
  ASSERT_TRUE(plain);
  EXPECT_EQ(cover_fill(0), plain) << "missing file";
  EXPECT_EQ(cover_fill(1), plain) << "not a picture";
}

TEST_F(LibraryPageTest, ReloadsOnTheEventsThatChangeCategoriesOnly) {
  struct Case {
    const char* name;
    actor::LibraryEvent event;
    bool reloads;
  };
  const Case cases[] = {
      {"changed", {actor::LibraryEvent::Changed{}}, true},
      {"playlists changed", {actor::LibraryEvent::PlaylistsChanged{}}, true},
      {"songs moved", {actor::LibraryEvent::SongsMoved{}}, true},
      {"metadata progress complete",
       {actor::LibraryEvent::Progress{5, 5, tembro_library::ProgressPhase::Metadata}},
       true},
      {"metadata progress partial",
       {actor::LibraryEvent::Progress{4, 5, tembro_library::ProgressPhase::Metadata}},
       false},
      {"import progress complete",
       {actor::LibraryEvent::Progress{5, 5, tembro_library::ProgressPhase::AddRoot}},
       false},
      {"sync report", {actor::LibraryEvent::Synced{}}, false},
  };
  open_page();
  ASSERT_TRUE(wait_loaded_lists(0, 0));
  std::size_t playlists = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    create_playlist(std::string("p") + c.name);
    ++playlists;
    broadcast(c.event);
    if (c.reloads) {
      EXPECT_TRUE(wait_loaded_lists(0, playlists));
    } else {
      // A changed event afterwards shows that the earlier one read nothing: the list
      // only grows once the later read lands, and never before the write.
      test_app().run_until_parked();
      EXPECT_EQ(page().playlists()->size(), playlists - 1);
      broadcast({actor::LibraryEvent::Changed{}});
      EXPECT_TRUE(wait_loaded_lists(0, playlists));
    }
  }
}

TEST_F(LibraryPageTest, AReadThatFailsKeepsTheListsAndDoesNotStrandThePageOnAFailure) {
  add_album_song("a.flac", "Blue");
  open_page();
  ASSERT_TRUE(wait_loaded_lists(1, 0));
  LogCapture log;
  library_->close().wait_blocking();
  act([](LibraryPage& p, LibraryPage::Cx& cx) { p.load(cx); });
  ASSERT_TRUE(wait([&] {
    return log.contains(tembro_core::logging::Level::Warn, "tembro::views::library_page",
                        "library page: cannot read categories: library is closed");
  }));
  EXPECT_EQ(page().albums()->size(), 1u);
  EXPECT_NE(page().open_state().kind, actor::OpenState::Kind::Failed);
  EXPECT_TRUE(page().loaded());
}

TEST_F(LibraryPageTest, AFailedConversionOffersStartFreshWhichRecoversTheLibrary) {
  { std::ofstream(dir_ / "old.db") << "not a database at all, but long enough to look"; }
  auto opened = actor::Library::open(dir_ / "fresh.db", dir_ / "old.db",
                                     tembro_library::covers::make_cover_sink(dir_ / "covers"));
  ASSERT_TRUE(opened);
  actor::Library broken = *opened;
  ASSERT_TRUE(broken.open_state()->wait_until(
      [](const actor::OpenState& s) { return s.kind != actor::OpenState::Kind::Opening; },
      std::chrono::steady_clock::now() + kPatience));
  open_page({.library = broken});
  ASSERT_EQ(page().open_state().kind, actor::OpenState::Kind::Failed);
  redraw();
  ASSERT_TRUE(drawn("library-retry-open"));
  ASSERT_TRUE(drawn("library-start-fresh"));
  EXPECT_FALSE(drawn("library-grid"));

  // Try again converts again and fails again; a start fresh asked while it runs is
  // ignored, or the library would be ready now. The buttons stay usable afterwards.
  act([](LibraryPage& p, LibraryPage::Cx& cx) {
    p.retry_open(cx);
    EXPECT_TRUE(p.reopening());
    p.start_fresh(cx);
  });
  ASSERT_TRUE(wait([&] { return !page().reopening(); }));
  EXPECT_EQ(page().open_state().kind, actor::OpenState::Kind::Failed);
  redraw();
  ASSERT_TRUE(drawn("library-start-fresh"));

  window_->simulate_click(window_->bounds_of("library-start-fresh").center());
  ASSERT_TRUE(wait([&] { return page().open_state().kind == actor::OpenState::Kind::Ready; }));
  redraw();
  EXPECT_TRUE(drawn("banner-import"));
  EXPECT_FALSE(drawn("library-start-fresh"));
  broken.close().wait_blocking();
}

// A library file that cannot be opened (a folder stands in its place) shows the failed
// page with a retry; once the file can be opened, the retry brings the page back.
TEST_F(LibraryPageTest, AnUnreadableLibraryFileRecoversWithRetry) {
  const fs::path file = dir_ / "blocked.db";
  fs::create_directories(file / "in-the-way");
  auto opened = actor::Library::open(file, std::nullopt,
                                     tembro_library::covers::make_cover_sink(dir_ / "covers"));
  ASSERT_TRUE(opened);
  actor::Library blocked = *opened;
  ASSERT_TRUE(blocked.open_state()->wait_until(
      [](const actor::OpenState& s) { return s.kind != actor::OpenState::Kind::Opening; },
      std::chrono::steady_clock::now() + kPatience));
  open_page({.library = blocked});
  ASSERT_EQ(page().open_state().kind, actor::OpenState::Kind::Failed);
  redraw();
  ASSERT_TRUE(drawn("library-retry-open"));
  // Nothing to start afresh from: only a failed conversion offers that.
  EXPECT_FALSE(drawn("library-start-fresh"));
  EXPECT_FALSE(drawn("library-grid"));

  fs::remove_all(file);
  window_->simulate_click(window_->bounds_of("library-retry-open").center());
  ASSERT_TRUE(wait([&] { return page().open_state().kind == actor::OpenState::Kind::Ready; }));
  ASSERT_TRUE(wait([&] { return page().loaded(); }));
  redraw();
  EXPECT_TRUE(drawn("banner-import"));
  EXPECT_FALSE(drawn("library-retry-open"));
  blocked.close().wait_blocking();
}

// A library written by a newer program is never opened here, so the page offers nothing to
// press: a retry could only fail the same way.
TEST_F(LibraryPageTest, ALibraryFromANewerProgramOffersNoRetry) {
  const fs::path file = dir_ / "newer.db";
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE songs (id INTEGER); PRAGMA user_version = 9999;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(handle);
  auto opened = actor::Library::open(file, std::nullopt,
                                     tembro_library::covers::make_cover_sink(dir_ / "covers"));
  ASSERT_TRUE(opened);
  actor::Library newer = *opened;
  ASSERT_TRUE(newer.open_state()->wait_until(
      [](const actor::OpenState& s) { return s.kind != actor::OpenState::Kind::Opening; },
      std::chrono::steady_clock::now() + kPatience));
  open_page({.library = newer});
  ASSERT_EQ(page().open_state().kind, actor::OpenState::Kind::Failed);
  redraw();
  EXPECT_THAT(window_->scene(),
              ui::test::HasText(tembro_core::i18n::t("library.open_error.too_new.title")));
  EXPECT_FALSE(drawn("library-retry-open"));
  EXPECT_FALSE(drawn("library-start-fresh"));
  newer.close().wait_blocking();
}

TEST_F(LibraryPageTest, GridActivationSkipsTheImportingCardAndTabsResetTheSelection) {
  add_album_song("a.flac", "Blue");
  add_album_song("b.flac", "Green");
  open_page();
  ASSERT_TRUE(wait_loaded_lists(2, 0));
  const CategoryRow first = page().albums()->at(0);
  // The page takes its busy state from the controller whenever the controller changes,
  // which it may do between two steps here: each step sets the importing card it needs.
  std::size_t items = 0;
  act([&](LibraryPage& p, LibraryPage::Cx& cx) {
    p.set_activity(true, false, cx);
    items = p.item_count();
  });
  EXPECT_EQ(items, 3u);
  struct Case {
    std::size_t index;
    bool opens;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{3, false}}) {
    SCOPED_TRACE(c.index);
    const std::size_t before = events().size();
    act([&](LibraryPage& p, LibraryPage::Cx& cx) {
      p.set_activity(true, false, cx);
      p.on_grid_activate(c.index, cx);
    });
    ASSERT_EQ(events().size(), before + (c.opens ? 1 : 0));
    if (c.opens) {
      const auto* open = std::get_if<LibraryPageEvent::Open>(&events().back().value);
      ASSERT_TRUE(open);
      EXPECT_EQ(open->key, (SongListKey{first.kind, first.id}));
    }
  }
  // The selection past the end goes when the importing card does.
  act([](LibraryPage& p, LibraryPage::Cx& cx) {
    p.set_activity(true, false, cx);
    p.on_grid_select(2, cx);
  });
  act([](LibraryPage& p, LibraryPage::Cx& cx) { p.set_activity(false, false, cx); });
  EXPECT_FALSE(page().grid_selection());
  act([](LibraryPage& p, LibraryPage::Cx& cx) {
    p.on_grid_select(1, cx);
    p.on_tab_change(7, cx);
  });
  EXPECT_EQ(page().tab(), 0);
  EXPECT_FALSE(page().grid_selection());
}

// The keyboard goes through the page in reading order: the import and rescan banners, the
// tab strip, then the grid as one stop however many cards it holds (its arrows move the
// selection); Enter or Space acts on the stop reached as a click does, and Tab past the
// grid comes round to the first banner again.
TEST_F(LibraryPageTest, TabGoesThroughBannersTabsAndGridAndEnterOrSpaceActsAsAClick) {
  for (const char* album : {"Blue", "Green", "Red", "Amber", "Teal", "Plum", "Sand"})
    add_album_song(std::string(album) + ".flac", album);
  open_page();
  ASSERT_TRUE(wait_loaded_lists(7, 0));
  redraw();
  auto last_is = [&]<class E>(E) {
    return !events().empty() && std::holds_alternative<E>(events().back().value);
  };
  auto on_grid = [&] { return page().grid_focus().is_focused(window_->window()); };
  // Each key after the frame of the one before, as a person presses them.
  auto press = [&](const std::string& keys) {
    std::istringstream words(keys);
    for (std::string key; words >> key;) {
      window_->simulate_keystrokes(key);
      test_app().run_until_parked();
      redraw();
    }
  };

  press("tab enter");
  EXPECT_TRUE(last_is(LibraryPageEvent::Import{})) << "Enter on the import banner";
  // The rescan banner is left for the end: a rescan of songs under no root removes them.
  press("tab tab");
  EXPECT_FALSE(on_grid()) << "the rescan banner and the tab strip come before the grid";
  press("tab");
  ASSERT_TRUE(on_grid());
  EXPECT_TRUE(window_->update([&](ui::widgets::Root&, ui::Window& w,
                                  ui::Context<ui::widgets::Root>& cx) {
    return kelvane::focus::is_focus_visible(page().grid_focus(), w, cx.app());
  })) << "the grid shows the kit's focus ring";

  const std::size_t before = events().size();
  press("space");
  EXPECT_EQ(events().size(), before) << "Space with no card selected opens nothing";
  press("right right");
  ASSERT_EQ(page().grid_selection(), 1u);
  press("space");
  ASSERT_EQ(events().size(), before + 1);
  const auto* open = std::get_if<LibraryPageEvent::Open>(&events().back().value);
  ASSERT_TRUE(open) << "Space opens the selected card";
  EXPECT_EQ(open->key, (SongListKey{page().albums()->at(1).kind, page().albums()->at(1).id}));
  press("right enter");
  open = std::get_if<LibraryPageEvent::Open>(&events().back().value);
  ASSERT_TRUE(open) << "Enter opens the selected card";
  EXPECT_EQ(open->key.id, page().albums()->at(2).id);

  const std::size_t opened = events().size();
  press("tab space");
  ASSERT_EQ(events().size(), opened + 1);
  EXPECT_TRUE(last_is(LibraryPageEvent::Import{}))
      << "Tab past the grid wraps to the first banner, and Space clicks it";
  press("shift-tab");
  EXPECT_TRUE(on_grid()) << "Shift+Tab goes back to the grid";
  press("shift-tab shift-tab");
  // Looked at before the rescan: the rescan removes the songs, and with them the card.
  EXPECT_EQ(page().grid_selection(), 2u) << "leaving the grid keeps its selection";
  press("enter");
  EXPECT_TRUE(last_is(LibraryPageEvent::Rescan{})) << "and on back to the rescan banner";
}

TEST_F(LibraryPageTest, RouteFamiliesDecideWhetherTheTabIsKept) {
  open_page();
  struct Step {
    route::Route route;
    std::uint8_t tab_after;
  };
  act([](LibraryPage& p, LibraryPage::Cx& cx) { p.on_tab_change(1, cx); });
  const Step steps[] = {
      {route::Route::folder(3), 1},   // into a folder of My Music
      {route::Route::my_music(), 1},  // and back
      {route::Route::playlists(), 0}, // another family
  };
  for (const Step& s : steps) {
    act([&](LibraryPage& p, LibraryPage::Cx& cx) { p.set_route(s.route, cx); });
    EXPECT_EQ(page().tab(), s.tab_after);
  }
}

TEST_F(LibraryPageTest, OpeningAndRemovingCategoriesMoveTheShell) {
  add_album_song("a.flac", "Arrival");
  const std::int64_t road = create_playlist("Road");
  open_page({.with_shell = true});
  ASSERT_TRUE(wait_loaded_lists(1, 1));
  const std::int64_t album = (*page().albums())[0].id;
  auto shell_route = [&] { return shell_->read(app()).current_route(); };
  auto send = [&](LibraryPageEvent event) {
    act([&](LibraryPage& p, LibraryPage::Cx& cx) { p.emit_event(std::move(event), cx); });
  };
  using E = LibraryPageEvent;
  struct Step {
    LibraryPageEvent event;
    route::Route shell_after;
  };
  const Step steps[] = {
      {E{E::Open{SongListKey::album(album)}}, route::Route::album(album)},
      // A removed category that is not the one shown leaves the page where it is.
      {E{E::CategoryGone{SongListKey::album(album + 1)}}, route::Route::album(album)},
      {E{E::CategoryGone{SongListKey::folder(album)}}, route::Route::album(album)},
      // The page of the removed category is left for the one before it.
      {E{E::CategoryGone{SongListKey::album(album)}}, route::Route::my_music()},
      {E{E::Open{SongListKey::playlist(road)}}, route::Route::playlist(road)},
      // Opening the page shown changes nothing.
      {E{E::Open{SongListKey::playlist(road)}}, route::Route::playlist(road)},
  };
  for (const Step& s : steps) {
    send(s.event);
    EXPECT_EQ(debug_form(shell_route()), debug_form(s.shell_after));
    // The page follows every navigation.
    EXPECT_EQ(debug_form(page().route()), debug_form(s.shell_after));
  }
  EXPECT_EQ(shell_->read(app()).history().size(), 2u); // My Music, the playlist
}

TEST_F(LibraryPageTest, ADialogHandedOverTwiceIsDrawnOnce) {
  open_page();
  ui::Entity<card_menu::ConfirmDelete> confirm = *page().confirm_delete();
  act([&](LibraryPage& p, LibraryPage::Cx& cx) {
    p.add_dialog_view(ui::AnyView(confirm), cx);
    p.set_controller_dialog(ui::AnyView(confirm), cx);
  });
  confirm.update(app(),
                 [&](card_menu::ConfirmDelete& d, ui::Context<card_menu::ConfirmDelete>& cx) {
                   d.open({SongListKey::playlist(1), "Road"}, window_->window(), cx);
                 });
  test_app().run_until_parked();
  redraw();
  // bounds_of aborts when more than one element matches.
  EXPECT_GT(window_->bounds_of("confirm-delete-ok").size.width, 0);
}

TEST_F(LibraryPageTest, DeletingAPlaylistAsksFirstAndOkRemovesOnlyTheLastTarget) {
  const std::int64_t road = create_playlist("Road");
  const std::int64_t rain = create_playlist("Rain");
  open_page({.route = route::Route::playlists()});
  ASSERT_TRUE(wait_loaded_lists(0, 2));
  const std::string road_text =
      tembro_core::i18n::t_with("actions.confirm.playlist", {{"name", "Road"}});

  // The card's delete asks the controller, which reads the name and opens the dialog.
  act([&](LibraryPage& p, LibraryPage::Cx& cx) {
    p.emit_event(LibraryPageEvent{LibraryPageEvent::Delete{SongListKey::playlist(road)}}, cx);
  });
  const ui::Entity<card_menu::ConfirmDelete> confirm = *page().confirm_delete();
  ASSERT_TRUE(wait([&] { return confirm.read(app()).is_open(); }));
  EXPECT_EQ(confirm.read(app()).pending()->name, "Road");
  (void)road_text;
  redraw();
  window_->simulate_click(window_->bounds_of("confirm-delete-cancel").center());
  EXPECT_FALSE(confirm.read(app()).is_open());

  act([&](LibraryPage& p, LibraryPage::Cx& cx) {
    p.emit_event(LibraryPageEvent{LibraryPageEvent::Delete{SongListKey::playlist(rain)}}, cx);
  });
  ASSERT_TRUE(wait([&] { return confirm.read(app()).is_open(); }));
  redraw();
  const ui::Point ok = window_->bounds_of("confirm-delete-ok").center();
  window_->simulate_click(ok);
  window_->simulate_click(ok); // the dialog is closed and holds no target any more
  ASSERT_TRUE(wait_loaded_lists(0, 1));
  EXPECT_EQ(page().playlists()->at(0).name, "Road");
}

TEST_F(LibraryPageTest, TheCreatePlaylistBannerOpensThePlaylistDialogThroughTheController) {
  open_page({.route = route::Route::playlists()});
  ASSERT_TRUE(wait_loaded_lists(0, 0));
  redraw();
  EXPECT_FALSE(drawn("banner-import"));
  window_->simulate_click(window_->bounds_of("banner-create-playlist").center());
  redraw();
  EXPECT_TRUE(drawn("playlist-create"));
}

// ---- The song list inside the page: its menu and its playing mark

class SongListInPageTest : public LibraryPageTest {
 protected:
  // An album of three songs and two playlists; the page opens on the album or `route`.
  void SetUp() override {
    start(); // rows play into a real player
    for (const char* file : {"a.flac", "b.flac", "c.flac"})
      songs_.push_back(add_album_song(file, "Blue"));
    road_ = create_playlist("Road");
    night_ = create_playlist("Night");
  }
  void open_list(std::optional<route::Route> route = std::nullopt) {
    std::int64_t album = 0;
    auto reply = library_->categories().recv_timeout(kPatience);
    ASSERT_TRUE(reply && *reply);
    album = (*reply)->albums.at(0).id;
    open_page({.route = route ? *route : route::Route::album(album)});
    ASSERT_TRUE(wait([&] {
      const auto& list = page().song_list();
      return list && list->read(app()).state() == song_list::SongListState::Loaded;
    }));
    // The controller's playlists, which the menu lists.
    ASSERT_TRUE(wait([&] {
      auto ctl = library_ctl::LibraryCtlHandle::get(app());
      return ctl && ctl->read(app()).playlists() && ctl->read(app()).playlists()->size() == 2;
    }));
    redraw();
  }
  const song_list::SongList& list() { return page().song_list()->read(app()); }
  ui::Point row_centre(std::size_t row) {
    return window_->bounds_of(ui::ElementId("song-row", static_cast<std::int64_t>(row)).to_string())
        .center();
  }
  std::vector<std::int64_t> playlist_songs(std::int64_t playlist) {
    std::vector<std::int64_t> ids;
    auto reply = library_->songs_in(SongListKey::playlist(playlist)).recv_timeout(kPatience);
    if (reply && *reply)
      for (const tembro_core::Song& song : **reply)
        ids.push_back(song.id.library_id().value_or(0));
    return ids;
  }
  // The entry ids of a menu, "-" for a separator, a submenu's after ">" and "<".
  static std::vector<std::string> entry_ids(const kelvane::menu::Menu& menu) {
    std::vector<std::string> out;
    for (const kelvane::menu::MenuItem& item : menu.items) {
      const kelvane::menu::Item* i = item.as_item();
      if (!i) {
        out.push_back("-");
        continue;
      }
      out.push_back(i->id.to_string() + (i->danger ? " (danger)" : ""));
      if (i->submenu) {
        out.push_back(">");
        for (const std::string& sub : entry_ids(*i->submenu))
          out.push_back(sub);
        out.push_back("<");
      }
    }
    return out;
  }
  kelvane::menu::Menu build_menu() {
    return song_list::song_menu(page().song_list()->downgrade(), kelvane::menu::Menu(),
                                window_->window(), app());
  }

  std::vector<std::int64_t> songs_;
  std::int64_t road_ = 0;
  std::int64_t night_ = 0;
};

TEST_F(SongListInPageTest, ARightPressOnARowOpensItsMenuAndAPlaylistEntryAddsThatSong) {
  open_list();
  window_->simulate_mouse_down(row_centre(1), ui::MouseButton::Right);
  window_->simulate_mouse_up(row_centre(1), ui::MouseButton::Right);
  test_app().advance_clock(std::chrono::milliseconds(300));
  EXPECT_EQ(list().selected(), 1u);
  for (const char* id : {"song-menu-add", "song-menu-timeline", "song-menu-lyrics",
                         "song-menu-metadata", "song-menu-save-as"})
    EXPECT_TRUE(drawn(id)) << id;
  EXPECT_FALSE(drawn("song-menu-remove")); // an album's list
  EXPECT_FALSE(player().queue().current);  // the right press does not play

  window_->simulate_click(window_->bounds_of("song-menu-add").center());
  test_app().advance_clock(std::chrono::milliseconds(300));
  const std::string entry = ui::ElementId("song-menu-playlist", road_).to_string();
  ASSERT_TRUE(drawn(entry));
  EXPECT_TRUE(drawn("song-menu-new-playlist"));
  window_->simulate_click(window_->bounds_of(entry).center());
  EXPECT_TRUE(wait([&] { return playlist_songs(road_) == std::vector<std::int64_t>{songs_[1]}; }));
  EXPECT_TRUE(playlist_songs(night_).empty());
}

TEST_F(SongListInPageTest, TheMenuKeyOpensTheMenuOfTheSelectedRow) {
  open_list();
  act([&](LibraryPage&, LibraryPage::Cx& cx) {
    page().song_list()->update(cx.app(), [](song_list::SongList& l, song_list::SongList::Cx& lcx) {
      l.select_row(2, lcx);
    });
  });
  window_->window().focus(list().focus());
  window_->simulate_keystrokes("shift-f10");
  test_app().advance_clock(std::chrono::milliseconds(300));
  ASSERT_TRUE(drawn("song-menu-save-as"));
  EXPECT_EQ(list().menu_row(), 2u);
}

// The rows are one tab stop, with the kit's focus ring: reached with Tab, the arrows move
// the selection without playing, and Space or Enter plays the selected row as a click does.
TEST_F(SongListInPageTest, TabReachesTheRowsAndSpaceOrEnterPlaysTheSelectedRow) {
  open_list();
  auto on_rows = [&] { return list().focus().is_focused(window_->window()); };
  auto press = [&](const std::string& keys) {
    std::istringstream words(keys);
    for (std::string key; words >> key;) {
      window_->simulate_keystrokes(key);
      test_app().run_until_parked();
      redraw();
    }
  };
  int presses = 0;
  do {
    press("tab");
  } while (!on_rows() && ++presses < 4);
  ASSERT_TRUE(on_rows()) << "Tab reaches the rows";
  EXPECT_TRUE(
      window_->update([&](ui::widgets::Root&, ui::Window& w, ui::Context<ui::widgets::Root>& cx) {
        return kelvane::focus::is_focus_visible(list().focus(), w, cx.app());
      }));
  press("down down");
  EXPECT_EQ(list().selected(), 1u);
  EXPECT_FALSE(player().queue().current) << "the arrows only move the selection";
  press("space");
  EXPECT_TRUE(wait([&] { return is_current(SongRef::library(songs_[1])); })) << "Space";
  press("down enter");
  EXPECT_TRUE(wait([&] { return is_current(SongRef::library(songs_[2])); })) << "Enter";
  EXPECT_TRUE(on_rows());
}

TEST_F(SongListInPageTest, MenuEntriesDependOnTheListShown) {
  open_list();
  const std::string road = ui::ElementId("song-menu-playlist", road_).to_string();
  const std::string night = ui::ElementId("song-menu-playlist", night_).to_string();
  const std::vector<std::string> album_menu = {"song-menu-add",
                                               ">",
                                               road,
                                               night,
                                               "-",
                                               "song-menu-new-playlist",
                                               "<",
                                               "-",
                                               "song-menu-timeline",
                                               "song-menu-lyrics",
                                               "song-menu-metadata",
                                               "song-menu-save-as"};
  std::vector<std::string> ids = entry_ids(build_menu());
  // The playlists come in the controller's order, whatever it is.
  if (ids.size() > 3 && ids[2] == night) std::swap(ids[2], ids[3]);
  EXPECT_EQ(ids, album_menu);
  EXPECT_EQ(list().menu_row(), 0u); // nothing selected: the first song
}

TEST_F(SongListInPageTest, InAPlaylistTheMenuRemovesTheFirstSongWhenNoRowIsSelected) {
  ASSERT_TRUE(library_->add_to_playlist(road_, songs_[0]).recv_timeout(kPatience));
  ASSERT_TRUE(library_->add_to_playlist(road_, songs_[2]).recv_timeout(kPatience));
  open_list(route::Route::playlist(road_));
  ASSERT_EQ(list().rows()->size(), 2u);
  ASSERT_FALSE(list().selected());
  kelvane::menu::Menu menu = build_menu();
  const std::vector<std::string> ids = entry_ids(menu);
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[ids.size() - 2], "-");
  EXPECT_EQ(ids.back(), "song-menu-remove (danger)");
  (*menu.items.back().as_item()->handler)(window_->window(), app());
  EXPECT_TRUE(wait([&] { return playlist_songs(road_) == std::vector<std::int64_t>{songs_[2]}; }));
}

// Each dialog entry of a row's menu opens its dialog for that row's song, through the
// controller's openers; the lyrics and the timeline entries are never swapped. What the
// dialogs show is the program tests' part.
TEST_F(SongListInPageTest, TheDialogEntriesOpenTheirDialogsForTheRowsSong) {
  state::LibraryGlobal::install(app(), *library_);
  auto ops = tembro_library::metadata_ops::MetadataOps::start(*library_, dir_ / "covers");
  ASSERT_TRUE(ops);
  app().set_global(state::MetadataOpsSlot{*ops});
  open_list();
  act([&](LibraryPage&, LibraryPage::Cx& cx) {
    page().song_list()->update(cx.app(), [](song_list::SongList& l, song_list::SongList::Cx& lcx) {
      l.select_row(1, lcx);
    });
  });
  const SongRef song = SongRef::library(songs_[1]);
  auto choose = [&](std::string_view id) {
    kelvane::menu::Menu menu = build_menu();
    for (const kelvane::menu::MenuItem& item : menu.items) {
      const kelvane::menu::Item* i = item.as_item();
      if (i && i->id.to_string() == id) (*i->handler)(window_->window(), app());
    }
    redraw();
  };
  auto slots = [&]() -> library_ctl::DialogSlots& {
    return library_ctl::LibraryCtlHandle::get(app())->update(
        app(), [](library_ctl::LibraryCtl & c, library_ctl::LibraryCtl::Cx&) -> auto& {
          return c.dialog_slots();
        });
  };

  struct TextCase {
    const char* entry;
    views::dialogs::TextDialogKind kind;
  };
  for (const TextCase c :
       {TextCase{"song-menu-lyrics", views::dialogs::TextDialogKind::Lyrics},
        TextCase{"song-menu-timeline", views::dialogs::TextDialogKind::Timeline}}) {
    SCOPED_TRACE(c.entry);
    choose(c.entry);
    const std::optional<ui::AnyView>& view =
        c.kind == views::dialogs::TextDialogKind::Lyrics ? slots().lyrics : slots().timeline;
    ASSERT_TRUE(view);
    auto dialog = view->downcast<dialogs::text_dialog::TextDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->read(app()).is_open());
    EXPECT_EQ(dialog->read(app()).kind(), c.kind);
    EXPECT_EQ(dialog->read(app()).song(), std::optional<SongRef>(song));
    dialog->update(
        app(), [&](dialogs::text_dialog::TextDialog& d, dialogs::text_dialog::TextDialog::Cx& dcx) {
          d.close(window_->window(), dcx);
        });
  }

  choose("song-menu-save-as");
  ASSERT_TRUE(slots().save_as);
  auto save_as = slots().save_as->downcast<dialogs::save_as::SaveAsDialog>();
  ASSERT_TRUE(save_as);
  ASSERT_TRUE(wait([&] {
    return std::holds_alternative<dialogs::save_as::SourceInfo>(save_as->read(app()).source());
  }));
  EXPECT_TRUE(save_as->read(app()).is_open());
  EXPECT_EQ(std::get<dialogs::save_as::SourceInfo>(save_as->read(app()).source()).title, "b.flac");
  save_as->update(app(),
                  [&](dialogs::save_as::SaveAsDialog& d, dialogs::save_as::SaveAsDialog::Cx& dcx) {
                    d.cancel(window_->window(), dcx);
                  });

  // The editor comes for the row's song with the album as its group.
  choose("song-menu-metadata");
  ASSERT_TRUE(wait([&] { return slots().editor.has_value(); }));
  auto editor = slots().editor->downcast<dialogs::metadata::MetadataDialog>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->read(app()).song(), song);
  EXPECT_TRUE(wait([&] { return editor->read(app()).editor().has_value(); }));
  EXPECT_TRUE(editor->read(app()).is_open());
}

TEST_F(SongListInPageTest, ThePlayingRowIsAnAnchorOfTheBarsAndThePausedRowShowsStillBars) {
  open_list();
  // Under whichever of the list's views draws the rows.
  auto anchors = [&]() -> std::size_t {
    const playing_bars::Anchors* all = playing_bars::Anchors::get(app());
    if (!all) return 0;
    std::size_t rects = 0;
    for (const auto& entry : all->entries)
      rects += entry.second.size();
    return rects;
  };
  window_->simulate_click(row_centre(1));
  ASSERT_TRUE(wait([&] { return is_current(SongRef::library(songs_[1])) && player().playing(); }));
  // Under the pointer the row shows its pause icon instead.
  redraw();
  EXPECT_EQ(anchors(), 0u);
  window_->simulate_mouse_move(row_centre(2));
  redraw();
  EXPECT_EQ(anchors(), 1u);
  // A second click on the playing row pauses it: still bars of its own, no anchor.
  window_->simulate_click(row_centre(1));
  ASSERT_TRUE(wait([&] { return !player().playing(); }));
  window_->simulate_mouse_move(row_centre(2));
  redraw();
  EXPECT_EQ(anchors(), 0u);
  EXPECT_TRUE(drawn("song-row-index:1")); // the still bars' layer
}

// Enough rows to scroll well past the banner's collapse; the files only need to exist.
class LongSongListTest : public SongListInPageTest {
 protected:
  void SetUp() override {
    SongListInPageTest::SetUp();
    for (int i = 0; i < 40; ++i) {
      store::ScannedSong row;
      row.album = "Blue";
      row.artist = "Ada";
      row.artist = "Ada";
      row.title = fmt::format("z{:02}", i);
      // Beside the album's other files: without an album artist the folder is the album's.
      const fs::path file = shared_tone("a.flac").parent_path() / fmt::format("z{:02}.flac", i);
      std::ofstream(file) << "not played here";
      add_song(file, row);
    }
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      test_app().run_until_parked();
      redraw();
    }
  }
  // Positive: the rows move up, as a wheel turned towards the user.
  void scroll_down(float px) {
    window_->simulate_scroll(rows_centre(), {ui::ScrollDelta::Unit::Pixels, {0, -px}});
    settle();
  }
  float row_y() {
    return window_
        ->bounds_of(ui::ElementId("song-row", static_cast<std::int64_t>(kRow)).to_string())
        .origin.y;
  }
  bool collapsed() { return list().banner_collapsed(); }
  ui::Point rows_centre() { return window_->bounds_of("song-list-rows").center(); }
  static constexpr std::size_t kRow = 8;
};

// A list of 43 rows is still one tab stop: Tab from the rows goes on to the next control,
// not to a row, and the selection the keys move is kept in view.
TEST_F(LongSongListTest, TheLongListIsOneTabStopAndTheSelectedRowStaysInView) {
  open_list();
  auto on_rows = [&] { return list().focus().is_focused(window_->window()); };
  auto press = [&](const char* key) {
    window_->simulate_keystrokes(key);
    settle();
  };
  for (int i = 0; i < 4 && !on_rows(); ++i)
    press("tab");
  ASSERT_TRUE(on_rows());
  press("tab");
  EXPECT_FALSE(on_rows()) << "one Tab leaves the rows";
  for (int i = 0; i < 4 && !on_rows(); ++i)
    press("tab");
  ASSERT_TRUE(on_rows());
  press("end");
  ASSERT_EQ(list().selected(), list().rows()->size() - 1);
  const std::string last =
      ui::ElementId("song-row", static_cast<std::int64_t>(list().rows()->size() - 1)).to_string();
  ASSERT_TRUE(drawn(last)) << "the last row is scrolled into view";
  const ui::Bounds rows = window_->bounds_of("song-list-rows");
  EXPECT_LE(window_->bounds_of(last).bottom(), rows.bottom() + 0.5f);
  press("home");
  EXPECT_EQ(list().selected(), 0u);
  EXPECT_TRUE(drawn(ui::ElementId("song-row", std::int64_t{0}).to_string()));
}

TEST_F(LongSongListTest, TheRowsFollowTheWheelAcrossTheCollapseAndBack) {
  open_list();
  settle();
  ASSERT_FALSE(collapsed());
  const float start = row_y();
  float scrolled = 0;
  bool seen_collapse = false;
  // Down past the threshold: the collapse trades the banner's height for scroll distance,
  // so on screen the rows move by the wheel's distance only.
  for (int step = 0; step < 6; ++step) {
    scroll_down(40);
    scrolled += 40;
    seen_collapse |= collapsed();
    EXPECT_NEAR(row_y(), start - scrolled, 0.5f) << "after " << scrolled << " px";
  }
  ASSERT_TRUE(seen_collapse);
  // Back up to the top: the banner opens again and the rows are where they started.
  for (int step = 0; step < 8; ++step)
    scroll_down(-40);
  EXPECT_FALSE(collapsed());
  EXPECT_NEAR(row_y(), start, 0.5f);
}

// The banner is re-read from the rows' position on input over them, not only when a frame
// notices that the rows moved.
TEST_F(LongSongListTest, AWheelOrAPointerMoveOverTheRowsReChecksTheBanner) {
  open_list();
  settle();
  for (const char* input : {"move", "wheel"}) {
    SCOPED_TRACE(input);
    scroll_down(400);
    ASSERT_TRUE(collapsed());
    // Open the banner while the rows stay deep down, as a stale flag would have it.
    page().song_list()->update(app(), [](song_list::SongList& l, song_list::SongList::Cx& lcx) {
      l.update_banner_collapse(0, lcx);
    });
    settle();
    ASSERT_FALSE(collapsed());
    if (std::string_view(input) == "move") {
      window_->simulate_mouse_move(rows_centre() + ui::Point{0, 20});
    } else {
      window_->simulate_scroll(rows_centre(), {ui::ScrollDelta::Unit::Pixels, {0, -1}});
    }
    settle();
    EXPECT_TRUE(collapsed());
    scroll_down(-2000);
  }
}

// A row whose file is gone is drawn as such and a click on it says so instead of playing.
TEST_F(SongListInPageTest, AClickOnARowWhoseFileIsGoneShowsAToastAndPlaysNothing) {
  tembro_core::i18n::current_language.store(tembro_core::i18n::Language::English);
  store::ScannedSong row;
  row.album = "Blue";
  row.artist = "Ada";
  row.title = "zz lost";
  add_song(shared_tone("a.flac").parent_path() / "zz-lost.flac", row); // never on disk
  open_list();
  ASSERT_EQ(list().rows()->size(), 4u);
  std::size_t lost = 0;
  while (lost < list().rows()->size() && (*list().rows())[lost].title != "zz lost")
    ++lost;
  ASSERT_TRUE(list().row_missing(lost));
  auto toasts = [&] {
    return kelvane::toast::queue_for(window_->window().id(), app()).entries.size();
  };
  const std::size_t before = toasts();
  window_->simulate_click(row_centre(lost));
  test_app().run_until_parked();
  redraw();
  EXPECT_FALSE(player().queue().current);
  ASSERT_EQ(toasts(), before + 1);
  const kelvane::toast::Toast& shown =
      kelvane::toast::queue_for(window_->window().id(), app()).entries.back().toast;
  EXPECT_EQ(shown.message.view(),
            "The file for \u201czz lost\u201d was not found. It may have been deleted or renamed.");
  // The rows whose files are there still play.
  window_->simulate_click(row_centre(0));
  EXPECT_TRUE(wait([&] { return is_current(SongRef::library(songs_[0])); }));
}

// ---- The card's own rules

TEST(CategoryCard, HoverEaseFollowsTheCurve) {
  struct Case {
    float p, expected;
  };
  for (const Case& c :
       {Case{0.1f, 0.0259f}, Case{0.25f, 0.2366f}, Case{0.5f, 0.7756f}, Case{0.75f, 0.9594f},
        Case{0.9f, 0.9944f}, Case{1.0f, 1.0f}, Case{2.0f, 1.0f}}) {
    SCOPED_TRACE(c.p);
    EXPECT_NEAR(category_card::hover_ease(c.p), c.expected, 1e-4);
  }
  EXPECT_GT(category_card::hover_ease(0), 0);
  EXPECT_LT(category_card::hover_ease(-1), 1e-12);
}

TEST(CategoryCard, CoverFileOnlyForCoverHashesOfAlbumsAndFolders) {
  struct Case {
    const char* name;
    LibraryCategoryKind kind;
    std::optional<std::string> hash;
    bool with_dir;
    std::optional<std::string> file;
  };
  // What the cover cache names its files by: 64 lower-case hexadecimal digits.
  const std::string hash = std::string(32, 'a') + std::string(32, '9');
  std::string upper = hash;
  upper[0] = 'A';
  const Case cases[] = {
      {"album", LibraryCategoryKind::Album, hash, true, hash + "_256.jpg"},
      {"folder", LibraryCategoryKind::Folder, hash, true, hash + "_256.jpg"},
      {"playlist with a hash", LibraryCategoryKind::Playlist, hash, true, std::nullopt},
      {"upper case, which the cache never writes", LibraryCategoryKind::Album, upper, true,
       std::nullopt},
      {"short hash", LibraryCategoryKind::Album, "ff", true, std::nullopt},
      {"dash in hash", LibraryCategoryKind::Album, hash.substr(0, 63) + "-", true, std::nullopt},
      {"path in hash", LibraryCategoryKind::Album, "../" + hash.substr(3), true, std::nullopt},
      {"empty hash", LibraryCategoryKind::Album, "", true, std::nullopt},
      {"no folder", LibraryCategoryKind::Album, hash, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CategoryRow row;
    row.kind = c.kind;
    row.cover_hash = c.hash;
    auto file = category_card::cover_file(row, c.with_dir ? std::optional<fs::path>("/covers")
                                                          : std::nullopt);
    if (c.file) {
      ASSERT_TRUE(file);
      EXPECT_EQ(*file, fs::path("/covers") / *c.file);
    } else {
      EXPECT_FALSE(file);
    }
  }
}

TEST(CategoryCard, ColourTextsParseOrFallBack) {
  auto blue = category_card::parse_hex_color("  #1E90FF ");
  ASSERT_TRUE(blue);
  EXPECT_NEAR(blue->h, 0.5822f, 1e-3);
  EXPECT_NEAR(blue->s, 1.0f, 1e-3);
  EXPECT_NEAR(blue->l, 0.5588f, 1e-3);
  for (const char* bad : {"", "#12345g", "blue", "#12"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(category_card::parse_hex_color(bad));
  }
}

TEST(CategoryCard, GlowAtRestAndFullStrength) {
  const ui::Hsla card{0.5f, 1, 0.5f, 1};
  const ui::Hsla surface{0, 0, 1, 1};
  ui::Div rest = category_card::glow_style(ui::div(), {card, surface}, 0);
  EXPECT_FLOAT_EQ(rest.style().border_color->a, 0);
  EXPECT_FLOAT_EQ(std::get<ui::Hsla>(rest.style().background->value).a, 0.4f);
  EXPECT_TRUE(!rest.style().shadows || rest.style().shadows->empty());
  ui::Div full = category_card::glow_style(ui::div(), {card, surface}, 1);
  EXPECT_FLOAT_EQ(full.style().border_color->a, 1);
  EXPECT_FLOAT_EQ(std::get<ui::Hsla>(full.style().background->value).a, 0.6f);
  ASSERT_EQ(full.style().shadows->size(), 1u);
  EXPECT_FLOAT_EQ(full.style().shadows->at(0).color.a, 0.25f);
  EXPECT_FLOAT_EQ(full.style().shadows->at(0).blur, 20);
}

TEST(LibraryGrid, MinimumItemWidthFollowsTheWindow) {
  EXPECT_NEAR(min_item_width(1200), 136.5f, 1e-3);
  EXPECT_FLOAT_EQ(min_item_width(700), 128);
  EXPECT_FLOAT_EQ(min_item_width(0), 128);
}

} // namespace
} // namespace tembro::views::library_page

namespace tembro::views::library_page {
namespace {

// Draws the page in both themes with real fonts, as a person sees it, and leaves the
// pictures in the build tree (library_page_<state>_<theme>.png) to be looked at.
class LibraryPageScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    UI_SKIP_WITHOUT_GL();
    ui::test::TestOptions options;
    options.text = ui::TextMode::Real;
    app_.emplace(options);
    app_->set_asset_source(kelvane::icon::asset_source());
    kelvane::init(app_->cx());
    auto opened = actor::Library::open(dir_ / "library.db", std::nullopt, nullptr);
    ASSERT_TRUE(opened);
    library_.emplace(std::move(*opened));
    ASSERT_TRUE(library_->open_state()->wait_until(
        [](const actor::OpenState& s) { return s.kind == actor::OpenState::Kind::Ready; },
        std::chrono::steady_clock::now() + kPatience));
  }
  void TearDown() override {
    window_.reset();
    page_.reset();
    if (app_) app_->run_until_parked();
    if (library_) library_->close().wait_blocking();
  }

  void add_album(const std::string& album, const std::string& artist, int songs) {
    // Real files, so that the song list draws them as present rows.
    const fs::path folder = dir_ / "music" / album;
    fs::create_directories(folder);
    for (int i = 0; i < songs; ++i) {
      store::ScannedSong row;
      row.path = folder / ("song-" + std::to_string(i) + ".flac");
      fs::copy_file(shared_tone("screens", 2.0), row.path, fs::copy_options::overwrite_existing);
      row.album = album;
      row.artist = artist;
      row.album_artist = artist;
      row.title = album + " " + std::to_string(i + 1);
      row.track_no = static_cast<std::uint32_t>(i + 1);
      row.duration = 181 + i;
      auto written = library_
                         ->write([row](tembro_library::db::Connection& c) -> LibraryResult<void> {
                           store::FolderIdCache cache;
                           auto up = store::upsert_song(c, row, cache);
                           if (!up) return tl::unexpected(LibraryError(up.error()));
                           return {};
                         })
                         .recv_timeout(kPatience);
      ASSERT_TRUE(written && *written);
    }
  }

  void open(route::Route route) {
    LibraryPageSetup setup;
    setup.library = library_;
    setup.route = route;
    setup.ctl.spawn_watcher = [](actor::Library, tembro_library::watcher::WatchTimings)
        -> tl::expected<tembro_library::watcher::WatcherHandle, std::error_code> {
      return tl::unexpected(std::make_error_code(std::errc::operation_not_supported));
    };
    window_.emplace(app_->open_window<ui::widgets::Root>(
        ui::Size{1100, 720}, [&](ui::Window& window, ui::App& cx) {
          page_.emplace(LibraryPage::create(std::move(setup), window, cx));
          return ui::widgets::Root::make(ui::AnyView(*page_), window, cx);
        }));
    ASSERT_TRUE(app_->run_until([&] { return page_->read(app_->cx()).loaded(); }, kPatience));
    app_->advance_clock(std::chrono::seconds(1));
  }

  void shoot(const std::string& name) {
    using kelvane::theme::Theme;
    for (const auto mode : {kelvane::theme::ThemeMode::Light, kelvane::theme::ThemeMode::Dark}) {
      kelvane::theme::ThemeOverrides overrides;
      overrides.mode = mode;
      Theme::update_config(overrides, app_->cx());
      app_->advance_clock(std::chrono::milliseconds(400));
      ui::test::Pixels pixels = window_->read_pixels(Theme::global(app_->cx()).colors.surface);
      ASSERT_FALSE(pixels.rgba8.empty());
      const std::string file =
          "library_page_" + name +
          (mode == kelvane::theme::ThemeMode::Light ? "_light.png" : "_dark.png");
      EXPECT_TRUE(ui::test::write_png(pixels, file)) << file;
    }
  }

  tembro_audio::test::TempDir dir_;
  std::optional<ui::test::TestApp> app_;
  std::optional<actor::Library> library_;
  std::optional<ui::test::TestWindow<ui::widgets::Root>> window_;
  std::optional<ui::Entity<LibraryPage>> page_;
};

TEST_F(LibraryPageScreens, EmptyLibraryInvitesAnImport) {
  open(route::Route::my_music());
  shoot("empty");
}

TEST_F(LibraryPageScreens, AlbumGridWithAHoveredCard) {
  const char* albums[] = {"Blue Hours",     "Cold Water", "Desert Lights",
                          "Evening Trains", "Far North",  "Glass Harbour",
                          "High Tide",      "Iron Bells", "June"};
  int i = 0;
  for (const char* a : albums) {
    add_album(a, i % 2 ? "Ada Lind" : "", 2 + i % 3);
    ++i;
  }
  open(route::Route::my_music());
  const ui::Bounds card = window_->bounds_of(
      ui::ElementId("album", page_->read(app_->cx()).albums()->at(1).id).to_string());
  window_->simulate_mouse_move(card.center());
  app_->advance_clock(std::chrono::milliseconds(400));
  shoot("albums");
}

TEST_F(LibraryPageScreens, AlbumSongList) {
  add_album("Blue Hours", "Ada Lind", 12);
  open(route::Route::my_music());
  const CategoryRow album = page_->read(app_->cx()).albums()->at(0);
  page_->update(app_->cx(), [&](LibraryPage& p, LibraryPage::Cx& cx) {
    p.set_route(route::Route::category(album.kind, album.id), cx);
  });
  ASSERT_TRUE(app_->run_until(
      [&] {
        const auto& list = page_->read(app_->cx()).song_list();
        return list && list->read(app_->cx()).state() == song_list::SongListState::Loaded;
      },
      kPatience));
  app_->advance_clock(std::chrono::seconds(1));
  shoot("song_list");
}

} // namespace
} // namespace tembro::views::library_page
