// Frame reuse: in a frame that follows no input and no window change, a clean cached
// view takes over what it prepainted and painted last frame instead of walking its tree.
// The frames it gives must be the frames a full walk gives, its listeners and hover
// styles must keep working, and what it depended on must make it walk again.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/detail/frame_reuse.hpp>
#include <ui/detail/frame_walks.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>
#include <ui/widgets/scrollbar.hpp>

namespace frame_reuse_test {

using namespace ui;

struct Tally {
  int value = 0;
};

// What a walk of the board's tree did, seen from a canvas inside it.
struct Counts {
  int prepaints = 0;
  int paints = 0;
};

// The cached view whose output frames take over: a button with a hover colour, a
// cursor and a role; a canvas that reads an entity while it paints; a scrolling column
// of rows that take clicks; a list whose rows are made at prepaint.
struct Board {
  Entity<Tally> tally;
  ScrollHandle scroll;
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  // Read in paint like a loaded image or a clock: changed with no notify, then a refresh.
  std::shared_ptr<int> plain = std::make_shared<int>(0);
  std::shared_ptr<std::vector<std::string>> clicks = std::make_shared<std::vector<std::string>>();

  Div render(Window&, Context<Board>&) {
    auto log = clicks;
    Div column = div();
    column.id("column").flex_col().w(px(120)).h(px(40)).overflow_y_scroll().track_scroll(scroll);
    for (int i = 0; i < 6; ++i) {
      const std::string name = "row " + std::to_string(i);
      column.child(div()
                       .id(ElementId("row", i))
                       .flex_none()
                       .h(px(16))
                       .w_full()
                       .bg(rgb(0x202020))
                       .hover(style().bg(rgb(0x808080)))
                       .on_click([log, name](const ClickEvent&, Window&, App&) {
                         log->push_back(name);
                       })
                       .child(text(SharedString(name))));
    }
    auto listed = uniform_list("listed", 20, [log](Range range, Window&, App&) {
      std::vector<AnyElement> rows;
      for (std::size_t i = range.start; i < range.end; ++i) {
        const std::string name = "listed " + std::to_string(i);
        rows.push_back(into_any_element(
            div()
                .id(ElementId("item", static_cast<std::int64_t>(i)))
                .h(px(10))
                .hover(style().bg(white()))
                .on_click([log, name](const ClickEvent&, Window&, App&) { log->push_back(name); })
                .child(text(SharedString(name)))));
      }
      return rows;
    });
    auto counts_now = counts;
    Entity<Tally> read = tally;
    auto plain_now = plain;
    return div()
        .id("board")
        .flex_col()
        .size_full()
        .child(div()
                   .id("button")
                   .w(px(60))
                   .h(px(20))
                   .bg(black())
                   .hover(style().bg(rgb(0x3366ff)))
                   .cursor(CursorStyle::PointingHand)
                   .role(Role::Button)
                   .a11y_label("Press")
                   .on_click([log](const ClickEvent&, Window&, App&) { log->push_back("button"); })
                   .child(text("Press")))
        .child(canvas([counts_now](Bounds, Window&, App&) { ++counts_now->prepaints; },
                      [counts_now, read, plain_now](Bounds bounds, Window& w, App& app) {
                        ++counts_now->paints;
                        const float shade =
                            static_cast<float>(read.read(app).value + *plain_now) / 10;
                        w.paint_quad(PaintQuad{.bounds = bounds, .background = hsla(0, 0, shade, 1)});
                      })
                   .id("canvas")
                   .w(px(20))
                   .h(px(10)))
        .child(std::move(column))
        .child(std::move(listed).w(px(120)).h(px(30)));
  }
};

// Notified every "tick": the frames that follow it are the ones that reuse.
struct Ticker {
  int ticks = 0;
  int renders = 0;
  std::shared_ptr<int> paints = std::make_shared<int>(0); // walks of its paint
  Div render(Window&, Context<Ticker>&) {
    ++renders;
    auto painted = paints;
    return div()
        .id("ticker")
        .w(px(40 + ticks % 3))
        .h(px(10))
        .bg(white())
        .child(text(SharedString(std::to_string(ticks))))
        .child(canvas([](Bounds, Window&, App&) {},
                      [painted](Bounds, Window&, App&) { ++*painted; })
                   .size(px(1)));
  }
};

struct Root {
  Entity<Ticker> ticker;
  Entity<Board> board;
  std::shared_ptr<int> renders = std::make_shared<int>(0);
  Div render(Window&, Context<Root>&) {
    ++*renders;
    return div()
        .flex_col()
        .size_full()
        .child(AnyView(ticker).cached(style().w(px(200)).h(px(20))))
        .child(AnyView(board).cached(style().w(px(200)).h(px(150))));
  }
};

struct Fixture {
  test::TestApp app;
  Entity<Tally> tally = app.cx().new_entity<Tally>([](Context<Tally>&) { return Tally{}; });
  Entity<Ticker> ticker = app.cx().new_entity<Ticker>([](Context<Ticker>&) { return Ticker{}; });
  Entity<Board> board =
      app.cx().new_entity<Board>([&](Context<Board>&) { return Board{.tally = tally}; });
  test::TestWindow<Root> window = app.open_window<Root>({240, 200}, [&](Window&, App& cx) {
    return cx.new_entity<Root>([&](Context<Root>&) { return Root{ticker, board}; });
  });

  explicit Fixture(bool reuse = true) {
    ui::detail::set_frame_reuse(window.window(), reuse);
    window.draw();
  }
  void tick() {
    ticker.update(app.cx(), [](Ticker& t, Context<Ticker>& cx) {
      ++t.ticks;
      cx.notify();
    });
    app.run_until_parked();
  }
  // The board's tree walks of the frames so far.
  int walks() { return board.read(app.cx()).counts->paints; }
  int root_renders() {
    return window.update([](Root& r, Window&, Context<Root>&) { return *r.renders; });
  }
  std::vector<std::string> clicks() { return *board.read(app.cx()).clicks; }
};

// What a frame gives: its scene, its hitboxes' places, its accessibility nodes and its
// elements' bounds.
struct FrameOutput {
  std::vector<Primitive> primitives;
  std::vector<std::string> texts;
  std::vector<std::pair<Bounds, HitboxBehavior>> hitboxes;
  std::vector<std::string> accessibility;
  std::vector<std::pair<std::string, Bounds>> elements;

  explicit FrameOutput(const Window& window) {
    const Scene& scene = window.last_scene();
    primitives.assign(scene.primitives().begin(), scene.primitives().end());
    for (const SceneTextRun& run : scene.text_runs())
      texts.push_back(std::string(run.text.view()) + "@" + std::to_string(run.origin.x) + "," +
                      std::to_string(run.origin.y));
    for (const Hitbox& hitbox : window.hitboxes())
      hitboxes.emplace_back(hitbox.bounds, hitbox.behavior);
    for (const AccessibilityNode& node : window.accessibility_tree().nodes())
      accessibility.push_back(std::string(node.label.view()) + " parent " +
                              (node.parent ? std::to_string(*node.parent) : "-") + " children " +
                              std::to_string(node.children.size()));
    for (const auto& [id, bounds] : window.debug_elements())
      elements.emplace_back(id.to_string(), bounds);
    std::sort(elements.begin(), elements.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  friend bool operator==(const FrameOutput&, const FrameOutput&) = default;
  // Readable in a failure: quads by their bounds, other primitives by their kind.
  friend void PrintTo(const FrameOutput& f, std::ostream* out) {
    *out << f.primitives.size() << " primitives:";
    for (const Primitive& p : f.primitives) {
      if (const auto* q = std::get_if<Quad>(&p)) *out << " quad " << to_string(q->bounds);
      else *out << " #" << p.index();
    }
    for (const std::string& t : f.texts)
      *out << "; text " << t;
    *out << "; " << f.hitboxes.size() << " hitboxes";
    for (const auto& [path, bounds] : f.elements)
      *out << "; " << path << " " << to_string(bounds);
  }
};

// The quad painted over exactly these bounds, the last one.
const Quad* quad_of(const Scene& scene, const Bounds& bounds) {
  const Quad* found = nullptr;
  for (const Primitive& p : scene.primitives())
    if (const auto* quad = std::get_if<Quad>(&p); quad && quad->bounds == bounds) found = quad;
  EXPECT_NE(found, nullptr);
  static const Quad none{};
  return found ? found : &none;
}

// The bounds of the element whose path ends so.
Bounds bounds_ending(const Window& window, const std::string& tail) {
  for (const auto& [id, bounds] : window.debug_elements()) {
    const std::string path = id.to_string();
    if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
      return bounds;
  }
  ADD_FAILURE() << "no element ends in " << tail;
  return {};
}

TEST(FrameReuse, AFrameThatReusesGivesWhatAFullWalkGives) {
  Fixture f;
  // Scrolled, hovered and clicked first: the state the reused output must carry.
  f.window.simulate_scroll({50, 50}, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -12}});
  f.window.simulate_click({10, 25});
  f.window.simulate_mouse_move({30, 60});
  int walked = f.walks();
  for (int i = 0; i < 3; ++i) {
    // Two ticks: the second reuses what the first reused. The root view, which read
    // nothing that notified, is not rendered again.
    const int root_renders = f.root_renders();
    f.tick();
    f.tick();
    EXPECT_EQ(f.walks(), walked) << "tick " << i;
    EXPECT_EQ(f.root_renders(), root_renders) << "tick " << i;
    const FrameOutput reused(f.window.window());
    // The same frame again, every tree walked and the root rendered.
    ui::detail::set_frame_reuse(f.window.window(), false);
    f.window.draw();
    ui::detail::set_frame_reuse(f.window.window(), true);
    EXPECT_GT(f.walks(), walked);
    EXPECT_GT(f.root_renders(), root_renders);
    walked = f.walks();
    EXPECT_EQ(reused, FrameOutput(f.window.window())) << "tick " << i;
    // And with every view rendered, as a root rendered in every frame gave it.
    ui::detail::set_frame_reuse(f.window.window(), false);
    f.app.cx().refresh_windows();
    f.app.run_until_parked();
    ui::detail::set_frame_reuse(f.window.window(), true);
    walked = f.walks();
    EXPECT_EQ(reused, FrameOutput(f.window.window())) << "tick " << i;
  }
  // The hovered row is painted in its hover colour in the reused frames.
  f.tick();
  EXPECT_EQ(f.walks(), walked);
  EXPECT_EQ(quad_of(f.window.scene(), bounds_ending(f.window.window(), "column/row:1"))->background,
            Fill(rgb(0x808080)));
}

// Whether two windows of two applications show the same frame. Each window rasterises
// its own glyphs, and sprites compare their rasters by identity: here they compare by size.
bool alike(const Window& a, const Window& b) {
  FrameOutput x(a), y(b);
  if (x.primitives.size() != y.primitives.size()) return false;
  for (std::size_t i = 0; i < x.primitives.size(); ++i) {
    auto* gx = std::get_if<MonochromeSprite>(&x.primitives[i]);
    auto* gy = std::get_if<MonochromeSprite>(&y.primitives[i]);
    if (!gx || !gy || !gx->raster || !gy->raster) continue;
    if (gx->raster->width() != gy->raster->width() ||
        gx->raster->height() != gy->raster->height())
      return false;
    gx->raster = gy->raster = nullptr;
  }
  // Paths name the views' entities, which differ between the two applications.
  for (FrameOutput* output : {&x, &y}) {
    for (auto& [path, bounds] : output->elements)
      path = std::regex_replace(path, std::regex("#[0-9]+"), "#");
    std::sort(output->elements.begin(), output->elements.end(),
              [](const auto& p, const auto& q) { return p.first < q.first; });
  }
  return x == y;
}

// Frame after frame of reuse, each painted over the frame before last, gives what a
// window that walks every frame gives: while the ticker before the board paints more or
// fewer primitives (its digits), so the board's output lands where it stood or elsewhere.
TEST(FrameReuse, ReusedFramesInARowGiveWhatWalkedFramesGive) {
  Fixture reused;
  Fixture walked(false);
  for (int tick = 1; tick <= 14; ++tick) {
    SCOPED_TRACE(tick);
    const int board_walks = reused.walks();
    reused.tick();
    walked.tick();
    EXPECT_EQ(reused.walks(), board_walks);
    EXPECT_TRUE(alike(reused.window.window(), walked.window.window()));
  }
}

// What a frame notes as unchanged from the last frame's scene is what that scene held
// there, so a renderer may skip comparing it: frame after frame of reuse, while the
// ticker before the board paints more or fewer primitives and the board's output lands
// where it stood or elsewhere.
// Checks that what a scene notes as unchanged from the last one is what the last one held
// there; gives how many primitives it noted.
std::size_t expect_notes_hold(const Scene& scene, const Scene& last) {
  std::size_t noted = 0;
  for (const Scene::Unchanged& run : scene.unchanged_from(last)) {
    EXPECT_LE(run.at + run.count, scene.primitives().size());
    EXPECT_LE(run.from + run.count, last.primitives().size());
    if (run.at + run.count > scene.primitives().size() ||
        run.from + run.count > last.primitives().size())
      return noted;
    for (std::size_t k = 0; k < run.count; ++k) {
      Primitive now = scene.primitives()[run.at + k];
      Primitive then = last.primitives()[run.from + k];
      // A glyph may name its run at another index, but the same run.
      auto* glyph_now = std::get_if<MonochromeSprite>(&now);
      auto* glyph_then = std::get_if<MonochromeSprite>(&then);
      if (glyph_now && glyph_then && glyph_now->text_run && glyph_then->text_run) {
        EXPECT_EQ(scene.text_runs()[*glyph_now->text_run].text,
                  last.text_runs()[*glyph_then->text_run].text);
        glyph_now->text_run = glyph_then->text_run;
      }
      EXPECT_TRUE(now == then) << "primitive " << run.at + k;
    }
    noted += run.count;
  }
  return noted;
}

TEST(FrameReuse, WhatAFrameNotesUnchangedIsWhatTheLastFrameHeldThere) {
  Fixture f;
  std::size_t noted = 0;
  for (int tick = 1; tick <= 8; ++tick) {
    SCOPED_TRACE(tick);
    const Scene last = f.window.scene();
    f.tick();
    noted += expect_notes_hold(f.window.scene(), last);
  }
  EXPECT_GT(noted, 0u);
}

// A wheel that moves the board's column walks the board, not the ticker beside it,
// which is neither rendered nor walked again; the frame is the one a full walk gives,
// the row that came under the pointer in its hover colour.
TEST(FrameReuse, AWheelThatMovesAContainerWalksOnlyTheViewsAroundIt) {
  Fixture f;
  f.tick();
  const Bounds column = f.window.bounds_of("column");
  const Point over{column.origin.x + 5, column.origin.y + 4};
  f.window.simulate_mouse_move(over);
  f.tick();
  f.tick();
  const Ticker& ticker = f.ticker.read(f.app.cx());
  const int renders = ticker.renders;
  auto same_as_a_full_walk = [&] {
    const FrameOutput reused(f.window.window());
    ui::detail::set_frame_reuse(f.window.window(), false);
    f.window.draw();
    ui::detail::set_frame_reuse(f.window.window(), true);
    EXPECT_EQ(reused, FrameOutput(f.window.window()));
  };
  // A row comes under the pointer: the board's paint walks, for the hover colours, and
  // the ticker, which holds none of the elements whose hover changed, is taken over.
  int walked = f.walks();
  const int paints = *ticker.paints;
  f.window.simulate_scroll(over, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -16}});
  EXPECT_EQ(f.board.read(f.app.cx()).scroll.offset().y, -16);
  EXPECT_GT(f.walks(), walked);
  EXPECT_EQ(ticker.renders, renders);
  EXPECT_EQ(*ticker.paints, paints);
  EXPECT_EQ(quad_of(f.window.scene(), bounds_ending(f.window.window(), "column/row:1"))->background,
            Fill(rgb(0x808080)));
  same_as_a_full_walk();
  f.tick();
  same_as_a_full_walk();
  f.tick();
  // The pointer stays over the same row: the ticker's output is taken over.
  walked = f.walks();
  const int ticker_renders = ticker.renders, ticker_paints = *ticker.paints;
  f.window.simulate_scroll(over, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -2}});
  EXPECT_EQ(f.board.read(f.app.cx()).scroll.offset().y, -18);
  EXPECT_GT(f.walks(), walked);
  EXPECT_EQ(ticker.renders, ticker_renders);
  EXPECT_EQ(*ticker.paints, ticker_paints);
  EXPECT_EQ(quad_of(f.window.scene(), bounds_ending(f.window.window(), "column/row:1"))->background,
            Fill(rgb(0x808080)));
  same_as_a_full_walk();
  // The rows that moved take the clicks where they now are.
  f.window.simulate_click(over);
  EXPECT_EQ(f.clicks(), (std::vector<std::string>{"row 1"}));
}

