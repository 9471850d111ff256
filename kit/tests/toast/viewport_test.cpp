/*
 * Runs the toast viewport in a test window beside a dialog and reads back bounds, queue and
 * painted quads. No test advances the queue itself here: pushing a toast and moving the clock must
 * be enough for the viewport to measure, show, dismiss and remove it.
 */
#include <kelvane/toast/viewport.hpp>

#include <gtest/gtest.h>

#include <kelvane/init.hpp>
#include <kelvane/overlay/dialog/dialog.hpp>
#include <kelvane/theme/theme.hpp>
#include <kelvane/toast/card.hpp>
#include <ui/test/scene_matchers.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane::toast {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Root {
  std::shared_ptr<overlay::dialog::DialogState> dialog;
  ui::Div render(ui::Window&, ui::Context<Root>&) {
    return std::move(ui::div()
                         .size_full()
                         .child(overlay::dialog::Dialog("dialog", dialog).child("A dialog"))
                         .child(ToastViewport().position(ToastPosition::TopRight).top_offset(36)));
  }
};

class ToastViewportTest : public ::testing::Test {
 protected:
  // The comma operator makes kelvane::init run before the window opens, all inside the initializer
  // of w.
  ToastViewportTest()
      : w((kelvane::init(app.cx()),
           app.open_window<Root>({800, 600}, [](ui::Window&, ui::App& cx) {
             return cx.new_entity<Root>([&](ui::Context<Root>&) {
               return Root{overlay::dialog::DialogState::create(cx)};
             });
           }))) {}

  ToastId push(const char* message) {
    return w.update([&](Root&, ui::Window& win, ui::Context<Root>& cx) {
      Toast t;
      t.message = message;
      t.kind = ToastKind::Error;
      const ToastId id = push_toast(win, cx.app(), std::move(t));
      return id;
    });
  }
  std::size_t queued() { return queue_for(w.window().id(), app.cx()).entries.size(); }

  // Declared before w, which is built from it and destroyed first.
  ui::test::TestApp app;
  ui::test::TestWindow<Root> w;
};

TEST_F(ToastViewportTest, StacksInTheCornerAndLeavesByItselfOnTheClock) {
  push("first");
  push("second");
  app.advance_clock(milliseconds(400)); // measured, shown, stack height settled
  const ui::Bounds stack = w.bounds_of("kelvane-toasts");
  // The right edge is 776, one margin of 24 in; the top is the 36 offset plus that margin.
  EXPECT_EQ(stack.right(), 800 - 24);
  EXPECT_EQ(stack.top(), 36 + 24);
  EXPECT_EQ(stack.size.width, 420);
  // The reference is read again after both toasts are gone, which relies on an emptied queue
  // staying in place.
  const ToastQueue& q = queue_for(w.window().id(), app.cx());
  ASSERT_EQ(q.entries.size(), 2u);
  EXPECT_GT(q.entries[0].height, 0);
  // Nothing but the wake-up timer draws from here on.
  app.advance_clock(seconds(5));
  // At 5.8 s after the pushes the default duration has run out and both exits are over.
  app.advance_clock(milliseconds(400));
  EXPECT_EQ(queued(), 0u);
  EXPECT_FALSE(q.wake_at.has_value());
}

TEST_F(ToastViewportTest, PaintsAboveAnOpenDialog) {
  w.update([](Root& r, ui::Window& win, ui::Context<Root>& cx) { r.dialog->on_open(win, cx.app()); });
  const ToastId id = push("over the dialog");
  app.advance_clock(milliseconds(600));
  // The card's right end, clear of its badge and its close button, shows the card over
  // the dialog's backdrop.
  const ui::Bounds card = w.bounds_of(toast_element_id(id).to_string());
  const ui::Quad* top = ui::test::quad_at(w.scene(), {card.right() - 6, card.center().y});
  ASSERT_NE(top, nullptr);
  // The quad found at that point must have the card's surface colour; a backdrop painted over the
  // card would be found instead.
  EXPECT_EQ(top->background, ui::Fill(theme::Theme::global(app.cx()).colors.surface));
}

} // namespace
} // namespace kelvane::toast
