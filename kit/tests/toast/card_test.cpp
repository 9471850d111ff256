// Toast cards in a real window's stack, on the test clock: their entrance and exit, the
// glide to a new place, their colours, and the close button.
#include <kelvane/toast/card.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/viewport.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::toast {
namespace {

using namespace std::chrono_literals;

struct Root {
  ToastPosition position = ToastPosition::TopRight;
  ui::Div render(ui::Window&, ui::Context<Root>&) {
    return std::move(ui::div().size_full().child(ToastViewport().position(position)));
  }
};

// The window is optional because it can only open after init has run and the test has chosen a
// position. It is declared after app, so it is destroyed first.
class ToastCardTest : public ::testing::Test {
 protected:
  void open(ToastPosition position = ToastPosition::TopRight) {
    kelvane::init(app.cx());
    w.emplace(app.open_window<Root>({800, 600}, [&](ui::Window&, ui::App& cx) {
      return cx.new_entity<Root>([&](ui::Context<Root>&) { return Root{position}; });
    }));
  }
  // Goes through the window's update because push_toast needs both the window and the app. A toast
  // given 0s does not run out at once: the tests still find it live after 600 ms and close it
  // themselves.
  ToastId push(const char* message, std::optional<const char*> title = std::nullopt,
               ui::Duration duration = 5s) {
    return w->update([&](Root&, ui::Window& win, ui::Context<Root>& cx) {
      Toast t;
      t.message = message;
      if (title) t.title = ui::SharedString(*title);
      t.duration = duration;
      return push_toast(win, cx.app(), std::move(t));
    });
  }
  // Draws first, so the bounds belong to a frame at the current clock time and not to the one
  // before the last advance.
  ui::Bounds card(ToastId id) {
    w->draw();
    return w->bounds_of(toast_element_id(id).to_string());
  }
  // The card's left edge against where it rests: the slide.
  float slide(ToastId id) { return card(id).left() - rest_left; }
  // Draws, then returns a pointer into that frame's scene, or null if no run has exactly this
  // text. Read it before anything draws again.
  const ui::SceneTextRun* run(std::string_view text) {
    w->draw();
    for (const ui::SceneTextRun& r : w->scene().text_runs())
      if (r.text.view() == text) return &r;
    return nullptr;
  }
  // The holder keeps its layout while hidden, so its bounds alone prove nothing. The button counts
  // as shown only if the scene has a quad with exactly those bounds.
  bool holder_painted(ToastId id) {
    w->draw();
    const ui::Bounds holder =
        w->bounds_of(kelvane::child_id(toast_element_id(id), "close-holder").to_string());
    for (const ui::Primitive& p : w->scene().primitives())
      if (const auto* q = std::get_if<ui::Quad>(&p); q && q->bounds == holder) return true;
    return false;
  }
  // Null once the toast has left the queue, which is how the tests see that an exit is over. Look
  // it up again after each clock step instead of keeping the pointer.
  ToastEntry* entry(ToastId id) { return queue_for(w->window().id(), app.cx()).find(id); }
  const theme::ThemeColors& colors() { return theme::Theme::global(app.cx()).colors; }

  ui::test::TestApp app;
  std::optional<ui::test::TestWindow<Root>> w;
  // Comes to 368. It holds only for an 800 px wide window with the stack on the right, so the
  // centred test measures against the stack instead.
  float rest_left = 800 - 24 - 420 + 12; // the stack's inner box, top right
};

TEST_F(ToastCardTest, EntersFromItsSideWithAnOvershootOnceMeasured) {
  open();
  const ToastId id = push("Saved");
  EXPECT_GT(entry(id)->height, 0); // the first frame measured it
  EXPECT_NEAR(slide(id), 40, 0.5f);
  const ui::SceneTextRun* text = run("Saved");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->color.a, 0);
  app.advance_clock(300ms); // past the top of the overshoot: beyond its place
  EXPECT_LT(slide(id), -0.3f);
  app.advance_clock(150ms);
  // 450 ms after the push the card is at rest and fully opaque. Tests that need a settled card
  // wait at least this long.
  EXPECT_NEAR(slide(id), 0, 1e-3);
  EXPECT_EQ(run("Saved")->color.a, 1);
}

