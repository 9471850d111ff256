/*
 * Checks that state kept under an element id survives redraws, and that another id, or a frame
 * without the id, gives fresh state. Host asks for its handles during render and stores them in
 * its own fields; the tests then read those fields through the window, change the id and read
 * again. Two further tests stand apart from Host: one looks at the default values of the plain
 * state records, the other sends a double click and a key press through a group item to see which
 * handler runs.
 */
#include <kelvane/keyed_state.hpp>

#include <gtest/gtest.h>

#include <kelvane/list/handles.hpp>
#include <kelvane/overlay/popover.hpp>
#include <kelvane/state_records.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace kelvane {
namespace {

using effect::ripple::RippleTrigger;

// Renders what a button keeps, under the id it is told, and records the handles.
struct Host {
  std::string id = "save";
  bool show = true;
  // The handles are empty until the first render. The tests dereference them without a check, so
  // they rely on the window having rendered once when it is opened.
  std::optional<ui::Entity<ui::FocusHandle>> focus;
  std::optional<ui::Entity<RippleTrigger>> ripple;
  std::optional<ui::Entity<select::SelectState>> select;
  std::optional<ui::Entity<ui::Instant>> started;
  std::optional<ui::Entity<std::vector<ui::FocusHandle>>> items;

  ui::Div render(ui::Window& window, ui::Context<Host>& cx) {
    ui::Div root = ui::div();
    root.size_full();
    // Leaves before any state is asked for, so the optionals would still hold the handles of the
    // previous frame.
    if (!show) return root;
    const ui::ElementId own(id);
    // The lambda captures locals by reference, so it has to run before render returns. Each kind
    // of state gets its own child id below the host's id.
    window.with_id(own, [&] {
      focus = use_focus_handle(child_id(own, "focus"), window, cx.app());
      ripple = effect::ripple::use_ripple_trigger(child_id(own, "ripple"), window, cx.app());
      select = select::use_select_state(child_id(own, "state"), window, cx.app());
      started = progress::use_start_instant(child_id(own, "progress"), window, cx.app());
      items = radio::use_item_focus_handles(child_id(own, "items"), window, cx.app());
    });
    return root;
  }
};

class KeyedState : public ::testing::Test {
 protected:
  // The plain auto return type drops references, so a test receives a copy it can hold across
  // later frames and compare with a new reading.
  template <class F> auto with_host(F f) {
    return window.update([&](Host& h, ui::Window&, ui::Context<Host>& cx) { return f(h, cx); });
  }
  // Tests read the new handles straight after this call without drawing, so the notify inside the
  // update has to bring about the next frame.
  void rerender(std::string id, bool show = true) {
    with_host([&](Host& h, ui::Context<Host>& cx) {
      h.id = id;
      h.show = show;
      cx.notify();
      return 0;
    });
  }

