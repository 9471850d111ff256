// Pointer dispatch through the real hit test: phases and stop-propagation, occlusion,
// invisible subtrees, layout-affecting and group hover styles, cursors, file drops and
// the open-URLs fallback.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

// Runs small element trees in a test window, sends them simulated pointer, wheel and file-drag
// input, and checks what the listeners logged, which colour was painted or which cursor shows.
// Each test passes a build function to open, which wraps it in a Scratch view that calls it on
// render. Listeners write to the view's shared log, and log_of reads it back after the input.
// Colour checks sample the painted scene at a point, so a test must pick a spot that no other
// element covers.
Hsla fill_at(const Scene& scene, Point point) {
  const Quad* quad = test::quad_at(scene, point);
  // A spot without a quad and a quad whose background is not a plain colour both give transparent
  // black, so callers can compare the result without checking for a missing one.
  if (!quad) return transparent_black();
  const Hsla* color = std::get_if<Hsla>(&quad->background.value);
  return color ? *color : transparent_black();
}

// A view whose content the test gives as a function, with a log it can write to.
struct Scratch {
  // Shared because listeners built in render keep their own pointer to it: entries from different
  // frames land in the same list, and the log outlasts the element tree that wrote to it.
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  // Called again on each render, so state that must change between frames has to be reached
  // through a pointer or a shared handle, not a captured copy.
  std::function<Div(Scratch&, Window&)> build;
  Div render(Window& window, Context<Scratch>&) { return build(*this, window); }
};

test::TestWindow<Scratch> open(test::TestApp& app, std::function<Div(Scratch&, Window&)> build,
                               Size size = {300, 200}) {
  // The function is copied into both lambdas, so the view does not depend on the lifetime of the
  // argument.
  return app.open_window<Scratch>(size, [build](Window&, App& cx) {
    return cx.new_entity<Scratch>([build](Context<Scratch>&) {
      Scratch s;
      s.build = build;
      return s;
    });
  });
}

std::vector<std::string> log_of(test::TestWindow<Scratch>& window) {
  // Returns a copy, so later events do not alter a result already taken. Entries are not cleared:
  // a second call also returns the earlier ones.
  return window.update([](Scratch& s, Window&, Context<Scratch>&) { return *s.log; });
}

// Window listeners of two stacked layers: capture runs back to front, bubble front to
// back, and stopping ends both phases.
TEST(PointerDispatch, CaptureRunsBackToFrontBubbleFrontToBackAndStopEndsBoth) {
  struct Case {
    std::string stop_at; // "<layer> <phase>"
    std::vector<std::string> expected;
  } cases[] = {
      {"", {"back capture", "front capture", "front bubble", "back bubble"}},
      {"front bubble", {"back capture", "front capture", "front bubble"}},
      {"back capture", {"back capture"}},
  };
  for (const Case& c : cases) {
    // A new app and window for each case, so that the log starts empty.
    test::TestApp app;
    const std::string stop_at = c.stop_at;
    auto window = open(app, [stop_at](Scratch& s, Window&) {
      auto log = s.log;
      auto layer = [log, stop_at](std::string name) {
        // The canvas draws nothing. It is there for its second callback, which has the window at
        // hand and registers a listener on it. That listener does no hit test of its own, so both
        // layers hear the press although they cover each other.
        return canvas([](Bounds, Window&, App&) {},
                      [log, stop_at, name](Bounds, Window& w, App&) {
                        w.on_mouse_event<MouseDownEvent>([log, stop_at, name](const MouseDownEvent&,
                                                                              DispatchPhase phase,
                                                                              Window&, App& app) {
                          std::string entry =
                              name + (phase == DispatchPhase::Capture ? " capture" : " bubble");
                          // Logged before the stop, so the stopping listener itself appears in the
                          // expected list.
                          log->push_back(entry);
                          if (entry == stop_at) app.stop_propagation();
                        });
                      })
            .size_full();
      };
      return div().size_full().child(layer("back")).child(layer("front"));
    });
    window.simulate_mouse_down({10, 10});
    EXPECT_EQ(log_of(window), c.expected) << c.stop_at;
  }
}

