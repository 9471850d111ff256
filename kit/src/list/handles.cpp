#include <kelvane/list/handles.hpp>

namespace kelvane {

namespace list {
ui::Entity<KeyedState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app) {
  return window.use_keyed_state<KeyedState>(id, app,
                                            [](ui::Context<KeyedState>&) { return KeyedState{}; });
}
} // namespace list

namespace virtual_grid {
ui::Entity<GridState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app) {
  return window.use_keyed_state<GridState>(id, app,
                                           [](ui::Context<GridState>&) { return GridState{}; });
}
} // namespace virtual_grid

} // namespace kelvane