// A spot with a hover colour, and a cover that may come over it and take the pointer.
struct Spot {
  std::shared_ptr<int> paints = std::make_shared<int>(0);
  Div render(Window&, Context<Spot>&) {
    auto painted = paints;
    return div()
        .id("spot")
        .size_full()
        .bg(black())
        .hover(style().bg(rgb(0x3366ff)))
        .child(canvas([](Bounds, Window&, App&) {}, [painted](Bounds, Window&, App&) { ++*painted; })
                   .size(px(1)));
  }
};
struct Cover {
  bool shown = false;
  Div render(Window&, Context<Cover>&) {
    Div cover = div();
    cover.id("cover").size_full();
    if (shown) cover.bg(rgb(0xcc2222)).occlude();
    return cover;
  }
};
template <class Spotted> struct StageOf {
  Entity<Spotted> spot;
  Entity<Cover> cover;
  Div render(Window&, Context<StageOf>&) {
    return div()
        .id("stage")
        .relative()
        .size_full()
        .child(AnyView(spot).cached(style().w(px(40)).h(px(20))))
        .child(AnyView(cover).cached(style().absolute().top(px(0)).left(px(30)).w(px(30)).h(px(30))));
  }
};
using Stage = StageOf<Spot>;
struct StageRoot {
  Entity<Ticker> ticker;
  Entity<Stage> stage;
  Div render(Window&, Context<StageRoot>&) {
    return div()
        .flex_col()
        .size_full()
        .child(AnyView(ticker).cached(style().w(px(200)).h(px(20))))
        .child(AnyView(stage).cached(style().w(px(200)).h(px(100))));
  }
};

// The pointer stands still while a view that came over it takes it from a spot in a view
// taken over: the spot's view walks in its place for its hover colour to go, the view
// around it is still taken over, and the view beside neither; each frame is the one a
// full walk gives.
TEST(FrameReuse, AnElementThePointerLeftWithoutMovingWalksInItsPlace) {
  test::TestApp app;
  Entity<Ticker> ticker = app.cx().new_entity<Ticker>([](Context<Ticker>&) { return Ticker{}; });
  Entity<Spot> spot = app.cx().new_entity<Spot>([](Context<Spot>&) { return Spot{}; });
  Entity<Cover> cover = app.cx().new_entity<Cover>([](Context<Cover>&) { return Cover{}; });
  Entity<Stage> stage =
      app.cx().new_entity<Stage>([&](Context<Stage>&) { return Stage{spot, cover}; });
  test::TestWindow<StageRoot> window = app.open_window<StageRoot>({240, 160}, [&](Window&, App& cx) {
    return cx.new_entity<StageRoot>([&](Context<StageRoot>&) { return StageRoot{ticker, stage}; });
  });
  window.draw();
  const Bounds box = window.bounds_of("spot");
  const Point over{box.origin.x + 35, box.origin.y + 10}; // where the cover comes
  window.simulate_mouse_move(over);
  window.draw();
  window.draw();
  ASSERT_EQ(quad_of(window.scene(), box)->background, Fill(rgb(0x3366ff)));
  // The frame the cover comes in, whose hit test before paint finds the pointer over the
  // cover: the spot's paint asked for its hover, and walks. Nothing decided before that
  // test asked for the pointer, so no frame follows.
  const int spot_paints = *spot.read(app.cx()).paints, ticker_paints = *ticker.read(app.cx()).paints;
  const std::uint64_t frames = window.window().frames_drawn();
  cover.update(app.cx(), [](Cover& c, Context<Cover>& cx) {
    c.shown = true;
    cx.notify();
  });
  app.run_until_parked();
  EXPECT_EQ(window.window().frames_drawn(), frames + 1);
  EXPECT_EQ(*spot.read(app.cx()).paints, spot_paints + 1) << "the spot's paint walks";
  EXPECT_EQ(*ticker.read(app.cx()).paints, ticker_paints);
  for (const ui::detail::ViewWalk& walk : ui::detail::last_frame_views(window.window()))
    if (walk.view == stage.id()) EXPECT_FALSE(walk.prepainted || walk.painted) << "the stage walked";
  EXPECT_EQ(quad_of(window.scene(), box)->background, Fill(black()));
  const FrameOutput taken(window.window());
  ui::detail::set_frame_reuse(window.window(), false);
  window.draw();
  ui::detail::set_frame_reuse(window.window(), true);
  EXPECT_EQ(taken, FrameOutput(window.window()));
}

// A mark whose hover shows in paint, in its layout, or through its prepaint.
struct Mark {
  enum class Kind { Paint, Layout, Prepaint };
  Kind kind;
  Div render(Window&, Context<Mark>&) {
    Div holder = div();
    holder.size_full();
    switch (kind) {
    case Kind::Paint:
      holder.child(div().id("mark").w(px(40)).h_full().bg(black()).hover(style().bg(rgb(0x3366ff))));
      break;
    case Kind::Layout:
      holder.child(div().id("mark").w(px(40)).h_full().bg(black()).hover(style().w(px(38))));
      break;
    case Kind::Prepaint:
      holder.child(canvas(
                       [](Bounds bounds, Window& w, App&) {
                         // A hitbox inserted now is new to the last test: its element
                         // tells where the pointer was.
                         const Hitbox hitbox = w.insert_hitbox(bounds, HitboxBehavior::Normal);
                         return hitbox.is_hovered(w) ||
                                w.element_hovered_last(w.current_global_id_hash());
                       },
                       [](Bounds bounds, bool& over, Window& w, App&) {
                         w.paint_quad(
                             PaintQuad{.bounds = bounds,
                                       .background = over ? rgb(0x00ff00) : rgb(0x004400)});
                       })
                       .id("mark")
                       .w(px(40))
                       .h_full());
      break;
    }
    return holder;
  }
};
using MarkStage = StageOf<Mark>;