// The two exits differ. A toast that runs out slides: 150 ms in it is off its place and no longer
// live but still queued, and by 350 ms it is gone. A dismissed one stays put and loses alpha: half
// transparent or so at 110 ms, gone by 230 ms.
TEST_F(ToastCardTest, LeavesBySlidingAfterTimeAndFadesInPlaceWhenClosed) {
  open();
  const ToastId timed = push("Timed", std::nullopt, 1s);
  const ToastId closed = push("Closed", std::nullopt, 0s);
  app.advance_clock(500ms);
  app.advance_clock(500ms); // the timed one runs out
  app.advance_clock(150ms);
  EXPECT_GT(slide(timed), 1);
  EXPECT_FALSE(entry(timed)->live());
  app.advance_clock(200ms);
  EXPECT_EQ(entry(timed), nullptr);

  // The first toast's exit must not take this one along, and the lines below need it in the queue.
  ASSERT_NE(entry(closed), nullptr);
  w->update([&](Root&, ui::Window& win, ui::Context<Root>& cx) { dismiss_toast(win, cx.app(), closed); });
  app.advance_clock(110ms);
  EXPECT_NEAR(slide(closed), 0, 1e-3);
  const float alpha = run("Closed")->color.a;
  EXPECT_GT(alpha, 0);
  EXPECT_LT(alpha, 1);
  app.advance_clock(120ms);
  EXPECT_EQ(entry(closed), nullptr);
}

TEST_F(ToastCardTest, TheOthersGlideToTheirNewPlaceAndANewOneDoesNot) {
  open();
  const ToastId first = push("First");
  app.advance_clock(500ms);
  const ToastId second = push("Second");
  // Read now, because the entry is gone by the time the glide is checked.
  const float height = entry(first)->height;
  const float top = card(first).top();
  EXPECT_NEAR(card(second).top(), top + height + 12, 0.5f); // in its place at once
  app.advance_clock(500ms);
  w->update([&](Root&, ui::Window& win, ui::Context<Root>& cx) { dismiss_toast(win, cx.app(), first); });
  app.advance_clock(230ms); // removed
  ASSERT_EQ(entry(first), nullptr);
  // This draw is the first look at the second card after the removal, so it has covered less than
  // the 12 px gap: it lies between top + height and top + height + 12.
  const float from = card(second).top(); // just set off
  EXPECT_LE(from, top + height + 12 + 0.5f);
  EXPECT_GT(from, top + height);
  app.advance_clock(150ms);
  const float midway = card(second).top();
  // 150 ms into the glide the card must be clear of both ends by more than 1 px, which rules out a
  // jump. After 350 ms it rests where the first card was.
  EXPECT_LT(midway, from - 1);
  EXPECT_GT(midway, top + 1);
  app.advance_clock(200ms);
  EXPECT_NEAR(card(second).top(), top, 0.5f);
}

TEST_F(ToastCardTest, CentredStacksSlideVertically) {
  for (const auto& [position, sign] : {std::pair{ToastPosition::TopCenter, -1.0f},
                                       std::pair{ToastPosition::BottomCenter, 1.0f}}) {
    // Drops the window of the previous pass before open() makes the next one; both passes share
    // the app and its clock.
    w.reset();
    open(position);
    // Against the stack's box, which itself grows with the stack's height.
    const auto place = [&](ToastId id) {
      const ui::Bounds c = card(id);
      const ui::Bounds stack = w->bounds_of("kelvane-toasts");
      return ui::Point{c.left() - stack.left(), c.top() - stack.top()};
    };
    const ToastId id = push("Centred");
    // Taken before the clock moves, while the card is still at its full offset: 40 px above its
    // place for the top stack, 40 px below for the bottom one. x must not change.
    const ui::Point entering = place(id);
    app.advance_clock(600ms);
    const ui::Point shown = place(id);
    EXPECT_NEAR(entering.x, shown.x, 0.5f);
    EXPECT_NEAR(entering.y - shown.y, sign * 40, 0.5f);
  }
}