TEST(PointerDispatch, AnOccludingOverlayHidesWhatLiesBeneathFromEveryPointerEvent) {
  test::TestApp app;
  auto window = open(app, [](Scratch& s, Window&) {
    auto log = s.log;
    return div()
        .size_full()
        .child(div()
                   .id("button")
                   .w(px(100))
                   .h(px(100))
                   .bg(rgb(0x0000ff))
                   .hover(style().bg(rgb(0x00ff00)))
                   .on_click([log](const ClickEvent&, Window&, App&) { log->push_back("click"); })
                   .on_scroll_wheel(
                       [log](const ScrollWheelEvent&, Window&, App&) { log->push_back("wheel"); })
                   .on_mouse_down(MouseButton::Right, [log](const MouseDownEvent&, Window&,
                                                            App&) { log->push_back("right"); }))
        .child(div().absolute().top(px(0)).left(px(0)).w(px(60)).h(px(60)).occlude());
  });
  // The overlay spans 0 to 60 and the button 0 to 100 on both axes, so the first point lies under
  // the overlay and the second on the bare part of the button.
  const Point covered{30, 30}, open_part{80, 80};
  window.simulate_mouse_move(covered);
  // Sampled at 90, 90, outside the overlay, so the colour is the button's own. Blue means that the
  // hover style stayed off although the pointer is within the button's bounds.
  EXPECT_EQ(fill_at(window.scene(), {90, 90}), rgb(0x0000ff));
  window.simulate_click(covered);
  window.simulate_scroll(covered, {ScrollDelta::Unit::Lines, {0, 1}});
  window.simulate_mouse_down(covered, MouseButton::Right);
  window.simulate_mouse_up(covered, MouseButton::Right);
  EXPECT_TRUE(log_of(window).empty());
  window.simulate_click(open_part);
  window.simulate_scroll(open_part, {ScrollDelta::Unit::Lines, {0, 1}});
  // No separate move was sent: the click and the scroll carry the pointer position, and that is
  // enough to turn the hover style on.
  EXPECT_EQ(fill_at(window.scene(), {90, 90}), rgb(0x00ff00));
  EXPECT_EQ(log_of(window), (std::vector<std::string>{"click", "wheel"}));
}

// Children of an invisible element take no pointer input and insert no hitboxes.
TEST(PointerDispatch, NothingInsideAnInvisibleElementTakesThePointer) {
  test::TestApp app;
  bool hidden = true;
  // The build function reads the flag through this pointer on each render; a captured bool would
  // keep its first value. The flag is declared before the window, so it outlives it.
  bool* hidden_flag = &hidden;
  auto window = open(app, [hidden_flag](Scratch& s, Window&) {
    auto log = s.log;
    Div panel = div().id("panel").size(px(100)).child(div().id("child").size(px(50)).on_click(
        [log](const ClickEvent&, Window&, App&) { log->push_back("child"); }));
    if (*hidden_flag) panel.invisible();
    return div()
        .size_full()
        .on_click([log](const ClickEvent&, Window&, App&) { log->push_back("root"); })
        .child(std::move(panel));
  });
  EXPECT_THAT(window.window(), test::HitboxCount(1)); // the root's
  window.simulate_click({20, 20});
  EXPECT_EQ(log_of(window), std::vector<std::string>{"root"}); // through to what is beneath
  hidden = false;
  // Changing a local bool notifies nobody, so the frame has to be drawn by hand before the new
  // hitboxes exist.
  window.draw();
  // The root and the child, which have click listeners. The panel has none and adds no hitbox of
  // its own.
  EXPECT_THAT(window.window(), test::HitboxCount(2));
  window.simulate_click({20, 20});
  // The first root is from the click made while hidden. The second click reaches the child and
  // then bubbles to the root, as the child does not stop it.
  EXPECT_EQ(log_of(window), (std::vector<std::string>{"root", "child", "root"}));
}

// What an invisible element would have taken shifts nothing for the elements after it:
// they still get their clicks and hover changes.
TEST(PointerDispatch, ElementsAfterAnInvisibleOneStillTakeThePointer) {
  test::TestApp app;
  auto window = open(app, [](Scratch& s, Window&) {
    auto log = s.log;
    Div row = div();
    row.size_full().flex_row();
    for (const char* name : {"first", "second", "third"}) {
      // Each cell starts with an invisible 20 px box that holds a clickable 10 px one. If painting
      // skipped it but still counted its hitbox or listeners, the cells after it would be paired
      // with the wrong ones.
      Div hidden = div();
      hidden.size(px(20)).invisible().child(div().size(px(10)).on_click(
          [log](const ClickEvent&, Window&, App&) { log->push_back("hidden"); }));
      row.child(div()
                    .id(name)
                    .size(px(50))
                    .on_hover([log, name](bool over, Window&, App&) {
                      log->push_back(std::string(over ? "over " : "out ") + name);
                    })
                    .on_click([log, name](const ClickEvent&, Window&, App&) {
                      log->push_back(std::string("click ") + name);
                    })
                    .child(std::move(hidden)));
    }
    return row;
  });
  // Cells are 50 wide, so x 130 falls in the third (100 to 150) and x 75 in the second (50 to
  // 100). On the way between them the old cell reports out before the new one reports over.
  window.simulate_mouse_move({130, 40}); // the third, below its hidden child's corner
  window.simulate_click({130, 40});
  window.simulate_mouse_move({75, 40});
  EXPECT_EQ(log_of(window), (std::vector<std::string>{"over third", "click third", "out third",
                                                      "over second"}));
}