// A cover comes over a mark under the resting pointer. The hit test before paint finds
// the pointer on the cover: a hover shown in paint goes in that frame, and one decided
// before that test (in layout, or by a prepaint) in the frame after it.
TEST(FrameReuse, AHoverDecidedBeforeTheFramesHitTestTakesTheNextFrame) {
  struct Case {
    Mark::Kind kind;
    std::uint64_t frames;
    Fill fill;
    float width;
  };
  const Case cases[] = {
      {Mark::Kind::Paint, 1, Fill(black()), 40},
      {Mark::Kind::Layout, 2, Fill(black()), 40},
      {Mark::Kind::Prepaint, 2, Fill(rgb(0x004400)), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    test::TestApp app;
    Entity<Mark> mark = app.cx().new_entity<Mark>([&](Context<Mark>&) { return Mark{c.kind}; });
    Entity<Cover> cover = app.cx().new_entity<Cover>([](Context<Cover>&) { return Cover{}; });
    test::TestWindow<MarkStage> window =
        app.open_window<MarkStage>({120, 60}, [&](Window&, App& cx) {
          return cx.new_entity<MarkStage>([&](Context<MarkStage>&) { return MarkStage{mark, cover}; });
        });
    window.draw();
    window.simulate_mouse_move({35, 10});
    app.run_until_parked();
    // Hovered, it shows otherwise.
    ASSERT_TRUE(quad_of(window.scene(), window.bounds_of("mark"))->background != c.fill ||
                window.bounds_of("mark").size.width != c.width);
    const std::uint64_t frames = window.window().frames_drawn();
    cover.update(app.cx(), [](Cover& covered, Context<Cover>& cx) {
      covered.shown = true;
      cx.notify();
    });
    app.run_until_parked();
    EXPECT_EQ(window.window().frames_drawn(), frames + c.frames);
    EXPECT_EQ(quad_of(window.scene(), window.bounds_of("mark"))->background, c.fill);
    EXPECT_EQ(window.bounds_of("mark").size.width, c.width);
    const FrameOutput taken(window.window());
    ui::detail::set_frame_reuse(window.window(), false);
    window.draw();
    ui::detail::set_frame_reuse(window.window(), true);
    EXPECT_EQ(taken, FrameOutput(window.window()));
  }
}

TEST(FrameReuse, AReusedViewsListenersAndHoverStylesKeepWorking) {
  Fixture f;
  for (int i = 0; i < 3; ++i)
    f.tick();
  const int walked = f.walks();
  // Rows, a list's rows made at prepaint and the button all take clicks after frames
  // that took their listeners over.
  const Bounds button = f.window.bounds_of("button");
  const Bounds column = f.window.bounds_of("column");
  f.window.simulate_click({column.origin.x + 5, column.origin.y + 24});
  f.tick();
  f.tick();
  const Bounds item = f.window.bounds_of("listed");
  f.window.simulate_click({item.origin.x + 5, item.origin.y + 15});
  f.tick();
  f.window.simulate_click(button.center());
  EXPECT_EQ(f.clicks(), (std::vector<std::string>{"row 1", "listed 1", "button"}));

  // A hover colour shows over a view that reused before, stays while frames reuse, and
  // goes when the pointer leaves.
  f.window.simulate_mouse_move(button.center());
  EXPECT_EQ(quad_of(f.window.scene(), button)->background, Fill(rgb(0x3366ff)));
  EXPECT_EQ(f.window.platform_window().cursor(), CursorStyle::PointingHand);
  // The frame after the hover may walk once more (the style asks for it); then they reuse.
  f.tick();
  const int hovered_walks = f.walks();
  f.tick();
  f.tick();
  EXPECT_EQ(f.walks(), hovered_walks);
  EXPECT_EQ(quad_of(f.window.scene(), button)->background, Fill(rgb(0x3366ff)));
  EXPECT_EQ(f.window.platform_window().cursor(), CursorStyle::PointingHand);
  f.window.simulate_click(button.center());
  f.window.simulate_mouse_move({230, 190});
  EXPECT_EQ(quad_of(f.window.scene(), button)->background, Fill(black()));
  EXPECT_EQ(f.clicks().back(), "button");
  EXPECT_EQ(f.clicks().size(), 4u);
  EXPECT_GT(f.walks(), walked);
  ASSERT_NE(f.window.accessibility_tree().find("Press"), nullptr);
  EXPECT_EQ(f.window.accessibility_tree().find("Press")->bounds, button);
}

TEST(FrameReuse, WhatTheOutputFollowedMakesTheViewWalkAgain) {
  struct Case {
    const char* change;
    std::function<void(Fixture&)> make;
  };
  const std::vector<Case> cases = {
      {"a notify of an entity read in paint",
       [](Fixture& f) {
         f.tally.update(f.app.cx(), [](Tally& t, Context<Tally>& cx) {
           t.value = 5;
           cx.notify();
         });
         f.app.run_until_parked();
       }},
      {"a pointer move onto the button",
       [](Fixture& f) { f.window.simulate_mouse_move(f.window.bounds_of("button").center()); }},
      {"the window's activation", [](Fixture& f) { f.window.simulate_activation(false); }},
      {"a refresh after a value read in paint changed",
       [](Fixture& f) {
         *f.board.read(f.app.cx()).plain = 2;
         f.window.window().refresh();
         f.app.run_until_parked();
       }},
      {"a scroll position set by code",
       [](Fixture& f) {
         ScrollHandle scroll = f.board.read(f.app.cx()).scroll;
         scroll.set_offset({0, -20});
         f.window.window().refresh();
         f.app.run_until_parked();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Fixture f;
    f.tick();
    f.tick();
    const int walked = f.walks();
    c.make(f);
    EXPECT_GT(f.walks(), walked);
    // The next frames reuse again, and show what the change made.
    const FrameOutput changed(f.window.window());
    const int after = f.walks();
    f.tick();
    f.tick();
    EXPECT_EQ(f.walks(), after);
    FrameOutput now(f.window.window());
    // The ticker's frames: only its own text and box differ.
    EXPECT_EQ(now.hitboxes, changed.hitboxes);
    EXPECT_EQ(now.accessibility, changed.accessibility);
  }
  // The values the changes set show in the reused frames.
  Fixture f;
  f.tally.update(f.app.cx(), [](Tally& t, Context<Tally>& cx) {
    t.value = 5;
    cx.notify();
  });
  f.app.run_until_parked();
  ScrollHandle scroll = f.board.read(f.app.cx()).scroll;
  scroll.set_offset({0, -20});
  f.window.window().refresh();
  f.app.run_until_parked();
  f.tick();
  EXPECT_EQ(quad_of(f.window.scene(), f.window.bounds_of("canvas"))->background,
            Fill(hsla(0, 0, 0.5f, 1)));
  const Bounds column = f.window.bounds_of("column");
  f.window.simulate_click({column.origin.x + 5, column.origin.y + 2});
  EXPECT_EQ(f.clicks(), (std::vector<std::string>{"row 1"}));
}

// A root view with a text from an entity and one from a plain value, both read at
// render, a canvas at its own level that paints from an entity and a plain value, counts
// its paints and may ask for frames, a focusable box with a hover colour, and the ticker
// inside as a cached view.
struct Top {
  Entity<Tally> shown;   // read at render
  Entity<Tally> painted; // read in paint
  Entity<Ticker> ticker;
  FocusHandle focus;
  std::shared_ptr<int> plain, plain_paint; // read at render, in paint
  std::shared_ptr<int> renders, paints;
  std::shared_ptr<bool> ask; // the canvas asks for an animation frame while it paints

  Div render(Window&, Context<Top>& cx) {
    ++*renders;
    auto counted = paints;
    auto from = plain_paint;
    auto asking = ask;
    Entity<Tally> read = painted;
    return div()
        .id("top")
        .flex_col()
        .child(div().id("shown").h(px(10)).w(px(static_cast<float>(10 + shown.read(cx).value))))
        .child(text(SharedString("plain " + std::to_string(*plain))))
        .child(canvas([](Bounds, Window&, App&) {},
                      [counted, from, read, asking](Bounds bounds, Window& w, App& app) {
                        ++*counted;
                        if (*asking) w.request_animation_frame();
                        const float shade = static_cast<float>(read.read(app).value + *from) / 10;
                        w.paint_quad(PaintQuad{.bounds = bounds, .background = hsla(0, 0, shade, 1)});
                      })
                   .id("top-canvas")
                   .w(px(30))
                   .h(px(10)))
        .child(div().id("focusable").size(px(10)).hover(style().bg(white())).track_focus(focus))
        .child(AnyView(ticker).cached(style().w(px(100)).h(px(20))));
  }
};

struct TopFixture {
  test::TestApp app;
  Entity<Tally> shown = app.cx().new_entity<Tally>([](Context<Tally>&) { return Tally{}; });
  Entity<Tally> painted = app.cx().new_entity<Tally>([](Context<Tally>&) { return Tally{}; });
  Entity<Ticker> ticker = app.cx().new_entity<Ticker>([](Context<Ticker>&) { return Ticker{}; });
  FocusHandle focus = app.cx().focus_handle();
  std::shared_ptr<int> plain = std::make_shared<int>(0), plain_paint = std::make_shared<int>(0);
  std::shared_ptr<int> renders = std::make_shared<int>(0), paints = std::make_shared<int>(0);
  std::shared_ptr<bool> ask = std::make_shared<bool>(false);
  test::TestWindow<Top> window = app.open_window<Top>({200, 120}, [&](Window&, App& cx) {
    return cx.new_entity<Top>([&](Context<Top>&) {
      return Top{shown, painted, ticker, focus, plain, plain_paint, renders, paints, ask};
    });
  });

  TopFixture() { window.draw(); }
  // A frame that nothing asked for but the frame itself.
  void settle() {
    window.window().relayout();
    app.run_until_parked();
  }
  void bump(const Entity<Tally>& tally) {
    tally.update(app.cx(), [](Tally& t, Context<Tally>& cx) {
      ++t.value;
      cx.notify();
    });
    app.run_until_parked();
  }
};

// What makes the root view render again, what only walks it, and what takes its last
// output over; each frame is the frame that rendering every view gives.
TEST(FrameReuse, TheRootRendersAgainOnlyForWhatItRead) {
  struct Case {
    const char* change;
    std::function<void(TopFixture&)> make;
    bool renders;
    bool walks;
  };
  const std::vector<Case> cases = {
      {"a notify read only by the cached view inside",
       [](TopFixture& f) {
         f.ticker.update(f.app.cx(), [](Ticker& t, Context<Ticker>& cx) {
           ++t.ticks;
           cx.notify();
         });
         f.app.run_until_parked();
       },
       // The root is taken over around it, the cached view walking in its place.
       false, false},
      {"a notify of an entity the root read in paint", [](TopFixture& f) { f.bump(f.painted); },
       false, true},
      {"an animation frame asked outside a walk, a value read in paint changed",
       [](TopFixture& f) {
         *f.plain_paint = 3;
         f.window.window().request_animation_frame();
         f.app.advance_clock(kFrameInterval);
       },
       false, true},
      {"a pointer move",
       [](TopFixture& f) { f.window.simulate_mouse_move(f.window.bounds_of("focusable").center()); },
       false, true},
      {"a relayout asked outside a walk, nothing out of date",
       [](TopFixture& f) { f.settle(); },
       false, false},
      {"a notify of an entity the root read at render", [](TopFixture& f) { f.bump(f.shown); },
       true, true},
      {"an animation frame asked by the root's own paint",
       [](TopFixture& f) {
         *f.ask = true;
         f.bump(f.painted);
         *f.ask = false;
         const int renders = *f.renders;
         f.app.advance_clock(kFrameInterval);
         EXPECT_GT(*f.renders, renders);
       },
       true, true},
      {"a refresh after a value read at render changed",
       [](TopFixture& f) {
         *f.plain = 4;
         f.window.window().refresh();
         f.app.run_until_parked();
       },
       true, true},
      {"a focus change",
       [](TopFixture& f) {
         f.focus.focus(f.window.window());
         f.app.run_until_parked();
       },
       true, true},
      {"a resize", [](TopFixture& f) { f.window.simulate_resize({260, 150}); }, true, true},
      {"a rem size", [](TopFixture& f) { f.window.set_rem_size(12); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TopFixture f;
    // Settled: a frame that took the root over.
    f.settle();
    const int renders = *f.renders, paints = *f.paints;
    const auto frames = f.window.platform_window().frames_presented();
    c.make(f);
    EXPECT_GT(f.window.platform_window().frames_presented(), frames);
    EXPECT_EQ(*f.renders > renders, c.renders);
    EXPECT_EQ(*f.paints > paints, c.walks);
    const FrameOutput kept(f.window.window());
    ui::detail::set_frame_reuse(f.window.window(), false);
    f.app.cx().refresh_windows();
    f.app.run_until_parked();
    EXPECT_EQ(kept, FrameOutput(f.window.window()));
  }
}

// Holes: a kept view around a cached view that must walk is still taken over, the inner
// view walking in its place. The outer view has output before and after the inner one
// (buttons with hover colours, cursors, roles and clicks), an accessible list the inner
// view stands in, and a row whose next item moves when the inner view's width changes;
// the inner view holds a cached view of its own, for a hole inside a hole.
struct Step {
  int value = 0;
};
struct Walks {
  int renders = 0;
  int prepaints = 0;
  int paints = 0;
};
using Log = std::shared_ptr<std::vector<std::string>>;

Div clickable(const char* id, const char* label, Log log) {
  return div()
      .id(id)
      .w(px(30))
      .h(px(8))
      .bg(black())
      .hover(style().bg(rgb(0x3366ff)))
      .cursor(CursorStyle::PointingHand)
      .role(Role::Button)
      .a11y_label(label)
      .on_click([log, label](const ClickEvent&, Window&, App&) { log->push_back(label); })
      .child(text(label));
}

// A canvas that counts its view's walks and paints a shade of what `step` holds.
AnyElement counter(const char* id, std::shared_ptr<Walks> walks, Entity<Step> step) {
  return into_any_element(canvas([walks](Bounds, Window&, App&) { ++walks->prepaints; },
                                 [walks, step](Bounds bounds, Window& w, App& app) {
                                   ++walks->paints;
                                   const float shade = static_cast<float>(step.read(app).value % 10) / 10;
                                   w.paint_quad(PaintQuad{.bounds = bounds,
                                                          .background = hsla(0, 0, shade, 1)});
                                 })
                              .id(id)
                              .w(px(20))
                              .h(px(4)));
}

struct Deep {
  Entity<Step> step;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Log log;
  Div render(Window&, Context<Deep>&) {
    ++walks->renders;
    // The button occludes what is under it: the row around the inner view is hovered
    // through its scope, not its own hitbox.
    return div()
        .id("deep")
        .flex_col()
        .size_full()
        .child(clickable("deep-button", "Deep", log).occlude())
        .child(counter("deep-canvas", walks, step));
  }
};

struct Inner {
  Entity<Step> step, width;
  Entity<Deep> deep;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Log log;
  Div render(Window&, Context<Inner>& cx) {
    ++walks->renders;
    return div()
        .id("inner")
        .flex_col()
        .w(px(static_cast<float>(50 + width.read(cx).value)))
        .child(clickable("inside", "Inside", log))
        .child(counter("inner-canvas", walks, step))
        .child(AnyView(deep).cached(style().w(px(40)).h(px(16)).flex_none()));
  }
};

struct Outer {
  Entity<Inner> inner;
  Entity<Step> step;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Log log;
  Div render(Window&, Context<Outer>&) {
    ++walks->renders;
    return div()
        .id("outer")
        .flex_col()
        .size_full()
        .child(clickable("before", "Before", log))
        .child(counter("outer-canvas", walks, step))
        .child(div()
                   .id("row")
                   .group("row")
                   .flex_row()
                   .role(Role::List)
                   .a11y_label("Row")
                   .child(AnyView(inner).cached(style().h(px(40)).flex_none()))
                   .child(clickable("beside", "Beside", log)
                              .group_hover("row", style().bg(rgb(0x00ff00)))))
        .child(clickable("after", "After", log));
  }
};

struct HoleRoot {
  Entity<Outer> outer;
  Entity<Step> tick;
  Div render(Window&, Context<HoleRoot>& cx) {
    // Walked every frame around the kept view.
    return div()
        .flex_col()
        .size_full()
        .child(div().h(px(20)).child(text(SharedString(std::to_string(tick.read(cx).value)))))
        .child(AnyView(outer).cached(style().w(px(200)).h(px(100))));
  }
};

// The frame just drawn against the same frame with every tree walked; the next frame
// takes over again what the full walk gave.
template <class V> void expect_full_walks_frame(test::TestWindow<V>& window) {
  const FrameOutput taken(window.window());
  ui::detail::set_frame_reuse(window.window(), false);
  window.draw();
  ui::detail::set_frame_reuse(window.window(), true);
  EXPECT_EQ(taken, FrameOutput(window.window()));
}

// A notify of `step`, with a new value (or the same one); what it asks for is drawn when
// the app parks.
void nudge(test::TestApp& app, Entity<Step> step, int by = 1) {
  step.update(app.cx(), [by](Step& s, Context<Step>& cx) {
    s.value += by;
    cx.notify();
  });
}

struct HoleFixture {
  test::TestApp app;
  Log log = std::make_shared<std::vector<std::string>>();
  Entity<Step> make() {
    return app.cx().new_entity<Step>([](Context<Step>&) { return Step{}; });
  }
  Entity<Step> outer_step = make(), inner_step = make(), deep_step = make(), width = make(),
               tick = make();
  Entity<Deep> deep = app.cx().new_entity<Deep>(
      [&](Context<Deep>&) { return Deep{.step = deep_step, .log = log}; });
  Entity<Inner> inner = app.cx().new_entity<Inner>([&](Context<Inner>&) {
    return Inner{.step = inner_step, .width = width, .deep = deep, .log = log};
  });
  Entity<Outer> outer = app.cx().new_entity<Outer>(
      [&](Context<Outer>&) { return Outer{.inner = inner, .step = outer_step, .log = log}; });
  test::TestWindow<HoleRoot> window = app.open_window<HoleRoot>({240, 160}, [&](Window&, App& cx) {
    return cx.new_entity<HoleRoot>([&](Context<HoleRoot>&) { return HoleRoot{outer, tick}; });
  });

  HoleFixture() {
    window.draw();
    // Frames that take the outer view over come after a frame with nothing new.
    bump(tick);
    bump(tick);
  }
  // A notify of `step`, with a new value (or the same one), and the frames it asks for.
  void bump(Entity<Step> step, int by = 1) {
    nudge(app, step, by);
    app.run_until_parked();
  }
  Walks outer_walks() { return *outer.read(app.cx()).walks; }
  Walks inner_walks() { return *inner.read(app.cx()).walks; }
  Walks deep_walks() { return *deep.read(app.cx()).walks; }
  void expect_a_full_walks_frame() { expect_full_walks_frame(window); }
};

bool operator==(const Walks& a, const Walks& b) {
  return a.renders == b.renders && a.prepaints == b.prepaints && a.paints == b.paints;
}
std::ostream& operator<<(std::ostream& out, const Walks& w) {
  return out << w.renders << " renders, " << w.prepaints << " prepaints, " << w.paints << " paints";
}

TEST(FrameReuse, AnInnerViewThatMustWalkWalksInTheOutputOfTheViewsAroundIt) {
  // Which view's paint read notified, and which views walk for it.
  struct Case {
    const char* change;
    Entity<Step> HoleFixture::*step;
    bool outer, inner, deep;
  };
  const std::vector<Case> cases = {
      {"the inner view's paint read", &HoleFixture::inner_step, false, true, false},
      {"the inner view's own inner view's paint read", &HoleFixture::deep_step, false, false, true},
      {"the outer view's paint read", &HoleFixture::outer_step, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    HoleFixture f;
    // The pointer over the button before the hole: its hover colour is taken over too.
    f.window.simulate_mouse_move(f.window.bounds_of("before").center());
    f.bump(f.tick);
    f.bump(f.tick);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Walks outer = f.outer_walks(), inner = f.inner_walks(), deep = f.deep_walks();
      f.bump(f.*c.step);
      auto walked = [](Walks before, Walks now) {
        EXPECT_EQ(now.renders, before.renders);
        return now.prepaints != before.prepaints || now.paints != before.paints;
      };
      EXPECT_EQ(walked(outer, f.outer_walks()), c.outer);
      EXPECT_EQ(walked(inner, f.inner_walks()), c.inner);
      EXPECT_EQ(walked(deep, f.deep_walks()), c.deep);
      f.expect_a_full_walks_frame();
      // A frame of the root alone takes every kept view over, the new shade with them.
      const Walks full_outer = f.outer_walks(), full_inner = f.inner_walks(),
                  full_deep = f.deep_walks();
      f.bump(f.tick);
      EXPECT_EQ(f.outer_walks(), full_outer);
      EXPECT_EQ(f.inner_walks(), full_inner);
      EXPECT_EQ(f.deep_walks(), full_deep);
      f.expect_a_full_walks_frame();
    }
    EXPECT_EQ(quad_of(f.window.scene(), f.window.bounds_of("before"))->background,
              Fill(rgb(0x3366ff)));
  }
}

TEST(FrameReuse, TheOuterViewsListenersAndHoverKeepWorkingAroundAHole) {
  HoleFixture f;
  const Walks outer = f.outer_walks();
  for (int i = 0; i < 3; ++i)
    f.bump(f.deep_step);
  ASSERT_EQ(f.outer_walks(), outer);
  // Clicks before, beside and after the hole, and inside it at both depths.
  for (const char* id : {"before", "inside", "deep-button", "beside", "after"}) {
    f.window.simulate_click(f.window.bounds_of(id).center());
    f.bump(f.deep_step);
    f.bump(f.inner_step);
  }
  EXPECT_EQ(*f.log, (std::vector<std::string>{"Before", "Inside", "Deep", "Beside", "After"}));
  // A hover colour and cursor past the hole show, stay while holed frames take them
  // over, and go when the pointer leaves.
  const Bounds after = f.window.bounds_of("after");
  f.window.simulate_mouse_move(after.center());
  f.bump(f.tick);
  const Walks hovered = f.outer_walks();
  for (int i = 0; i < 3; ++i) {
    f.bump(f.deep_step);
    f.bump(f.inner_step);
  }
  EXPECT_EQ(f.outer_walks(), hovered);
  EXPECT_EQ(quad_of(f.window.scene(), after)->background, Fill(rgb(0x3366ff)));
  EXPECT_EQ(f.window.platform_window().cursor(), CursorStyle::PointingHand);
  f.expect_a_full_walks_frame();
  f.window.simulate_mouse_move({230, 150});
  EXPECT_EQ(quad_of(f.window.scene(), after)->background, Fill(black()));
  // The row's scope runs past the hole: the pointer over the inner view's button hovers
  // it, and the item beside shows the group's hover in holed frames too.
  const Bounds beside = f.window.bounds_of("beside");
  f.window.simulate_mouse_move(f.window.bounds_of("deep-button").center());
  f.bump(f.tick);
  const Walks grouped = f.outer_walks();
  for (int i = 0; i < 3; ++i) {
    f.bump(f.deep_step);
    f.bump(f.inner_step);
    EXPECT_EQ(quad_of(f.window.scene(), beside)->background, Fill(rgb(0x00ff00))) << i;
  }
  EXPECT_EQ(f.outer_walks(), grouped);
  f.expect_a_full_walks_frame();
  // The accessibility nodes of the inner views stand in the outer view's list.
  const AccessibilityTree& tree = f.window.accessibility_tree();
  ASSERT_NE(tree.find("Inside"), nullptr);
  ASSERT_NE(tree.find("Deep"), nullptr);
  const AccessibilityNode* row = tree.find("Row");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(tree.nodes()[*tree.find("Inside")->parent].label, "Row");
  EXPECT_EQ(tree.nodes()[*tree.find("Deep")->parent].label, "Row");
  EXPECT_EQ(row->children.size(), 3u);
}

TEST(FrameReuse, AnInnerViewThatRendersWalksInPlaceUnlessItsSizeChanged) {
  struct Case {
    const char* change;
    int by;
    bool outer_walks;
  };
  const std::vector<Case> cases = {
      {"the same width", 0, false},
      {"a new width, which moves the outer view's next item", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    HoleFixture f;
    const Walks outer = f.outer_walks(), inner = f.inner_walks(), deep = f.deep_walks();
    const Bounds beside = f.window.bounds_of("beside");
    f.bump(f.width, c.by);
    EXPECT_EQ(f.inner_walks().renders, inner.renders + 1);
    EXPECT_GT(f.inner_walks().paints, inner.paints);
    EXPECT_EQ(f.outer_walks().renders, outer.renders);
    EXPECT_EQ(f.outer_walks().prepaints != outer.prepaints, c.outer_walks);
    EXPECT_EQ(f.deep_walks(), deep);
    EXPECT_EQ(f.window.bounds_of("beside").origin.x, beside.origin.x + static_cast<float>(c.by));
    f.expect_a_full_walks_frame();
    f.window.simulate_click(f.window.bounds_of("beside").center());
    EXPECT_EQ(*f.log, (std::vector<std::string>{"Beside"}));
  }
}

// A page whose grid stands in a cached view of its own under the root, the way the
// library page holds its album grid: rows of cells made at prepaint, which take clicks.
// The page may hold the grid's scrollbar, which follows the grid's position.
struct GridCells {
  UniformListScrollHandle scroll;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Log log;
  bool shows_position = false; // its render reads the position, for a label
  Div render(Window&, Context<GridCells>&) {
    ++walks->renders;
    auto counted = walks;
    auto clicks = log;
    auto rows = uniform_list("cells", 200, [counted, clicks](Range range, Window&, App&) {
      ++counted->prepaints;
      std::vector<AnyElement> built;
      for (std::size_t i = range.start; i < range.end; ++i) {
        const std::string name = "cell " + std::to_string(i);
        built.push_back(into_any_element(
            div()
                .id(ElementId("cell", static_cast<std::int64_t>(i)))
                .h(px(20))
                .bg(rgb(0x102030 * static_cast<std::uint32_t>(i % 5)))
                .on_click([clicks, name](const ClickEvent&, Window&, App&) {
                  clicks->push_back(name);
                })
                .child(text(SharedString(name)))));
      }
      return built;
    });
    Div grid = div();
    grid.id("grid").relative().size_full().child(std::move(rows).track_scroll(scroll).size_full());
    if (shows_position)
      grid.child(div().absolute().top(px(0)).right(px(0)).child(
          text(SharedString("at " + std::to_string(static_cast<int>(scroll.offset().y))))));
    return grid;
  }
};

struct GridPage {
  Entity<GridCells> cells;
  std::optional<UniformListScrollHandle> bar; // the grid's, when the page holds its scrollbar
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Div render(Window&, Context<GridPage>&) {
    ++walks->renders;
    auto counted = walks;
    Div page = div().id("page").relative().flex_col().size_full();
    page.child(div().id("title").h(px(20)).child(text("Albums")))
        .child(canvas([counted](Bounds, Window&, App&) { ++counted->prepaints; },
                      [counted](Bounds bounds, Window& w, App&) {
                        ++counted->paints;
                        w.paint_quad(PaintQuad{.bounds = bounds, .background = rgb(0x445566)});
                      })
                   .w(px(20))
                   .h(px(4)))
        .child(AnyView(cells).cached(style().flex_1().min_h(px(0)).m_x(px(3))));
    if (bar)
      page.child(widgets::scrollbar(*bar, widgets::Axis::Vertical)
                     .visibility(widgets::ScrollbarVisibility::Always));
    return page;
  }
};

struct GridRoot {
  Entity<GridPage> page;
  std::shared_ptr<int> renders = std::make_shared<int>(0);
  Div render(Window&, Context<GridRoot>&) {
    ++*renders;
    return div().flex_col().size_full().child(div().h(px(10))).child(
        AnyView(page).cached(style().w_full().flex_1().min_h(px(0))));
  }
};

// A wheel over the grid walks the grid's view alone, with the tree it built: the page and
// the root around it are neither rendered nor walked but taken over around it, and the
// frame is the one a full walk gives. A page that draws the grid's scrollbar walks too,
// the thumb where the position now is; a grid whose render read the position renders.
TEST(FrameReuse, AWheelOverAGridInAViewOfItsOwnWalksThatViewAlone) {
  struct Case {
    const char* page;
    bool scrollbar;
    bool shows_position;
  };
  const std::vector<Case> cases = {
      {"a page that draws nothing from the grid's position", false, false},
      {"a page that draws the grid's scrollbar", true, false},
      {"a grid that shows its position", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    test::TestApp app;
    Log log = std::make_shared<std::vector<std::string>>();
    Entity<GridCells> cells = app.cx().new_entity<GridCells>(
        [&](Context<GridCells>&) { return GridCells{.log = log, .shows_position = c.shows_position}; });
    const UniformListScrollHandle scroll = cells.read(app.cx()).scroll;
    Entity<GridPage> page = app.cx().new_entity<GridPage>([&](Context<GridPage>&) {
      return GridPage{.cells = cells,
                      .bar = c.scrollbar ? std::optional(scroll) : std::nullopt};
    });
    std::shared_ptr<int> root_renders;
    test::TestWindow<GridRoot> window =
        app.open_window<GridRoot>({200, 160}, [&](Window&, App& cx) {
          return cx.new_entity<GridRoot>([&](Context<GridRoot>&) {
            GridRoot root{page};
            root_renders = root.renders;
            return root;
          });
        });
    window.draw();
    const Bounds grid = window.bounds_of("grid");
    const Point over{grid.origin.x + 20, grid.origin.y + 30};
    window.simulate_mouse_move(over);
    window.draw();
    window.draw();
    const Walks& grid_walks = *cells.read(app.cx()).walks;
    const Walks& page_walks = *page.read(app.cx()).walks;
    for (int i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      const Walks grid_before = grid_walks, page_before = page_walks;
      const int roots = *root_renders;
      window.simulate_scroll(over, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -2}});
      EXPECT_EQ(scroll.offset().y, -2.0f * static_cast<float>(i));
      EXPECT_GT(grid_walks.prepaints, grid_before.prepaints);
      EXPECT_EQ(grid_walks.renders != grid_before.renders, c.shows_position);
      if (c.shows_position)
        EXPECT_THAT(window.scene(), ui::test::HasText("at " + std::to_string(-2 * i)));
      EXPECT_EQ(page_walks.renders, page_before.renders);
      EXPECT_EQ(*root_renders, roots);
      EXPECT_EQ(page_walks.paints != page_before.paints, c.scrollbar);
      const FrameOutput taken(window.window());
      ui::detail::set_frame_reuse(window.window(), false);
      window.draw();
      ui::detail::set_frame_reuse(window.window(), true);
      EXPECT_EQ(taken, FrameOutput(window.window()));
    }
    // Far enough for the pointer to be over the next cell: the frames that follow give
    // what a full walk gives, and the page, whose walk asked about no element the pointer
    // left or found, is still taken over unless it draws the scrollbar.
    const Walks page_before = page_walks;
    window.simulate_scroll(over, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -14}});
    app.run_until_parked();
    EXPECT_EQ(page_walks.paints != page_before.paints, c.scrollbar);
    window.draw();
    const FrameOutput taken(window.window());
    ui::detail::set_frame_reuse(window.window(), false);
    window.draw();
    ui::detail::set_frame_reuse(window.window(), true);
    EXPECT_EQ(taken, FrameOutput(window.window()));
    // The cell that came under the pointer takes the click.
    window.simulate_click(over);
    EXPECT_EQ(*log, (std::vector<std::string>{"cell 2"}));
  }
}

} // namespace frame_reuse_test

namespace frame_reuse_test {

// A list whose rows are cached views of their own, made at prepaint (the way the album
// grid keeps its rows): each row renders a label from an entity of its own, kept under
// the row's place.
struct Label {
  std::string text;
};
struct LabelRow {
  Entity<Label> label;
  std::shared_ptr<Walks> walks;
  Div render(Window&, Context<LabelRow>& cx) {
    ++walks->renders;
    return div().h(px(20)).flex_row().child(
        div().w(px(40)).h(px(20)).bg(rgb(0x335577)).child(text(SharedString(label.read(cx.app()).text))));
  }
};
struct KeptRows {
  UniformListScrollHandle scroll;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  std::shared_ptr<std::vector<Entity<Label>>> labels =
      std::make_shared<std::vector<Entity<Label>>>();
  Div render(Window&, Context<KeptRows>&) {
    auto counted = walks;
    auto kept = labels;
    auto rows = uniform_list("rows", 100, [counted, kept](Range range, Window& w, App& app) {
      std::vector<AnyElement> built;
      for (std::size_t i = range.start; i < range.end; ++i) {
        Entity<LabelRow> row = w.use_keyed_state<LabelRow>(
            ElementId("row", static_cast<std::int64_t>(i)), app, [&](Context<LabelRow>& cx) {
              Entity<Label> label = cx.app().new_entity<Label>(
                  [i](Context<Label>&) { return Label{"row " + std::to_string(i)}; });
              if (kept->size() <= i) kept->resize(i + 1, label);
              (*kept)[i] = label;
              return LabelRow{label, counted};
            });
        built.push_back(into_any_element(AnyView(row).cached(style().w_full().h(px(20)))));
      }
      return built;
    });
    return div().id("kept").size_full().child(std::move(rows).track_scroll(scroll).size_full());
  }
};
struct KeptRowsRoot {
  Entity<KeptRows> rows;
  Div render(Window&, Context<KeptRowsRoot>&) {
    return div().flex_col().size_full().child(div().h(px(10))).child(
        AnyView(rows).cached(style().w_full().flex_1().min_h(px(0))));
  }
};

// A row made at prepaint whose entity notified renders again in the next frame, also
// when the view around the list is taken over; rows that only moved keep their trees.
TEST(FrameReuse, ARowViewMadeAtPrepaintRendersAgainForWhatItRead) {
  test::TestApp app;
  Entity<KeptRows> rows = app.cx().new_entity<KeptRows>([](Context<KeptRows>&) { return KeptRows{}; });
  test::TestWindow<KeptRowsRoot> window = app.open_window<KeptRowsRoot>({120, 110}, [&](Window&, App& cx) {
    return cx.new_entity<KeptRowsRoot>([&](Context<KeptRowsRoot>&) { return KeptRowsRoot{rows}; });
  });
  window.draw();
  const KeptRows& kept = rows.read(app.cx());
  const Point over = window.bounds_of("kept").center();
  window.simulate_mouse_move(over);
  window.draw();
  // A wheel: the five rows in view stay in view, one more comes in; only that one renders.
  const int before = kept.walks->renders;
  window.simulate_scroll(over, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -10}});
  EXPECT_EQ(kept.walks->renders, before + 1);
  auto compare = [&](const char* what) {
    const FrameOutput taken(window.window());
    ui::detail::set_frame_reuse(window.window(), false);
    window.draw();
    ui::detail::set_frame_reuse(window.window(), true);
    EXPECT_EQ(taken, FrameOutput(window.window())) << what;
  };
  compare("after the wheel");
  // What row 2 read changes: the frame after renders it, and only it.
  const int moved = kept.walks->renders;
  (*kept.labels)[2].update(app.cx(), [](Label& l, Context<Label>& cx) {
    l.text = "changed";
    cx.notify();
  });
  app.run_until_parked();
  EXPECT_EQ(kept.walks->renders, moved + 1);
  EXPECT_THAT(window.scene(), ui::test::HasText("changed"));
  compare("after the notify");
}

} // namespace frame_reuse_test