// A message takes the quieter on_surface_variant only when a title stands above it; alone it has
// the title's colour.
TEST_F(ToastCardTest, TitleAndMessageColoursAndShadowsFollowTheTheme) {
  open();
  const ToastId titled = push("With a title", "Title");
  const ToastId plain = push("Without one");
  app.advance_clock(600ms);
  EXPECT_EQ(run("Title")->color, colors().on_surface);
  EXPECT_EQ(run("With a title")->color, colors().on_surface_variant);
  EXPECT_EQ(run("Without one")->color, colors().on_surface);
  EXPECT_EQ(run("Title")->font_weight, theme::Theme::global(app.cx()).config.strong_weight);

  const auto shadow_alpha = [&](ToastId id) {
    const std::vector<const ui::Shadow*> found =
        ui::test::shadows_for(w->scene(), card(id), {0, 8});
    // -1 lies outside the range of an alpha, so a card without a matching shadow fails the
    // comparison instead of passing as a faint one.
    return found.empty() ? -1.0f : found.front()->color.a;
  };
  // The starting mode is read, not assumed. The flip then swaps the expected alphas, 0.1 in light
  // and 0.4 in dark, whichever comes first.
  const bool dark = theme::Theme::global(app.cx()).is_dark();
  EXPECT_NEAR(shadow_alpha(titled), dark ? 0.4f : 0.1f, 1e-4);
  theme::ThemeOverrides flip;
  flip.mode = dark ? theme::ThemeMode::Light : theme::ThemeMode::Dark;
  theme::Theme::update_config(flip, app.cx());
  // The clock stands still here, so cards already on screen must take the new theme in the very
  // next frame.
  w->draw();
  EXPECT_NEAR(shadow_alpha(plain), dark ? 0.1f : 0.4f, 1e-4);
  EXPECT_EQ(run("Without one")->color, colors().on_surface);
}

// The hidden close buttons of the cards above take nothing from the cards below.
TEST_F(ToastCardTest, EveryCardOfAStackCanBeClosed) {
  open();
  const ToastId first = push("First", std::nullopt, 0s);
  const ToastId second = push("Second", std::nullopt, 0s);
  app.advance_clock(600ms);
  const ui::Bounds c = card(second);
  // The move has to come before the click: hovering is what shows the close button, and a hidden
  // one takes no input.
  w->simulate_mouse_move({c.left() + 6, c.top() + 6});
  EXPECT_TRUE(entry(second)->hovered);
  w->simulate_click({c.left() + 6, c.top() + 6});
  EXPECT_TRUE(entry(second)->closed_by_user);
  EXPECT_TRUE(entry(first)->live());
}

// A plain test, because reduced motion is set when the app is built and the fixture builds its
// own. The clock is never advanced: one draw must show the card in place and opaque, and one draw
// after the dismissal must find it gone.
TEST(ToastCardReducedMotion, CardsAppearAndLeaveWithoutMotion) {
  ui::test::TestApp app({.reduced_motion = true});
  kelvane::init(app.cx());
  auto w = app.open_window<Root>({800, 600}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Root>([](ui::Context<Root>&) { return Root{}; });
  });
  const ToastId id = w.update([](Root&, ui::Window& win, ui::Context<Root>& cx) {
    Toast t;
    t.message = "At once";
    return push_toast(win, cx.app(), std::move(t));
  });
  w.draw();
  EXPECT_NEAR(w.bounds_of(toast_element_id(id).to_string()).left(), 800 - 24 - 420 + 12, 0.5f);
  // Stays false if the text is not in the scene at all, so a missing card fails too.
  bool opaque = false;
  for (const ui::SceneTextRun& r : w.scene().text_runs())
    if (r.text.view() == "At once") opaque = r.color.a == 1;
  EXPECT_TRUE(opaque);
  w.update([&](Root&, ui::Window& win, ui::Context<Root>& cx) { dismiss_toast(win, cx.app(), id); });
  w.draw();
  EXPECT_EQ(queue_for(w.window().id(), app.cx()).find(id), nullptr);
}

