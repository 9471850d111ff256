/*
 * Ties small pieces of state to element ids, so that a control rebuilt on a later frame finds the
 * same focus handles, ripple triggers or layout again. Most of the functions hand a key to keep,
 * which asks the window's keyed store for a default-constructed value. The progress start time and
 * the context menu pass initialisers of their own instead. The radio helpers work on what was
 * stored: they size a list of handles to the item count and build the click handler for one item
 * of a group.
 */
#include <kelvane/keyed_state.hpp>

#include <kelvane/state_records.hpp>

namespace kelvane {

ui::ElementId child_id(const ui::ElementId& parent, std::string_view name) {
  return ui::ElementId::child(parent, name);
}

namespace {

// T must be default-constructible, because the initialiser hands back T{} and ignores its context.
// State that needs another starting value calls use_keyed_state itself, as use_start_instant does.
template <class T> ui::Entity<T> keep(const ui::ElementId& key, ui::Window& window, ui::App& app) {
  return window.use_keyed_state<T>(key, app, [](ui::Context<T>&) { return T{}; });
}

} // namespace

ui::Entity<ui::FocusHandle> use_focus_handle(const ui::ElementId& key, ui::Window& window,
                                             ui::App& app) {
  return keep<ui::FocusHandle>(key, window, app);
}

namespace effect::ripple {
ui::Entity<RippleTrigger> use_ripple_trigger(const ui::ElementId& key, ui::Window& window,
                                             ui::App& app) {
  return keep<RippleTrigger>(key, window, app);
}
} // namespace effect::ripple

namespace radio {

ui::Entity<std::vector<ui::FocusHandle>> use_item_focus_handles(const ui::ElementId& key,
                                                                ui::Window& window, ui::App& app) {
  return keep<std::vector<ui::FocusHandle>>(key, window, app);
}

// Appends and nothing else: existing handles keep their index, and a count at or below the current
// size changes nothing.
void grow_focus_handles(std::vector<ui::FocusHandle>& handles, std::size_t count) {
  while (handles.size() < count) handles.emplace_back();
}

// Leaves exactly count handles. Three handles with a count of 5 gain two at the end; five with a
// count of 2 keep the first two; a count of 0 empties the list.
void fit_focus_handles(std::vector<ui::FocusHandle>& handles, std::size_t count) {
  grow_focus_handles(handles, count);
  handles.resize(count);
}

// The handler owns the focus handle and both callbacks, and it reports the index the item had when
// the handler was built. A reordered list therefore needs new handlers.
ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)>
group_item_click(ui::FocusHandle focus, std::size_t item, ClickHandler single,
                 ClickHandler double_click) {
  return [focus = std::move(focus), item, single = std::move(single),
          double_click = std::move(double_click)](const ui::ClickEvent& event, ui::Window& window,
                                                  ui::App& app) {
    // Focus moves before a callback runs, and it moves even when neither callback is set.
    focus.focus(window);
    // A keyboard click takes the single branch whatever its count. A pointer click with a count of
    // 2 or more goes to double_click, and if that is unset it does nothing rather than fall back
    // to single.
    if (event.from_keyboard || event.click_count <= 1) {
      // Two tests are needed, since the pointer can be null and the function behind it can be
      // empty.
      if (single && *single) (*single)(item, window, app);
    } else if (double_click && *double_click) {
      (*double_click)(item, window, app);
    }
  };
}

} // namespace radio

namespace theme::picker {
ui::Entity<std::vector<effect::ripple::RippleTrigger>>
use_ripple_triggers(const ui::ElementId& key, ui::Window& window, ui::App& app) {
  return keep<std::vector<effect::ripple::RippleTrigger>>(key, window, app);
}
} // namespace theme::picker

namespace button::segmented {
ui::Entity<SegmentedState> use_state(const ui::ElementId& key, ui::Window& window, ui::App& app) {
  return keep<SegmentedState>(key, window, app);
}
} // namespace button::segmented

namespace progress {

ui::Entity<ui::Instant> use_start_instant(const ui::ElementId& id, ui::Window& window,
                                          ui::App& app) {
  // The clock is read inside the initialiser, so the instant is the moment the state was created
  // and not the moment of each call.
  return window.use_keyed_state<ui::Instant>(
      id, app, [](ui::Context<ui::Instant>& cx) { return cx.app().now(); });
}

std::optional<ui::Instant> start_instant(const ui::ElementId& id, bool indeterminate,
                                         ui::Window& window, ui::App& app) {
  // Returning here means that a determinate bar asks for no keyed state at all.
  if (!indeterminate) return std::nullopt;
  return use_start_instant(id, window, app).read(app);
}

} // namespace progress

namespace tabs {
ui::Entity<Layout> use_layout(const ui::ElementId& key, ui::Window& window, ui::App& app) {
  return keep<Layout>(key, window, app);
}
} // namespace tabs

namespace scroll {
ui::Entity<AreaState> use_area_state(const ui::ElementId& id, ui::Window& window, ui::App& app) {
  return keep<AreaState>(id, window, app);
}
} // namespace scroll

namespace menu {

ui::Entity<MenuState> use_menu_state(const ui::ElementId& key, ui::Window& window, ui::App& app) {
  return keep<MenuState>(key, window, app);
}

ui::Entity<ContextState> use_context_state(ui::Window& window, ui::App& app) {
  return window.use_keyed_state<ContextState>(
      ui::ElementId("kelvane-context-menu"), app, [](ui::Context<ContextState>& cx) {
        // The context state holds a menu entity, which has to be created through the app, so the
        // plain T{} from keep would not do.
        ContextState state{.menu = cx.app().new_entity<MenuState>(
                               [](ui::Context<MenuState>&) { return MenuState{}; })};
        return state;
      });
}

} // namespace menu

namespace select {
ui::Entity<SelectState> use_select_state(const ui::ElementId& key, ui::Window& window,
                                         ui::App& app) {
  return keep<SelectState>(key, window, app);
}
} // namespace select

} // namespace kelvane