namespace frame_reuse_test {

// Cells made at prepaint (the way the album grid keeps its cards) that fade in when what
// they show changes: each cell renders a label from an entity of its own, and its fade
// keeps its start under the cell's place, so a render in other stacks than a walk's
// would start it over. A cell stands in a box of its own size, or of its content's
// width, with a mark beside it that its width moves.
struct Shown {
  std::string text;
  int changes = 0;
};
struct FadingCell {
  Entity<Shown> shown;
  std::shared_ptr<Walks> walks;
  Div render(Window&, Context<FadingCell>& cx) {
    ++walks->renders;
    const Shown& now = shown.read(cx.app());
    Div label = std::move(div().h(px(20)).bg(rgb(0x335577)).child(text(SharedString(now.text))));
    Div cell = std::move(div().h(px(20)).flex_row());
    if (now.changes == 0) return std::move(cell).child(std::move(label));
    return std::move(cell).child(std::move(label).with_animation(
        ElementId("fade", now.changes), Animation{std::chrono::milliseconds(100)},
        [](Div element, float p) { return std::move(element).opacity(0.2f + 0.8f * p); }));
  }
};
struct FadingCells {
  bool fixed = true; // each cell's box has its own size, or its content's width
  UniformListScrollHandle scroll;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  std::shared_ptr<std::vector<Entity<Shown>>> shown =
      std::make_shared<std::vector<Entity<Shown>>>();
  Div render(Window&, Context<FadingCells>&) {
    auto counted = walks;
    auto kept = shown;
    const bool fixed_box = fixed;
    auto rows = uniform_list("cells", 100, [counted, kept, fixed_box](Range range, Window& w, App& app) {
      ++counted->prepaints;
      std::vector<AnyElement> built;
      for (std::size_t i = range.start; i < range.end; ++i) {
        Entity<FadingCell> cell = w.use_keyed_state<FadingCell>(
            ElementId("cell", static_cast<std::int64_t>(i)), app, [&](Context<FadingCell>& cx) {
              Entity<Shown> shown = cx.app().new_entity<Shown>(
                  [i](Context<Shown>&) { return Shown{"cell " + std::to_string(i)}; });
              if (kept->size() <= i) kept->resize(i + 1, shown);
              (*kept)[i] = shown;
              return FadingCell{shown, counted};
            });
        StyleRefinement box = fixed_box ? style().w(px(90)).h(px(20)).flex_none()
                                        : style().h(px(20)).flex_none();
        built.push_back(into_any_element(
            div()
                .h(px(20))
                .flex_row()
                .child(AnyView(cell).cached(std::move(box)))
                .child(div().w(px(6)).h(px(20)).bg(rgb(0xff0000)))));
      }
      return built;
    });
    return div().id("fading").size_full().child(std::move(rows).track_scroll(scroll).size_full());
  }
};
struct FadingRoot {
  Entity<FadingCells> cells;
  Div render(Window&, Context<FadingRoot>&) {
    return div().flex_col().size_full().child(div().h(px(10))).child(
        AnyView(cells).cached(style().w_full().flex_1().min_h(px(0))));
  }
};

// A cell whose entity notified, and then its fade, render again in the cell's place:
// the view that holds the list is taken over around it, neither rendered nor walked,
// while no layout asked the cell's size; each frame is the one a full walk gives. A cell
// whose width is its content's renders in the walk of the view around it, which lays
// the cells out again.
TEST(FrameReuse, ACellThatRendersAgainRendersInItsPlaceWhileTheViewAroundIsTakenOver) {
  for (const bool fixed : {true, false}) {
    SCOPED_TRACE(fixed ? "cells of their own size" : "cells of their content's width");
    test::TestApp app;
    Entity<FadingCells> cells = app.cx().new_entity<FadingCells>(
        [&](Context<FadingCells>&) { return FadingCells{.fixed = fixed}; });
    test::TestWindow<FadingRoot> window =
        app.open_window<FadingRoot>({160, 110}, [&](Window&, App& cx) {
          return cx.new_entity<FadingRoot>([&](Context<FadingRoot>&) { return FadingRoot{cells}; });
        });
    window.draw();
    const FadingCells& kept = cells.read(app.cx());
    window.simulate_mouse_move(window.bounds_of("fading").center());
    window.draw();
    window.draw();
    auto compare = [&](const std::string& what) {
      const FrameOutput taken(window.window());
      ui::detail::set_frame_reuse(window.window(), false);
      window.draw();
      ui::detail::set_frame_reuse(window.window(), true);
      EXPECT_EQ(taken, FrameOutput(window.window())) << what;
    };
    auto list_walked = [&] {
      for (const ui::detail::ViewWalk& walk : ui::detail::last_frame_views(window.window()))
        if (walk.view == cells.id()) return walk.prepainted;
      ADD_FAILURE() << "the list's view was not drawn";
      return true;
    };
    const int list_walks = kept.walks->prepaints;
    const int renders = kept.walks->renders;
    (*kept.shown)[2].update(app.cx(), [](Shown& s, Context<Shown>& cx) {
      s.text = "cell 2, new";
      ++s.changes;
      cx.notify();
    });
    app.run_until_parked();
    EXPECT_EQ(kept.walks->renders, renders + 1);
    EXPECT_THAT(window.scene(), ui::test::HasText("cell 2, new"));
    EXPECT_EQ(list_walked(), !fixed);
    EXPECT_EQ(kept.walks->prepaints != list_walks, !fixed);
    compare("after the notify");
    // The fade's frames: the cell renders in each, the view around it only when the
    // cells are laid out by their content.
    for (int step = 1; step <= 5; ++step) {
      const int before = kept.walks->renders;
      app.advance_clock(kFrameInterval);
      EXPECT_EQ(kept.walks->renders, before + 1) << "step " << step;
      EXPECT_EQ(list_walked(), !fixed) << "step " << step;
      compare("step " + std::to_string(step));
    }
    app.advance_clock(std::chrono::milliseconds(100));
    compare("faded in");
  }
}

} // namespace frame_reuse_test