TEST(PointerDispatch, IconsAndImagesTakeClicksAndCursorsToo) {
  test::TestApp app;
  auto window = open(app, [](Scratch& s, Window&) {
    auto log = s.log;
    return div().size_full().child(
        svg()
            .path("icons/play.svg")
            .size(px(16))
            .cursor_pointer()
            .on_click([log](const ClickEvent&, Window&, App&) { log->push_back("icon"); }));
  });
  window.simulate_click({8, 8});
  EXPECT_EQ(log_of(window), std::vector<std::string>{"icon"});
  // The click alone also set the cursor, since its position counts as the pointer's.
  EXPECT_EQ(window.platform_window().cursor(), CursorStyle::PointingHand);
}

// The inner column takes the wheel while it can move; at its end the outer one does.
TEST(Scrolling, AnInnerContainerAtItsEndPassesTheWheelOutAndScrollToItemShowsAChild) {
  test::TestApp app;
  ScrollHandle outer, inner;
  // The handles are captured by copy, yet the checks below read the offsets through the test's
  // own: copies of a ScrollHandle share their state.
  auto window = open(app, [=](Scratch&, Window&) {
    Div list =
        div().id("inner").flex_col().h(px(100)).flex_shrink_0().overflow_y_scroll().track_scroll(
            inner);
    for (int i = 0; i < 5; ++i)
      list.child(div().id(ElementId("item", i)).h(px(40)).flex_shrink_0());
    return div()
        .id("outer")
        .flex_col()
        .size_full()
        .overflow_y_scroll()
        .track_scroll(outer)
        .child(std::move(list))
        .child(div().id("tail").h(px(300)).flex_shrink_0());
  });
  // Offsets go negative as the content moves up, whereas max_offset is a positive length.
  const ScrollDelta down{ScrollDelta::Unit::Pixels, {0, -60}};
  window.simulate_scroll({50, 50}, down);
  EXPECT_EQ(inner.offset().y, -60);
  EXPECT_EQ(outer.offset().y, 0);
  // From -60 a further -60 would give -120, which is clamped to -100. The 20 left over is dropped,
  // not handed to the outer container, whose offset stays 0.
  window.simulate_scroll({50, 50}, down); // the inner one stops at 100
  EXPECT_EQ(inner.offset().y, -100);
  EXPECT_EQ(outer.offset().y, 0);
  // Now the inner list cannot move at all, so the outer container takes the full 60.
  window.simulate_scroll({50, 50}, down);
  EXPECT_EQ(inner.offset().y, -100);
  EXPECT_EQ(outer.offset().y, -60);
  // The outer content is 100 + 300 = 400 high in a window of 200.
  EXPECT_EQ(outer.max_offset().y, 200);

  // Applied at the next prepaint: the owner notifies as for any change it makes.
  window.update([&](Scratch&, Window&, Context<Scratch>& cx) {
    inner.scroll_to_item(0);
    cx.notify();
  });
  EXPECT_EQ(inner.offset().y, 0);
  window.update([&](Scratch&, Window&, Context<Scratch>& cx) {
    // At offset 0 the list shows 0 to 100, so an item ending at 160 needs 100 - 160 = -60. It
    // scrolls just far enough and does not bring the item to the top.
    inner.scroll_to_item(3);
    cx.notify();
  });
  EXPECT_EQ(inner.offset().y, -60); // item 3 (120..160) just shows at the bottom
  ASSERT_TRUE(inner.bounds_for_item(3).has_value());
  EXPECT_EQ(inner.bounds_for_item(3)->size.height, 40);
}