TEST_F(ToastCardTest, TheCloseButtonShowsOnHoverOrKeyboardAndUnseenTakesNoInput) {
  open();
  const ToastId id = push("Closable", std::nullopt, 0s);
  app.advance_clock(600ms);
  const ui::Bounds c = card(id);
  // The holder straddles the card's top-left corner; its outer quarter lies outside.
  const ui::Point outside_card{c.left() - 6, c.top() - 6};
  const ui::Point inside_card{c.left() + 6, c.top() + 6};
  // Far from the card, so nothing is hovered when the click lands on the holder's outer quarter.
  // The click must neither close the toast nor count as hovering.
  w->simulate_mouse_move({100, 500});
  w->simulate_click(outside_card);
  EXPECT_TRUE(entry(id)->live());
  EXPECT_FALSE(entry(id)->hovered);

  w->simulate_mouse_move(inside_card);
  EXPECT_TRUE(entry(id)->hovered);
  w->simulate_click(inside_card);
  EXPECT_FALSE(entry(id)->live());
  EXPECT_TRUE(entry(id)->closed_by_user);
  // Leaving: the close button stays hidden even under the pointer.
  w->simulate_mouse_move({100, 500});
  w->simulate_mouse_move(inside_card);
  // Hover is still tracked during the exit, even though the button no longer shows.
  EXPECT_EQ(entry(id)->hovered, true);
  app.advance_clock(300ms);
  EXPECT_EQ(entry(id), nullptr);

  // With the last input from the keyboard it shows without the pointer.
  const ToastId next = push("Reachable", std::nullopt, 0s);
  // Lets the entrance finish, so the holder is looked for on a card at rest.
  app.advance_clock(600ms);
  w->simulate_mouse_move({100, 500});
  EXPECT_FALSE(holder_painted(next));
  // The key itself does not matter, it only makes the keyboard the last input. The mouse move
  // below hides the button again although it stays off the card.
  w->simulate_keystrokes("x");
  EXPECT_TRUE(holder_painted(next));
  w->simulate_mouse_move({120, 500});
  EXPECT_FALSE(holder_painted(next));
}

} // namespace
} // namespace kelvane::toast
namespace kelvane::toast {
// Cards paint and take the pointer above every dialog layer.
TEST(ToastCardAboveDialogs, AHoveredCardShowsItsCloseButton) {
  ui::test::TestApp app;
  kelvane::init(app.cx());
  // Nests one dialog in another, with the viewport as a sibling of the outer one. The view holds
  // the dialog states, so the test can open the same dialogs that render() draws.
  struct R {
    std::shared_ptr<overlay::dialog::DialogState> d;
    std::shared_ptr<overlay::dialog::DialogState> d2;
    ui::Div render(ui::Window&, ui::Context<R>&) {
      return std::move(ui::div().size_full().child(overlay::dialog::Dialog("dlg", d).child("x").child(overlay::dialog::Dialog("dlg2", d2).child("y"))).child(ToastViewport()));
    }
  };
  auto w = app.open_window<R>({800, 600}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<R>([&](ui::Context<R>&) { return R{overlay::dialog::DialogState::create(cx), overlay::dialog::DialogState::create(cx)}; });
  });
  ToastId id = w.update([](R& r, ui::Window& win, ui::Context<R>& cx) {
    // Both layers are open before the toast is pushed, outer first, so the card has two dialogs to
    // rise above.
    r.d->on_open(win, cx.app());
    r.d2->on_open(win, cx.app());
    Toast t; t.message = "m";
    return push_toast(win, cx.app(), std::move(t));
  });
  app.advance_clock(std::chrono::milliseconds(600));
  const ui::Bounds b = w.bounds_of(toast_element_id(id).to_string());
  // The card's centre, away from the close button: hovering anywhere on the card is enough to show
  // it.
  w.simulate_mouse_move(b.center());
  EXPECT_TRUE(queue_for(w.window().id(), app.cx()).find(id)->hovered);
  app.advance_clock(std::chrono::milliseconds(100));
  // The scene must come from a frame drawn after the hover, or the holder's quad would not be in
  // it yet.
  w.draw();
  const ui::Bounds holder = w.bounds_of(kelvane::child_id(toast_element_id(id), "close-holder").to_string());
  bool found = false;
  for (const ui::Primitive& p : w.scene().primitives())
    if (const auto* q = std::get_if<ui::Quad>(&p); q && q->bounds == holder) found = true;
  EXPECT_TRUE(found) << holder.origin.x << "," << holder.origin.y << " " << holder.size.width;
}
}