namespace frame_reuse_test {

// A pointer that stands still while what lies over it scrolls. Beneath, two views that
// stand still under the pointer: one whose paint follows the pointer (a button with a
// hover colour), one whose prepaint does (a canvas that inserts a hitbox and keeps, from
// the last hit test, whether it was under the pointer, for its paint; it also asks, as a
// scrollbar does, about the hitbox it just inserted, which no hit test has seen). Over
// them, a view whose scrolling column lets the pointer through between its rows and
// blocks it over every other one. Beside them, a view with a hover colour of its own that the pointer
// never reaches.
struct Target {
  Div render(Window&, Context<Target>&) {
    return div().id("target-box").size_full().child(
        div().id("target").w(px(60)).h(px(20)).bg(black()).hover(style().bg(rgb(0x3366ff))));
  }
};
struct Shade {
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Div render(Window&, Context<Shade>&) {
    auto counted = walks;
    return div().size_full().child(
        canvas(
            [counted](Bounds bounds, Window& w, App&) {
              ++counted->prepaints;
              const Hitbox hitbox = w.insert_hitbox(bounds, HitboxBehavior::Normal);
              return hitbox.is_hovered(w) || w.element_hovered_last(w.current_global_id_hash());
            },
            [counted](Bounds bounds, bool& over, Window& w, App&) {
              ++counted->paints;
              w.paint_quad(PaintQuad{.bounds = bounds,
                                     .background = over ? rgb(0x00ff00) : rgb(0x004400)});
            })
            .id("shade")
            .w(px(10))
            .h(px(20)));
  }
};
struct Lids {
  ScrollHandle scroll;
  Div render(Window&, Context<Lids>&) {
    Div column = div();
    column.id("lids").flex_col().size_full().overflow_y_scroll().track_scroll(scroll);
    for (int i = 0; i < 10; ++i) {
      Div row = div();
      row.id(ElementId("lid", i)).flex_none().w_full().h(px(10));
      if (i % 2 == 0) row.occlude().bg(rgb(0x555555));
      column.child(std::move(row));
    }
    return column;
  }
};
struct Beside {
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Entity<Step> step;
  Div render(Window&, Context<Beside>&) {
    return div()
        .id("beside")
        .size_full()
        .bg(rgb(0x202020))
        .hover(style().bg(rgb(0x808080)))
        .child(counter("beside-canvas", walks, step));
  }
};
struct Stack {
  Entity<Target> target;
  Entity<Shade> shade;
  Entity<Lids> lids;
  Entity<Beside> beside;
  Div render(Window&, Context<Stack>&) {
    auto layer = [](AnyView view) {
      return div().absolute().inset(px(0)).child(std::move(view).cached(style().size_full()));
    };
    return div()
        .flex_col()
        .size_full()
        .child(div()
                   .relative()
                   .w(px(100))
                   .h(px(40))
                   .child(layer(AnyView(target)))
                   .child(layer(AnyView(shade)))
                   .child(layer(AnyView(lids))))
        .child(AnyView(beside).cached(style().w(px(100)).h(px(20))));
  }
};

struct StackFixture {
  test::TestApp app;
  Entity<Target> target = app.cx().new_entity<Target>([](Context<Target>&) { return Target{}; });
  Entity<Shade> shade = app.cx().new_entity<Shade>([](Context<Shade>&) { return Shade{}; });
  Entity<Lids> lids = app.cx().new_entity<Lids>([](Context<Lids>&) { return Lids{}; });
  Entity<Step> step = app.cx().new_entity<Step>([](Context<Step>&) { return Step{}; });
  Entity<Beside> beside =
      app.cx().new_entity<Beside>([&](Context<Beside>&) { return Beside{.step = step}; });
  test::TestWindow<Stack> window = app.open_window<Stack>({200, 100}, [&](Window&, App& cx) {
    return cx.new_entity<Stack>(
        [&](Context<Stack>&) { return Stack{target, shade, lids, beside}; });
  });
  // Between the first and the second row of the column: over the button and the canvas.
  const Point pointer{5, 15};