TEST(StateStyles, ALayoutHoverStyleResizesFromTheNextFrameAndAGroupHoverFollowsItsGroup) {
  test::TestApp app;
  auto window = open(app, [](Scratch&, Window&) {
    return div()
        .size_full()
        .flex_col()
        .child(div().id("grows").w(px(100)).h(px(40)).hover(style().h(px(80))))
        .child(div().id("row").group("row").w(px(200)).h(px(40)).child(
            div()
                .id("icon")
                .size(px(20))
                .bg(rgb(0x111111))
                .group_hover("row", style().bg(rgb(0xff0000)))));
  });
  EXPECT_EQ(window.bounds_of("grows").size.height, 40);
  // This point is inside the box at either height, so growing does not end the hover that caused
  // it.
  window.simulate_mouse_move({50, 20});
  EXPECT_EQ(window.bounds_of("grows").size.height, 80);
  // The row has moved down by the growth; the pointer over its far end (not the icon)
  // lights the icon.
  EXPECT_EQ(fill_at(window.scene(), {10, 90}), rgb(0x111111));
  // x 150 is beyond the 100 px wide box, so it shrinks back and the row returns from 80..120 to
  // 40..80. The pointer at y 100 is then below the row, which is why a further move to y 50 is
  // needed to hover it.
  window.simulate_mouse_move({150, 100});
  EXPECT_EQ(window.bounds_of("grows").size.height, 40);
  // Read after the box has shrunk; bounds taken earlier would still have the icon at y 80.
  const Bounds icon = window.bounds_of("icon");
  EXPECT_EQ(icon.origin.y, 40); // back in place once the pointer left
  window.simulate_mouse_move({150, 50});
  EXPECT_EQ(fill_at(window.scene(), icon.center()), rgb(0xff0000));
}

// A layer hidden until the pointer is over its group (a card's hover overlay): the group's
// hover shows it, also while the pointer is on its button, which blocks the pointer, and
// the button takes clicks; an element's own hover may hide it.
TEST(StateStyles, AGroupHoverShowsAHiddenLayerThatThenTakesInputAndAHoverCanHide) {
  test::TestApp app;
  auto window = open(app, [](Scratch& s, Window&) {
    auto log = s.log;
    return div()
        .size_full()
        .child(div().id("card").group("card").relative().w(px(100)).h(px(100)).bg(
            rgb(0x111111)).child(
            div()
                .id("overlay")
                .absolute()
                .top(px(0))
                .left(px(0))
                .size_full()
                .bg(rgb(0xff0000))
                .invisible()
                .group_hover("card", style().visible())
                // A button that blocks the pointer, as a play button over a cover does:
                // the group stays hovered while the pointer is on it.
                .child(div().id("play").size(px(20)).bg(rgb(0x00ff00)).occlude().on_click(
                    [log](const ClickEvent&, Window&, App&) { log->push_back("play"); }))))
        .child(div().id("fades").w(px(50)).h(px(50)).bg(rgb(0x0000ff)).hover(
            style().invisible()));
  });
  // The overlay is invisible, so the card's own colour shows. Its button is hidden with it.
  EXPECT_EQ(fill_at(window.scene(), {50, 50}), rgb(0x111111));
  window.simulate_mouse_move({50, 50});
  EXPECT_EQ(fill_at(window.scene(), {50, 50}), rgb(0xff0000));
  EXPECT_EQ(fill_at(window.scene(), {10, 10}), rgb(0x00ff00));
  // The button blocks what lies beneath it, card included. The group has to count as hovered all
  // the same, or the overlay would vanish from under the pointer.
  window.simulate_mouse_move({10, 10});
  // Several frames, because a hover lost in one frame and regained in the next would show as
  // flicker that a single draw could miss.
  for (int frame = 0; frame < 3; ++frame) {
    window.draw();
    EXPECT_EQ(fill_at(window.scene(), {50, 50}), rgb(0xff0000)) << "frame " << frame;
  }
  window.simulate_click({10, 10});
  EXPECT_EQ(log_of(window), std::vector<std::string>{"play"});

  window.simulate_mouse_move({150, 150});
  EXPECT_EQ(fill_at(window.scene(), {50, 50}), rgb(0x111111));

  // The position is taken from the layout, so the sample point holds wherever the box is placed.
  const Bounds fades = window.bounds_of("fades");
  EXPECT_EQ(fill_at(window.scene(), fades.center()), rgb(0x0000ff));
  window.simulate_mouse_move(fades.center());
  // The root has no background, so once the box hides itself there is no quad left at this point
  // and fill_at gives transparent black.
  EXPECT_EQ(fill_at(window.scene(), fades.center()), transparent_black());
}

