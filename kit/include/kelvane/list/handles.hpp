// kelvane/list/handles.hpp: the shared handles behind the kit's virtual list and grid,
// and the keyed state each keeps (see kelvane/keyed_state.hpp).
//
// A handle is a set of shared cells: the application's views keep a copy to scroll the
// list or grid, while the component keeps the same cells in its state. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <ui/element_id.hpp>
#include <ui/elements/list.hpp>
#include <ui/elements/uniform_list.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/window.hpp>

namespace kelvane::list {

struct VirtualListHandle {
  std::shared_ptr<ui::UniformListScrollHandle> uniform =
      std::make_shared<ui::UniformListScrollHandle>();
  // Rows of varying height, drawn 200 px beyond the view.
  std::shared_ptr<ui::ListState> variable =
      std::make_shared<ui::ListState>(0, ui::ListAlignment::Top, ui::px(200));
  std::shared_ptr<std::uint64_t> first_cell = std::make_shared<std::uint64_t>(0);
  std::shared_ptr<std::uint8_t> second_cell = std::make_shared<std::uint8_t>(255);
  // A scroll to a row asked for before the list was laid out; none pending.
  std::shared_ptr<std::optional<std::size_t>> pending_scroll =
      std::make_shared<std::optional<std::size_t>>();

  static VirtualListHandle make() { return {}; }
};

struct KeyedState {
  VirtualListHandle handle;
  ui::FocusHandle focus; // used when the application gave the list none
  bool flag = false;
};
// Under the list's own id.
ui::Entity<KeyedState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app);

} // namespace kelvane::list

namespace kelvane::virtual_grid {

struct GridHandle {
  std::shared_ptr<ui::ScrollHandle> scroll = std::make_shared<ui::ScrollHandle>();
  std::shared_ptr<std::array<std::uint64_t, 3>> words =
      std::make_shared<std::array<std::uint64_t, 3>>();
  std::shared_ptr<std::uint8_t> cell = std::make_shared<std::uint8_t>(255);
};

struct GridState {
  GridHandle grid;
  ui::FocusHandle focus; // used when the application gave the grid none
  bool flag = false;

  // The grid-handle part, which the application's grid views hold too.
  static GridHandle make_handle() { return {}; }
};
// Under the grid's own id.
ui::Entity<GridState> use_state(const ui::ElementId& id, ui::Window& window, ui::App& app);

} // namespace kelvane::virtual_grid