  StackFixture() {
    window.draw();
    window.simulate_mouse_move(pointer);
    window.draw();
    window.draw();
  }
};

// The pointer stands still and a blocking row comes over it: the views whose walks asked
// about the elements it left walk again and show them as a full walk does; the view
// beside, whose walk asked about nothing that changed, keeps its output.
TEST(FrameReuse, APointerStandingStillWhileContentScrollsUnderItWalksOnlyWhatItsHoverChanged) {
  StackFixture f;
  const Walks& shade = *f.shade.read(f.app.cx()).walks;
  const Walks& beside = *f.beside.read(f.app.cx()).walks;
  // Under the pointer: the button in its hover colour, the canvas knowing it.
  EXPECT_EQ(quad_of(f.window.scene(), f.window.bounds_of("target"))->background,
            Fill(rgb(0x3366ff)));
  EXPECT_EQ(quad_of(f.window.scene(), f.window.bounds_of("shade"))->background,
            Fill(rgb(0x00ff00)));
  // Frames for a notify beside take the views under the resting pointer over.
  Walks shade_before = shade;
  for (int i = 0; i < 2; ++i) {
    f.step.update(f.app.cx(), [](Step& s, Context<Step>& cx) {
      ++s.value;
      cx.notify();
    });
    f.app.run_until_parked();
  }
  EXPECT_EQ(shade.prepaints, shade_before.prepaints);
  shade_before = shade;
  const Walks beside_before = beside;

  f.window.simulate_scroll(f.pointer, ScrollDelta{ScrollDelta::Unit::Pixels, {0, -10}});
  ASSERT_EQ(f.lids.read(f.app.cx()).scroll.offset().y, -10);
  EXPECT_EQ(quad_of(f.window.scene(), f.window.bounds_of("target"))->background, Fill(black()));
  EXPECT_EQ(quad_of(f.window.scene(), f.window.bounds_of("shade"))->background,
            Fill(rgb(0x004400)));
  EXPECT_GT(shade.prepaints, shade_before.prepaints);
  EXPECT_EQ(beside.prepaints, beside_before.prepaints);
  EXPECT_EQ(beside.paints, beside_before.paints);
  const FrameOutput taken(f.window.window());
  ui::detail::set_frame_reuse(f.window.window(), false);
  f.window.draw();
  ui::detail::set_frame_reuse(f.window.window(), true);
  EXPECT_EQ(taken, FrameOutput(f.window.window()));
}

// A strip of pads whose count comes from an entity, in a box of its own size after the
// buttons and rows of the view around it, in a group with a button: a notify of its
// shade walks it in its place with the same counts; one of its count renders it there
// with pads more or fewer (each a hitbox, a dispatch node, a listener, a hover entry, a
// cursor and an accessibility node), so the view's runs after it land elsewhere; one of
// `told` renders its pads with or without their cursors and hover entries, so only what
// comes after it in those lists does. Its pads take the pointer from what lies under
// them: the holder is hovered through its scope.
Div spot(const char* kind, int i, Size size, Log log, Log hovers, bool told = true) {
  const std::string name = std::string(kind) + " " + std::to_string(i);
  Div spot = div()
                 .id(ElementId(kind, i))
                 .flex_none()
                 .w(px(size.width))
                 .h(px(size.height))
                 .bg(black())
                 .hover(style().bg(rgb(0x3366ff)))
                 .role(Role::Button)
                 .a11y_label(SharedString(name))
                 .on_click([log, name](const ClickEvent&, Window&, App&) { log->push_back(name); });
  // Without them, its hitbox, node and listener stay, its cursor and hover entry go.
  if (told) {
    spot.cursor(CursorStyle::PointingHand).on_hover([hovers, name](bool on, Window&, App&) {
      hovers->push_back(name + (on ? " in" : " out"));
    });
  }
  return spot;
}

// Once asked, the output of the next frame the strip paints in, as that frame ends.
struct FrameSpy {
  bool asked = false;
  std::optional<FrameOutput> drawn;
};

struct Pads {
  Entity<Step> count, shade, told;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  std::shared_ptr<FrameSpy> spy = std::make_shared<FrameSpy>();
  Log log, hovers;
  Div render(Window&, Context<Pads>& cx) {
    ++walks->renders;
    auto spy_now = spy;
    Div strip = div().id("pads").flex_row().gap(px(1)).size_full().child(
        counter("pads-canvas", walks, shade));
    strip.child(canvas([](Bounds, Window&, App&) {},
                       [spy_now](Bounds, Window& w, App&) {
                         if (!std::exchange(spy_now->asked, false)) return;
                         w.on_next_frame([spy_now](Window& w, App&) { spy_now->drawn.emplace(w); });
                       })
                    .size(px(1)));
    const bool with_cursors = told.read(cx).value % 2 == 0;
    for (int i = 0; i < count.read(cx).value; ++i)
      strip.child(spot("pad", i, {4, 8}, log, hovers, with_cursors).occlude());
    return strip;
  }
};

struct Around {
  Entity<Pads> pads;
  Entity<Step> still;
  std::shared_ptr<Walks> walks = std::make_shared<Walks>();
  Log log, hovers;
  Div render(Window&, Context<Around>&) {
    ++walks->renders;
    Div rows = div().id("rows").flex_col().role(Role::List).a11y_label("Rows");
    for (int i = 0; i < 24; ++i)
      rows.child(spot("row", i, {60, 3}, log, hovers));
    // The strip comes last in the frame's lists: what ends after it is the holder's scope.
    return div()
        .id("around")
        .flex_col()
        .size_full()
        .child(clickable("first", "First", log))
        .child(counter("around-canvas", walks, still))
        .child(std::move(rows))
        .child(div()
                   .id("holder")
                   .group("holder")
                   .flex_row()
                   .role(Role::List)
                   .a11y_label("Holder")
                   .child(clickable("next", "Next", log)
                              .group_hover("holder", style().bg(rgb(0x00ff00))))
                   .child(AnyView(pads).cached(style().w(px(150)).h(px(8)).flex_none())));
  }
};

// Renders at each tick, before the view around the strip: a flag over its corner that
// has a cursor and a hover report at odd ticks, and a badge beside it at two ticks of
// four. What the view around took over lands elsewhere in the lists of its paint, or of
// both its prepaint and its paint, then. After the view around, a tail.
struct PadsRoot {
  Entity<Around> around;
  Entity<Step> tick;
  Log log, hovers;
  Div render(Window&, Context<PadsRoot>& cx) {
    const int value = tick.read(cx).value;
    Div root = div();
    root.flex_col().size_full().child(
        div().h(px(20)).child(text(SharedString(std::to_string(value)))));
    Div corner = div();
    corner.absolute().top(px(0)).left(px(200)).child(
        spot("flag", 0, {8, 8}, log, hovers, value % 2 == 1));
    if (value % 4 >= 2) corner.child(spot("badge", 0, {8, 8}, log, hovers));
    root.child(std::move(corner)).child(AnyView(around).cached(style().w(px(200)).h(px(130))));
    root.child(div().absolute().top(px(20)).left(px(220)).child(
        spot("tail", 0, {8, 8}, log, hovers)));
    return root;
  }
};

struct PadsFixture {
  test::TestApp app;
  Log log = std::make_shared<std::vector<std::string>>();
  Log hovers = std::make_shared<std::vector<std::string>>();
  Entity<Step> make(int value = 0) {
    return app.cx().new_entity<Step>([value](Context<Step>&) { return Step{value}; });
  }
  Entity<Step> count = make(20), shade = make(), told = make(), still = make(), tick = make();
  Entity<Pads> pads = app.cx().new_entity<Pads>([&](Context<Pads>&) {
    return Pads{.count = count, .shade = shade, .told = told, .log = log, .hovers = hovers};
  });
  Entity<Around> around = app.cx().new_entity<Around>([&](Context<Around>&) {
    return Around{.pads = pads, .still = still, .log = log, .hovers = hovers};
  });
  test::TestWindow<PadsRoot> window = app.open_window<PadsRoot>({240, 160}, [&](Window&, App& cx) {
    return cx.new_entity<PadsRoot>(
        [&](Context<PadsRoot>&) { return PadsRoot{around, tick, log, hovers}; });
  });