TEST(Cursor, TheTopmostHoveredCursorShowsAndTheCapturingElementKeepsIt) {
  test::TestApp app;
  auto window = open(app, [](Scratch&, Window&) {
    return div()
        .size_full()
        .child(div().id("text").w(px(100)).h(px(50)).cursor_text().child(
            div().id("link").size(px(20)).cursor_pointer()))
        .child(div()
                   .id("drag")
                   .w(px(50))
                   .h(px(50))
                   .cursor(CursorStyle::ResizeLeftRight)
                   .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) {
                     // Ties the pointer to this element by its id, so that it keeps the cursor
                     // when a drag leaves its bounds.
                     w.capture_pointer(w.current_global_id());
                   }));
  });
  struct Case {
    Point point;
    CursorStyle cursor;
  } cases[] = {{{5, 5}, CursorStyle::PointingHand},
               {{60, 20}, CursorStyle::IBeam},
               {{250, 150}, CursorStyle::Arrow},
               {{120, 20}, CursorStyle::ResizeLeftRight}};
  // The boxes sit side by side: text from 0 to 100, drag from 100 to 150. The link inside the text
  // wins over its parent, and a point over neither box gets the arrow.
  for (const Case& c : cases) {
    window.simulate_mouse_move(c.point);
    EXPECT_EQ(window.platform_window().cursor(), c.cursor) << c.point.x;
  }
  window.simulate_mouse_down({120, 20});
  // This is over the text, which gave the I-beam in the table above, but the capture from the
  // press still holds.
  window.simulate_mouse_move({60, 20}, MouseButton::Left);
  EXPECT_EQ(window.platform_window().cursor(), CursorStyle::ResizeLeftRight);
  window.simulate_mouse_up({60, 20});
  // The release ends the capture. A further move, to a slightly different point, lets the cursor
  // follow what is under the pointer again.
  window.simulate_mouse_move({61, 20});
  EXPECT_EQ(window.platform_window().cursor(), CursorStyle::IBeam);
}

TEST(FileDrops, GoToTheDeepestTakerAndOtherwiseToTheOpenUrlsHandler) {
  test::TestApp app;
  std::vector<std::string> opened;
  // Collects the URLs of drops that no element took; opened is declared before the window and
  // captured by reference.
  app.on_open_urls([&](std::vector<std::string> urls, App&) {
    opened.insert(opened.end(), urls.begin(), urls.end());
  });
  auto window = open(app, [](Scratch& s, Window&) {
    auto log = s.log;
    return div()
        .size_full()
        .flex_col()
        .child(div()
                   .id("pane")
                   .w(px(200))
                   .h(px(100))
                   .bg(rgb(0x101010))
                   .drag_over_paths(style().bg(rgb(0x00ff00)))
                   .on_drop_paths([log](const ExternalPaths& p, Window&, App&) {
                     // The pane logs the whole path and the cover the file name alone, so the log
                     // shows who took the drop.
                     log->push_back("pane " + p.paths.front().string());
                   })
                   .child(div().id("cover").size(px(40)).on_drop_paths(
                       [log](const ExternalPaths& p, Window&, App& app) {
                         log->push_back("cover " + p.paths.front().filename().string());
                         // Without this the drop would go on to the pane around it and be logged
                         // twice.
                         app.stop_propagation();
                       })))
        .child(div().id("elsewhere").w(px(200)).h(px(50)));
  });
  window.simulate_file_drag({100, 50}, {"/music/a.flac"});
  EXPECT_EQ(fill_at(window.scene(), {100, 50}), rgb(0x00ff00));
  // Leaving the window must clear the drag-over style just as a drop does.
  window.simulate_drag_leave();
  EXPECT_EQ(fill_at(window.scene(), {100, 50}), rgb(0x101010));
  // The drop call has no paths of its own: they come from the drag before it, so the drag is sent
  // again after the leave.
  window.simulate_file_drag({100, 50}, {"/music/a.flac"});
  window.simulate_drop({100, 50});
  window.simulate_file_drag({10, 10}, {"/music/b.flac"});
  window.simulate_drop({10, 10});
  EXPECT_EQ(log_of(window), (std::vector<std::string>{"pane /music/a.flac", "cover b.flac"}));
  EXPECT_EQ(fill_at(window.scene(), {100, 50}), rgb(0x101010));
  // Drops taken by an element must not reach the open-URLs handler as well.
  EXPECT_TRUE(opened.empty());
  // y 120 is in the lower box (100 to 150), which has no drop listener, so the path goes to the
  // handler as a URL.
  window.simulate_file_drag({100, 120}, {"/music/Tiếng Việt #1.mp3"});
  window.simulate_drop({100, 120});
  // Bytes of the UTF-8 path outside the plain URL set are percent-encoded: ế becomes %E1%BA%BF,
  // the space %20 and # %23, which would otherwise start a fragment. Slashes stay as they are.
  EXPECT_EQ(opened,
            std::vector<std::string>{"file:///music/Ti%E1%BA%BFng%20Vi%E1%BB%87t%20%231.mp3"});
}

} // namespace