  // Must stay declared before the window: members are initialised in this order, and the window's
  // initializer already calls into the app.
  ui::test::TestApp app;
  ui::test::TestWindow<Host> window =
      app.open_window<Host>({100, 100}, [](ui::Window&, ui::App& cx) {
        return cx.new_entity<Host>([](ui::Context<Host>&) { return Host{}; });
      });
};

TEST_F(KeyedState, SameIdSameStateOtherIdFreshState) {
  const ui::FocusHandle first = with_host([](Host& h, auto& cx) { return h.focus->read(cx.app()); });
  window.draw();
  EXPECT_EQ(with_host([](Host& h, auto& cx) { return h.focus->read(cx.app()); }), first);

  // The focus handle and the ripple trigger are two states under two child ids.
  with_host([](Host& h, auto& cx) {
    // Firing first gives the later zero its meaning: a trigger carried over to "cancel" would
    // bring its count along.
    h.ripple->read(cx.app()).fire();
    return 0;
  });
  rerender("cancel");
  EXPECT_FALSE(with_host([](Host& h, auto& cx) { return h.focus->read(cx.app()); }) == first);
  EXPECT_EQ(with_host([](Host& h, auto& cx) { return h.ripple->read(cx.app()).count(); }), 0u);
  rerender("save");
  // Not rendered for a frame: "save" starts over.
  EXPECT_FALSE(with_host([](Host& h, auto& cx) { return h.focus->read(cx.app()); }) == first);
}

TEST_F(KeyedState, FreshSelectStartsClosedWithNothingTyped) {
  with_host([](Host& h, auto& cx) {
    // Dirties the state under "save" so that the empty fields read after the id change can come
    // only from a new state.
    h.select->update(cx.app(), [](select::SelectState& s, auto&) {
      s.open = true;
      s.type_ahead = "ab";
    });
    return 0;
  });
  rerender("other");
  const select::SelectState fresh = with_host([](Host& h, auto& cx) { return h.select->read(cx.app()); });
  EXPECT_FALSE(fresh.open);
  EXPECT_TRUE(fresh.type_ahead.empty());
  EXPECT_FALSE(fresh.last_type_ahead_at);
  EXPECT_FALSE(fresh.highlighted);
}

TEST_F(KeyedState, StartInstantSurvivesRedraws) {
  const ui::Instant start = with_host([](Host& h, auto& cx) { return h.started->read(cx.app()); });
  // Moves the clock before the redraw; a start instant taken anew in the second frame would be 500
  // ms later and fail the comparison.
  app.advance_clock(std::chrono::milliseconds(500));
  window.draw();
  EXPECT_EQ(with_host([](Host& h, auto& cx) { return h.started->read(cx.app()); }), start);
  EXPECT_TRUE(with_host([](Host& h, auto& cx) { return h.items->read(cx.app()).empty(); }));
}

TEST(KeyedStateRecords, InitialValues) {
  ui::test::TestApp app;
  // A const object without an initializer compiles only if its type has its own default
  // constructor or default values for its members, so these declarations are a check in
  // themselves.
  const menu::MenuState menu;
  EXPECT_FALSE(menu.highlighted);
  EXPECT_FALSE(menu.open_submenu);
  EXPECT_FALSE(menu.last_type_ahead_at); // defined, not left unset
  EXPECT_FALSE(menu.hover_task);
  const overlay::popover::PopoverState popover;
  EXPECT_EQ(popover.layer_order(), 100);
  EXPECT_FALSE(popover.is_open());
  const list::KeyedState list_state;
  EXPECT_EQ(*list_state.handle.first_cell, 0u);
  EXPECT_EQ(*list_state.handle.second_cell, 255u);
  EXPECT_FALSE(*list_state.handle.pending_scroll);
  EXPECT_EQ(list_state.handle.variable->item_count(), 0u);
  const virtual_grid::GridState grid;
  EXPECT_EQ(*grid.grid.cell, 255u);
  EXPECT_EQ((*grid.grid.words)[0] + (*grid.grid.words)[2], 0u);
  // Copies of a handle share its cells.
  const list::VirtualListHandle copy = list_state.handle;
  *copy.first_cell = 7;
  // The record is const, yet its cell now reads 7: constness covers the pointer-like member, not
  // the value it points to.
  EXPECT_EQ(*list_state.handle.first_cell, 7u);
  const tabs::Layout layout;
  EXPECT_TRUE(layout.tabs.empty());
  EXPECT_EQ(layout.first_word + layout.second_word, 0u);
}

// A group item: focuses itself, then single or double click by count.
struct Item {
  // The same handle is given to track_focus and to the click handler, so focus set by a click is
  // focus on this element.
  ui::FocusHandle focus;
  std::vector<std::string> calls;
  ui::Div render(ui::Window&, ui::Context<Item>& cx) {
    // Builds a shared handler that appends its word and the index it is called with. The weak
    // reference keeps the handler from owning the item, and the captured char pointer is fine
    // because the callers pass string literals.
    auto record = [weak = cx.weak_entity()](const char* what) {
      return std::make_shared<ui::Fn<void(std::size_t, ui::Window&, ui::App&)>>(
          [weak, what](std::size_t i, ui::Window&, ui::App& app) {
            (void)weak.update(app, [&](Item& item, auto&) {
              item.calls.push_back(std::string(what) + std::to_string(i));
            });
          });
    };
    return std::move(ui::div().size_full().child(
        ui::div()
            .id("item")
            .size(ui::px(30))
            .track_focus(focus)
            .on_click(radio::group_item_click(focus, 3, record("single "), record("double ")))));
  }
};

TEST(GroupItemClick, CountPicksTheHandlerAndFocusComesFirst) {
  ui::test::TestApp app;
  auto window = app.open_window<Item>({100, 100}, [](ui::Window&, ui::App& cx) {
    return cx.new_entity<Item>([](ui::Context<Item>&) { return Item{}; });
  });
  const ui::Point at = window.bounds_of("item").center();
  // A click count of 2 must choose the second handler. The Enter that follows reaches the item
  // only if that click focused it, and it counts as a single click; the 3 in both records is the
  // index given to group_item_click.
  window.simulate_click(at, 2);
  window.simulate_keystrokes("enter");
  const auto [calls, focused] = window.update([](Item& item, ui::Window& w, auto&) {
    return std::pair(item.calls, item.focus.is_focused(w));
  });
  EXPECT_TRUE(focused);
  EXPECT_EQ(calls, (std::vector<std::string>{"double 3", "single 3"}));
}

} // namespace
} // namespace kelvane
