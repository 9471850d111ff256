/*
 * Runs the behaviour of an open menu panel: highlighting, type-ahead, hovering, submenus and
 * activation. The functions receive a PanelContext that ties a menu description to its state and
 * to the states of its submenus, with one index serving for both items and submenu states. Which
 * submenu is open is recorded in the parent's state, and switching goes through set_open_submenu,
 * which resets the one being left and reports both changes. Focus is not moved into a submenu
 * directly but requested by a flag in the state of the panel that should have it.
 */
#include <kelvane/menu/menu_state.hpp>

#include <ui/app.hpp>
#include <ui/window.hpp>

namespace kelvane::menu {
namespace {

// The open-change callback of the submenu of entry `index`, when that entry is an
// enabled item with a submenu that has one.
OpenChangeFn submenu_callback(const PanelContext& context, std::optional<std::size_t> index) {
  // Returns null for everything that cannot open, which lets set_open_submenu pass its old and new
  // index without checking them first.
  if (!index) return nullptr;
  const Item* item = context.item_at(*index);
  if (item == nullptr || item->disabled || !item->submenu) return nullptr;
  return item->submenu->on_open_change;
}

} // namespace

void close_popover(const overlay::popover::PopoverHandle& popover, ui::Window& window, ui::App& app) {
  (void)popover.update(app, [&](overlay::popover::PopoverState& s, ui::Context<overlay::popover::PopoverState>& cx) {
    s.set_open(false, true, window, cx);
  });
  window.refresh();
}

// Null stands both for an index out of range and for an entry that is not an item, so callers need
// only one check.
const Item* PanelContext::item_at(std::size_t index) const {
  if (!menu || index >= menu->items.size()) return nullptr;
  return menu->items[index].as_item();
}

std::optional<ui::Entity<MenuState>> PanelContext::submenu_state(std::size_t index) const {
  if (!submenu_states || index >= submenu_states->size()) return std::nullopt;
  return (*submenu_states)[index];
}

void MenuState::move_highlight(const PanelContext& context, const HighlightMove& move,
                               ui::Window&, ui::App& app) {
  const Entries entries = entries_of(*context.menu);
  context.state.update(app, [&](MenuState& s, ui::Context<MenuState>& cx) {
    // The qualification is needed: inside the class, the plain name would find the member function
    // and not the free one.
    const std::optional<std::size_t> next = menu::move_highlight(entries, s.highlighted, move);
    // With nothing to move to, such as typed text that matches no label, the highlight stays where
    // it was.
    if (!next) return;
    s.highlighted = next;
    s.scroll_handle.scroll_to_item(*next);
    cx.notify();
  });
}

void MenuState::set_open_submenu(const PanelContext& context, std::optional<std::size_t> target,
                                 ui::Window& window, ui::App& app) {
  const std::optional<std::size_t> before =
      context.state.update(app, [&](MenuState& s, ui::Context<MenuState>&) {
        // The pending hover is dropped before the comparison, so it is cancelled even when the
        // target is already open.
        s.hover_task.reset();
        return s.open_submenu;
      });
  if (before == target) return;
  if (before) {
    if (std::optional<ui::Entity<MenuState>> sub = context.submenu_state(*before)) {
      // Resets the submenu being left, so that it opens next time without its old highlight, typed
      // text or scroll position.
      sub->update(app, [](MenuState& s, ui::Context<MenuState>& cx) {
        reset(s);
        cx.notify();
      });
    }
  }
  // The new state is in place before any callback runs, and closing is reported before opening:
  // going from 2 to 4 sends false to 2 and then true to 4.
  context.state.update(app, [&](MenuState& s, ui::Context<MenuState>&) { s.open_submenu = target; });
  notify_open_change(submenu_callback(context, before), false, window, app);
  notify_open_change(submenu_callback(context, target), true, window, app);
  context.state.update(app, [](MenuState&, ui::Context<MenuState>& cx) { cx.notify(); });
}

void MenuState::open_submenu_at(const PanelContext& context, std::size_t index, bool from_keyboard,
                             ui::Window& window, ui::App& app) {
  const Item* item = context.item_at(index);
  if (item == nullptr || item->disabled || !item->submenu) return;
  const std::optional<ui::Entity<MenuState>> sub = context.submenu_state(index);
  if (!sub) return;
  // Must be read before set_open_submenu below changes it. It separates a fresh opening, which
  // resets the submenu, from a repeated one, which keeps its highlight.
  const bool already_open = context.state.read(app).open_submenu == index;
  const Entries entries = entries_of(*item->submenu);
  sub->update(app, [&](MenuState& s, ui::Context<MenuState>& cx) {
    if (!already_open) reset(s);
    // From the keyboard, focus moves into the submenu and an entry is highlighted there. An
    // opening by pointer instead leaves focus with the parent panel, requested at the end of this
    // function.
    if (from_keyboard) {
      s.focus_requested = true;
      if (!s.highlighted) {
        s.highlighted = menu::move_highlight(entries, std::nullopt, HighlightMove::first());
        if (s.highlighted) s.scroll_handle.scroll_to_item(*s.highlighted);
      }
    }
    cx.notify();
  });
  // Keeps what was just prepared in the submenu's state, because it resets only the submenu that
  // was open under a different index.
  set_open_submenu(context, index, window, app);
  if (!from_keyboard && !already_open) {
    context.state.update(app, [](MenuState& s, ui::Context<MenuState>&) { s.focus_requested = true; });
  }
}

void MenuState::activate_item(const PanelContext& context, std::size_t index, bool from_keyboard,
                              ui::Window& window, ui::App& app) {
  const Item* item = context.item_at(index);
  if (item == nullptr || item->disabled) return;
  // An item with a submenu only opens it; its own handler and action are not run.
  if (item->submenu) {
    open_submenu_at(context, index, from_keyboard, window, app);
    return;
  }
  // Copies first: closing the menu may drop the description the item lives in.
  const ItemHandler handler = item->handler;
  const std::optional<ui::AnyAction> action = item->action;
  // Closes from the root, so the whole chain of panels goes and not just the innermost one. The
  // handler and then the action follow once closing has been requested.
  close_popover(context.root_popover, window, app);
  if (handler && *handler) (*handler)(window, app);
  if (action) window.dispatch_action(*action);
}

// Leaves focus and focus_requested alone, so callers that want focus have to set the request
// themselves.
void MenuState::reset(MenuState& state) {
  state.highlighted.reset();
  state.open_submenu.reset();
  state.type_ahead.clear();
  state.last_type_ahead_at.reset();
  state.hover_task.reset();
  state.scroll_handle.set_offset({0, 0});
}

void on_type_ahead_key(const PanelContext& context, const ui::KeyDownEvent& event,
                       ui::Window& window, ui::App& app) {
  const ui::Keystroke& k = event.keystroke;
  // Only keys that produce text count, and not those held with chord modifiers, so shortcuts do
  // not end up in the search text.
  if (!k.key_char || k.modifiers.chords()) return;
  const std::string& text = *k.key_char;
  // Blank text is neither added to the search nor stopped here, so a press of the space bar stays
  // available to other handlers.
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return;
  const MenuState& current = context.state.read(app);
  const std::optional<ui::FocusHandle> focused = window.focused();
  // Only the panel that has the focus reacts, so one letter does not move the highlight in a
  // parent panel as well.
  if (!focused || !(*focused == current.focus)) return;
  app.stop_propagation();
  const ui::Instant now = app.now();
  // Returns a copy of the text, since move_highlight updates the same state again. Typing "s" and
  // then "a" within the pause searches for "sa"; after the pause it searches for "a" alone.
  const std::string query = context.state.update(app, [&](MenuState& s, ui::Context<MenuState>&) {
    // A clock that reads earlier than the last letter keeps the buffer.
    if (!s.last_type_ahead_at || (now >= *s.last_type_ahead_at && now - *s.last_type_ahead_at >= kTypeAheadPause)) {
      s.type_ahead.clear();
    }
    s.type_ahead += text;
    s.last_type_ahead_at = now;
    return s.type_ahead;
  });
  MenuState::move_highlight(context, HighlightMove::type_ahead(query), window, app);
}

void on_row_hover(const PanelContext& context, std::size_t index, ui::Window& window,
                  ui::App& app) {
  const ui::FocusHandle focus = context.state.read(app).focus;
  const std::optional<ui::FocusHandle> focused = window.focused();
  if (!focused || !(*focused == focus)) window.focus(focus);
  context.state.update(app, [&](MenuState& s, ui::Context<MenuState>& cx) {
    // Leaves only the update, not the function: the submenu handling below still runs for a row
    // that was already highlighted.
    if (s.highlighted == index) return;
    s.highlighted = index;
    s.hover_task.reset();
    cx.notify();
  });
  const Item* item = context.item_at(index);
  if (item != nullptr && !item->disabled && item->submenu) {
    if (context.state.read(app).open_submenu == index) return;
    // Every move restarts the wait, so a row highlighted from the keyboard still opens
    // its submenu once the pointer rests on it.
    // The task holds its panel's state weakly: the state keeps the task.
    ui::Task<void> task = app.spawn([menu = context.menu, weak = context.state.downgrade(),
                                     subs = context.submenu_states, own = context.own_popover,
                                     root = context.root_popover, is_submenu = context.is_submenu,
                                     index, window_id = window.id()](ui::AsyncApp cx) -> ui::Task<void> {
      // Much can change during the wait, so the window, the state and the highlight are checked
      // again afterwards. If the highlight has moved to another row, nothing opens.
      co_await cx.timer(kSubmenuHoverDelay);
      (void)cx.update([&](ui::App& a) {
        ui::Window* w = ui::detail::live_window(a, window_id);
        std::optional<ui::Entity<MenuState>> state = weak.upgrade();
        if (w == nullptr || !state) return;
        if (state->read(a).highlighted != index) return;
        // The context is put together again from the captured parts, because capturing it whole
        // would hold the state strongly.
        const PanelContext fired{menu, *state, subs, own, root, is_submenu};
        MenuState::open_submenu_at(fired, index, false, *w, a);
      });
    });
    context.state.update(app, [&](MenuState& s, ui::Context<MenuState>&) { s.hover_task = std::move(task); });
    return;
  }
  // A row without a usable submenu closes the one that is open at once, with no delay.
  MenuState::set_open_submenu(context, std::nullopt, window, app);
}

void on_row_click(const PanelContext& context, std::size_t index, ui::Window& window,
                  ui::App& app) {
  MenuState::activate_item(context, index, false, window, app);
}

void on_submenu_open_change(const PanelContext& context, std::size_t index, bool open,
                            ui::Window& window, ui::App& app) {
  if (open) {
    MenuState::open_submenu_at(context, index, false, window, app);
    // Opening with from_keyboard false may have requested focus for the parent panel. These two
    // updates turn that round, giving the request to the submenu, and so must follow the opening.
    if (std::optional<ui::Entity<MenuState>> sub = context.submenu_state(index))
      sub->update(app, [](MenuState& s, ui::Context<MenuState>&) { s.focus_requested = true; });
    context.state.update(app, [](MenuState& s, ui::Context<MenuState>&) { s.focus_requested = false; });
  } else {
    MenuState::set_open_submenu(context, std::nullopt, window, app);
  }
  context.state.update(app, [](MenuState&, ui::Context<MenuState>& cx) { cx.notify(); });
}

} // namespace kelvane::menu