  // With this many pads in the strip.
  explicit PadsFixture(int pads = 20) : count(make(pads)) {
    window.draw();
    bump(tick, 2);
    bump(tick, 2);
  }
  void bump(Entity<Step> step, int by = 1) {
    nudge(app, step, by);
    app.run_until_parked();
  }
  Walks around_walks() { return *around.read(app.cx()).walks; }
  Walks pads_walks() { return *pads.read(app.cx()).walks; }
};

// The strip walks (or renders) in its place frame after frame while the view around it
// is taken over; each frame is the one a full walk gives, and its hit tests, hovers,
// cursors and clicks reach the elements a full walk's would, also those that now stand
// at other places in the frame's lists.
TEST(FrameReuse, AViewWalkingInItsPlaceWithMoreOrFewerEntriesMovesWhatComesAfter) {
  struct Case {
    const char* change;
    Entity<Step> PadsFixture::*step;
    std::vector<int> by; // in turn
    bool walks, renders; // the strip
    int pads = 20;        // at first
  };
  const std::vector<Case> cases = {
      {"the same counts", &PadsFixture::shade, {1}, true, false},
      // Most of them past the window's edge: more than a frame writes in place.
      {"the same counts, many pads", &PadsFixture::shade, {1}, true, false, 300},
      {"many pads, one more or fewer", &PadsFixture::count, {1, -1}, true, true, 300},
      {"a pad more or fewer", &PadsFixture::count, {1, 1, -1, -1}, true, true},
      {"two pads more or fewer", &PadsFixture::count, {2, -2}, true, true},
      {"pads with or without cursors and hover reports", &PadsFixture::told, {1}, true, true},
      {"a cursor, a hover report or a badge more or fewer before the view around",
       &PadsFixture::tick, {1}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    PadsFixture f(c.pads);
    const Bounds row = f.window.bounds_of("row:5");
    f.window.simulate_mouse_move(row.center());
    f.bump(f.tick, 2);
    f.bump(f.tick, 2);
    EXPECT_EQ(*f.hovers, (std::vector<std::string>{"row 5 in"}));
    std::size_t steps = 0;
    auto step = [&] {
      const Walks around = f.around_walks(), pads = f.pads_walks();
      f.bump(f.*c.step, c.by[steps++ % c.by.size()]);
      // The view around is taken over, not walked, whatever the strip's counts.
      EXPECT_EQ(f.around_walks(), around);
      EXPECT_EQ(f.pads_walks().paints > pads.paints, c.walks);
      EXPECT_EQ(f.pads_walks().renders > pads.renders, c.renders);
    };
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      step();
      // Still hovered where the pointer rests, and told nothing new.
      EXPECT_EQ(quad_of(f.window.scene(), row)->background, Fill(rgb(0x3366ff)));
      EXPECT_EQ(f.window.platform_window().cursor(), CursorStyle::PointingHand);
      EXPECT_EQ(f.hovers->size(), 1u);
      expect_full_walks_frame(f.window);
      f.bump(f.tick, 2);
    }
    // Clicks on what stands before, in and after the strip, each right after a frame
    // that took the view around over.
    f.log->clear();
    for (const char* id : {"first", "pad:0", "pad:1", "next", "row:0", "row:5", "row:23"}) {
      step();
      f.window.simulate_click(f.window.bounds_of(id).center());
      f.bump(f.tick, 2);
      f.bump(f.tick, 2);
    }
    EXPECT_EQ(*f.log, (std::vector<std::string>{"First", "pad 0", "pad 1", "Next", "row 0",
                                                "row 5", "row 23"}));
    // The pointer moving after such a frame: the row it left and the one it came to are
    // told at once, from that frame's lists; the row takes its hover colour and the
    // cursor its own.
    std::string left = "row 23"; // the last one clicked
    for (int at : {7, 0, 23, 12}) {
      SCOPED_TRACE(at);
      step();
      f.hovers->clear();
      const Bounds other = f.window.bounds_of("row:" + std::to_string(at));
      f.window.window().inject_input(PlatformInput{MouseMoveEvent{.position = other.center()}});
      const std::string name = "row " + std::to_string(at);
      EXPECT_EQ(*f.hovers, (std::vector<std::string>{left + " out", name + " in"}));
      f.app.run_until_parked();
      EXPECT_EQ(quad_of(f.window.scene(), other)->background, Fill(rgb(0x3366ff)));
      EXPECT_EQ(f.window.platform_window().cursor(), CursorStyle::PointingHand);
      left = name;
      f.bump(f.tick, 2);
    }
    // Over a pad, the group around the strip is hovered through its scope, in the frames
    // that take it over too.
    f.window.simulate_mouse_move(f.window.bounds_of("pad:0").center());
    f.bump(f.tick, 2);
    for (int i = 0; i < 2; ++i) {
      step();
      EXPECT_EQ(quad_of(f.window.scene(), f.window.bounds_of("next"))->background,
                Fill(rgb(0x00ff00)));
      expect_full_walks_frame(f.window);
      f.bump(f.tick, 2);
    }
    // The pointer over the tail while the root walks and the strip, the last of the view
    // around taken over, has a pad fewer: in the very frame that drew it (the hover that
    // follows walks the view around in the frame after), the holder's scope ends where
    // the strip does now, short of the tail, though no run taken over comes after it.
    f.window.simulate_mouse_move(f.window.bounds_of("tail:0").center());
    f.bump(f.tick, 4);
    for (int i = 0; i < 2; ++i) {
      FrameSpy& spy = *f.pads.read(f.app.cx()).spy;
      spy.asked = true;
      nudge(f.app, f.count, -1);
      f.bump(f.tick, 4); // in the same frame; the corner as it was
      ASSERT_TRUE(spy.drawn.has_value());
      ui::detail::set_frame_reuse(f.window.window(), false);
      f.window.draw();
      ui::detail::set_frame_reuse(f.window.window(), true);
      EXPECT_EQ(*spy.drawn, FrameOutput(f.window.window()));
      spy.drawn.reset();
      f.bump(f.tick, 4);
    }
    // The strip's accessibility nodes stand in the holder's list, the rows' in theirs.
    const AccessibilityTree& tree = f.window.accessibility_tree();
    ASSERT_NE(tree.find("pad 0"), nullptr);
    ASSERT_NE(tree.find("row 23"), nullptr);
    EXPECT_EQ(tree.nodes()[*tree.find("pad 0")->parent].label, "Holder");
    EXPECT_EQ(tree.nodes()[*tree.find("row 23")->parent].label, "Rows");
  }
}

// A drawing that moves with the clock and asks for its next frame from its paint, as the
// playing bars and a scrolling title do; like a scrolling title it holds a text and takes
// the pointer.
struct SpinCounts {
  int prepaints = 0;
  int paints = 0;
};
struct Spinner {
  const char* name;
  Entity<Tally> at_paint;    // read by its paint
  Entity<Tally> at_prepaint; // read by its prepaint
  int speed = 1;
  std::shared_ptr<SpinCounts> counts = std::make_shared<SpinCounts>();
  std::shared_ptr<int> extra = std::make_shared<int>(0); // quads painted past the first
  std::shared_ptr<bool> listens = std::make_shared<bool>(false); // a mouse listener more
  std::shared_ptr<int> clicks = std::make_shared<int>(0);
  Div render(Window&, Context<Spinner>&) {
    auto seen = counts;
    auto more = extra;
    auto listening = listens;
    auto clicked = clicks;
    Entity<Tally> painted = at_paint, prepainted = at_prepaint;
    const int by = speed;
    return div()
        .id(name)
        .flex_row()
        .size_full()
        .hover(style().bg(rgb(0x102030)))
        .cursor(CursorStyle::PointingHand)
        .on_click([clicked](const ClickEvent&, Window&, App&) { ++*clicked; })
        .child(text("spin"))
        .child(
        canvas([seen, prepainted](Bounds, Window&, App& app) {
                 ++seen->prepaints;
                 (void)prepainted.read(app);
               },
               [seen, painted, more, listening, by](Bounds bounds, Window& w, App& app) {
                 ++seen->paints;
                 const std::int64_t ms = app.now().ns / 1'000'000;
                 const float x = static_cast<float>((ms * by / 16) % 30);
                 const float shade = static_cast<float>(painted.read(app).value % 10) / 10;
                 for (int i = 0; i <= *more; ++i)
                   w.paint_quad(PaintQuad{
                       .bounds = {{bounds.origin.x + x + 5.0f * static_cast<float>(i), bounds.origin.y},
                                  {4, 4}},
                       .background = hsla(0, 0, shade, 1)});
                 if (*listening)
                   w.on_mouse_event<MouseDownEvent>(
                       [](const MouseDownEvent&, DispatchPhase, Window&, App&) {});
                 w.request_animation_frame();
               })
            .w(px(40))
            .h(px(10)));
  }
};

struct SpinRoot {
  Entity<Ticker> ticker;
  Entity<Spinner> first;
  Entity<Board> board;
  Entity<Spinner> second;
  Div render(Window&, Context<SpinRoot>&) {
    return div()
        .flex_col()
        .size_full()
        .child(AnyView(ticker).cached(style().w(px(200)).h(px(20))))
        .child(AnyView(first).cached(style().w(px(80)).h(px(20))))
        .child(AnyView(board).cached(style().w(px(200)).h(px(150))))
        .child(AnyView(second).cached(style().w(px(80)).h(px(20))));
  }
};

struct SpinFixture {
  test::TestApp app;
  Entity<Tally> tally = make_tally();
  Entity<Tally> at_paint = make_tally();
  Entity<Tally> at_prepaint = make_tally();
  Entity<Ticker> ticker = app.cx().new_entity<Ticker>([](Context<Ticker>&) { return Ticker{}; });
  Entity<Board> board =
      app.cx().new_entity<Board>([&](Context<Board>&) { return Board{.tally = tally}; });
  Entity<Spinner> first = app.cx().new_entity<Spinner>([&](Context<Spinner>&) {
    return Spinner{.name = "first", .at_paint = at_paint, .at_prepaint = at_prepaint};
  });
  Entity<Spinner> second = app.cx().new_entity<Spinner>([&](Context<Spinner>&) {
    return Spinner{.name = "second", .at_paint = make_tally(), .at_prepaint = make_tally(), .speed = 2};
  });
  test::TestWindow<SpinRoot> window = app.open_window<SpinRoot>({240, 240}, [&](Window&, App& cx) {
    return cx.new_entity<SpinRoot>(
        [&](Context<SpinRoot>&) { return SpinRoot{ticker, first, board, second}; });
  });

  explicit SpinFixture(bool reuse = true) {
    ui::detail::set_frame_reuse(window.window(), reuse);
    window.draw();
  }
  Entity<Tally> make_tally() {
    return app.cx().new_entity<Tally>([](Context<Tally>&) { return Tally{}; });
  }
  void frame() { app.advance_clock(kFrameInterval); }
  void bump(Entity<Tally> which) {
    which.update(app.cx(), [](Tally& t, Context<Tally>& cx) {
      ++t.value;
      cx.notify();
    });
    app.run_until_parked();
  }
  void tick() {
    ticker.update(app.cx(), [](Ticker& t, Context<Ticker>& cx) {
      ++t.ticks;
      cx.notify();
    });
    app.run_until_parked();
  }
  // The views the last frame painted, when it walked nothing else (no render, no
  // prepaint, no other paint); none otherwise.
  std::vector<EntityId> painted_alone() {
    std::vector<EntityId> painted;
    for (const ui::detail::ViewWalk& walk : ui::detail::last_frame_views(window.window())) {
      if (walk.rendered || walk.prepainted) return {};
      if (walk.painted) painted.push_back(walk.view);
    }
    std::sort(painted.begin(), painted.end());
    return painted;
  }
  std::vector<EntityId> spinners() {
    std::vector<EntityId> both{first.id(), second.id()};
    std::sort(both.begin(), both.end());
    return both;
  }
  SpinCounts counts() { return *first.read(app.cx()).counts; }
};

// Frame after frame, the two moving drawings are painted alone (nothing else renders,
// prepaints or paints), and the frames are those of a window that walks every frame:
// while ticks before them make the ticker paint more primitives (its digits), so the
// output after it lands elsewhere, and while the drawings themselves paint more or fewer
// primitives, so what comes after them moves in the frames that paint them alone and the
// ticks' frames take it over from where it moved. What the frames note as unchanged is
// what the last one held there, and the kept lists still take the pointer.
TEST(FrameReuse, DrawingsThatAskForFramesFromTheirPaintArePaintedAloneAsAWalkWouldPaintThem) {
  SpinFixture reused;
  SpinFixture walked(false);
  const Point button = bounds_ending(reused.window.window(), "board/button").center();
  for (SpinFixture* f : {&reused, &walked})
    f->window.simulate_mouse_move(button);
  std::size_t noted = 0;
  for (int frame = 1; frame <= 16; ++frame) {
    SCOPED_TRACE(frame);
    // The ticks that take the ticker to 9, 10 and 100: the frame of the last one moves
    // what comes after, and the next frame carries it from where it stands now.
    const int ticks = frame == 4 ? 9 : frame == 8 ? 1 : frame == 12 ? 90 : 0;
    for (SpinFixture* f : {&reused, &walked})
      for (int i = 0; i < ticks; ++i)
        f->tick();
    if (ticks > 0) {
      EXPECT_TRUE(alike(reused.window.window(), walked.window.window()));
    }
    // Quads past the first that each drawing paints from this frame on: both at once,
    // the first painting none at all, and the two by as many as each other, so that what
    // comes after the second stands where it stood.
    const std::map<int, std::pair<int, int>> extra = {
        {2, {2, 0}}, {6, {0, 1}}, {10, {-1, 3}}, {14, {1, 1}}};
    if (const auto it = extra.find(frame); it != extra.end()) {
      for (SpinFixture* f : {&reused, &walked}) {
        *f->first.read(f->app.cx()).extra = it->second.first;
        *f->second.read(f->app.cx()).extra = it->second.second;
      }
    }
    const Scene last = reused.window.scene();
    const int prepaints = reused.counts().prepaints;
    reused.frame();
    walked.frame();
    EXPECT_EQ(reused.painted_alone(), reused.spinners());
    EXPECT_EQ(reused.counts().prepaints, prepaints);
    noted += expect_notes_hold(reused.window.scene(), last);
    EXPECT_TRUE(alike(reused.window.window(), walked.window.window()));
  }
  EXPECT_GT(noted, 0u);
  // The hovered button keeps its hover colour, and takes a click.
  EXPECT_EQ(quad_of(reused.window.scene(), bounds_ending(reused.window.window(), "board/button"))
                ->background,
            Fill(rgb(0x3366ff)));
  reused.window.simulate_click(button);
  EXPECT_EQ(*reused.board.read(reused.app.cx()).clicks, std::vector<std::string>{"button"});
  // A drawing under the pointer paints its hover colour and its cursor alone, and takes
  // clicks from the entries it wrote over its own.
  const Bounds spinner = reused.window.bounds_of("first");
  for (SpinFixture* f : {&reused, &walked})
    f->window.simulate_mouse_move(spinner.center());
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    reused.frame();
    walked.frame();
    EXPECT_EQ(reused.painted_alone(), reused.spinners());
    EXPECT_TRUE(alike(reused.window.window(), walked.window.window()));
    EXPECT_EQ(quad_of(reused.window.scene(), spinner)->background, Fill(rgb(0x102030)));
    EXPECT_EQ(reused.window.platform_window().cursor(), CursorStyle::PointingHand);
  }
  reused.window.simulate_click(spinner.center());
  EXPECT_EQ(*reused.first.read(reused.app.cx()).clicks, 1);
}

// What came between two frames decides whether the next paints the drawings alone; when
// it cannot (or finds it cannot once it painted), it is a full frame, which walks the
// drawings whole. Either way it is the frame a full walk gives, and the frame after it
// paints them alone again.
TEST(FrameReuse, AFrameFallsBackToAWalkForWhatPaintingAloneCannotShow) {
  struct Case {
    const char* name;
    std::function<void(SpinFixture&)> between;
    bool alone;
  };
  const std::vector<Case> cases = {
      {"nothing", [](SpinFixture&) {}, true},
      {"a notify of what its paint read", [](SpinFixture& f) { f.bump(f.at_paint); }, true},
      {"a notify of what its prepaint read", [](SpinFixture& f) { f.bump(f.at_prepaint); }, false},
      {"a notify of what another view painted", [](SpinFixture& f) { f.bump(f.tally); }, false},
      {"more primitives than it painted", [](SpinFixture& f) { *f.first.read(f.app.cx()).extra = 1; },
       true},
      {"fewer primitives than it painted",
       [](SpinFixture& f) { *f.first.read(f.app.cx()).extra = -1; }, true},
      {"a listener more than it painted",
       [](SpinFixture& f) { *f.first.read(f.app.cx()).listens = true; }, false},
      {"a resize", [](SpinFixture& f) { f.window.simulate_resize({250, 240}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpinFixture f;
    f.frame();
    f.frame();
    ASSERT_EQ(f.painted_alone(), f.spinners());
    const std::uint64_t drawn = f.window.window().frames_drawn();
    const SpinCounts before = f.counts();
    c.between(f);
    // What notified drew its frame at once; the rest waits for the drawings' next one.
    if (f.window.window().frames_drawn() == drawn) f.frame();
    EXPECT_EQ(f.window.window().frames_drawn(), drawn + 1);
    EXPECT_EQ(f.painted_alone() == f.spinners(), c.alone);
    EXPECT_EQ(f.counts().prepaints > before.prepaints, !c.alone);
    EXPECT_GT(f.counts().paints, before.paints);
    const FrameOutput shown(f.window.window());
    ui::detail::set_frame_reuse(f.window.window(), false);
    f.window.draw();
    ui::detail::set_frame_reuse(f.window.window(), true);
    EXPECT_EQ(shown, FrameOutput(f.window.window()));
    f.frame();
    EXPECT_EQ(f.painted_alone(), f.spinners());
    const FrameOutput again(f.window.window());
    ui::detail::set_frame_reuse(f.window.window(), false);
    f.window.draw();
    ui::detail::set_frame_reuse(f.window.window(), true);
    EXPECT_EQ(again, FrameOutput(f.window.window()));
  }
}

} // namespace frame_reuse_test
