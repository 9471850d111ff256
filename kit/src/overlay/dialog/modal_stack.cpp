/*
 * Keeps, for each window, a list of open modal layers in opening order together with the dismiss
 * handlers of their owners, and works out which layers a pointer press should close. A window's
 * record is reached through for_window, which first drops layers whose owner token has expired, so
 * even a lookup can change the stack and run callbacks. Closing a layer takes its descendants with
 * it. Parents are found during layout: LayerScope pushes its id around the child's layout request,
 * and current_layer reads the top.
 */
#include <kelvane/overlay/dialog/modal_stack.hpp>

#include <algorithm>

#include <ui/app.hpp>
#include <ui/window.hpp>

namespace kelvane::overlay::dialog {
namespace {

// Left and top edges count as inside, right and bottom do not, so a point on the edge shared by
// two touching bounds belongs to one of them.
bool contains(const ui::Bounds& b, ui::Point p) {
  return p.x >= b.left() && p.x < b.right() && p.y >= b.top() && p.y < b.bottom();
}

// Null pointers and empty functions are skipped. Each reference is given up right after its call,
// not when the whole list is done.
void run_all(std::vector<std::shared_ptr<DismissFn>>& callbacks, ui::Window& window,
             ui::App& app) {
  for (std::shared_ptr<DismissFn>& callback : callbacks) {
    if (callback && *callback) (*callback)(window, app);
    callback.reset();
  }
}

} // namespace

// The character means nothing; only the shared ownership counts. The stack holds the token weakly,
// so a layer is released once the last copy of its token is gone.
OwnerToken make_owner_token() {
  return std::make_shared<const char>('\0');
}

void WindowLayers::set_bounds(LayerId id, const ui::Bounds& bounds) {
  for (ModalLayer& layer : layers) {
    if (layer.id == id) {
      layer.bounds = bounds;
      return;
    }
  }
}

// The pointer leads into the `layers` vector, so registering or removing a layer can invalidate
// it.
const ModalLayer* WindowLayers::find(LayerId id) const {
  for (const ModalLayer& layer : layers)
    if (layer.id == id) return &layer;
  return nullptr;
}

WindowLayers& ModalStack::for_window(ui::Window& window, ui::App& app) {
  WindowLayers& record = app.default_global<ModalStack>().windows[window.id()];
  if (record.handlers.empty()) return record;
  std::vector<LayerId> released;
  for (const auto& [id, handler] : record.handlers)
    if (handler.owner.expired()) released.push_back(id);
  if (released.empty()) return record;
  // A released layer goes silently, but the live layers opened from it are closed
  // through their callbacks, so that none stays open without its parent.
  std::vector<std::shared_ptr<DismissFn>> orphans;
  // Ids grow with registration, so a released parent is handled before its released children, in
  // whatever order the handlers were iterated.
  std::sort(released.begin(), released.end());
  for (LayerId id : released) {
    for (LayerId gone : remove(record, id)) {
      auto it = record.handlers.find(gone);
      if (it == record.handlers.end()) continue;
      // With 3 released, its child 4 live and 4's child 5 released, the removal yields 5, 4, 3 and
      // only 4 is called back.
      if (gone != id && !it->second.owner.expired()) orphans.push_back(it->second.on_dismiss);
      record.handlers.erase(it);
    }
    // Also covers a handler whose layer has left the list; kept, it would be found expired on each
    // later call.
    record.handlers.erase(id);
  }
  // The record is current before any callback runs, and records are never erased, so
  // a callback may use the stack and `record` stays valid.
  run_all(orphans, window, app);
  return record;
}

// Reads with try_global, so asking does not create the stack.
std::optional<LayerId> ModalStack::current_layer(const ui::App& app) {
  const ModalStack* stack = app.try_global<ModalStack>();
  if (stack == nullptr || stack->layout_stack.empty()) return std::nullopt;
  return stack->layout_stack.back();
}

// No open layers give 100 and two give 120, so a popover that asks before it registers is drawn
// above those already open.
int ModalStack::layer_number(ui::Window& window, ui::App& app) {
  return 100 + 10 * static_cast<int>(for_window(window, app).layers.size());
}

LayerId ModalStack::register_layer(ui::Window& window, ui::App& app,
                                   std::optional<LayerId> parent, bool dismiss_on_outside_press,
                                   std::weak_ptr<const void> owner, DismissFn on_dismiss) {
  WindowLayers& record = for_window(window, app);
  const LayerId id = ++app.default_global<ModalStack>().next_id;
  if (parent && record.find(*parent) == nullptr) parent.reset();
  // Appending keeps parents ahead of their children, which `remove` relies on. The bounds stay
  // empty until set_bounds supplies them.
  record.layers.push_back(ModalLayer{parent, id, std::nullopt, dismiss_on_outside_press});
  record.handlers[id] =
      DismissHandler{std::move(owner), std::make_shared<DismissFn>(std::move(on_dismiss))};
  return id;
}

// One forward pass finds all descendants, because a child stands after its parent. With layers 1,
// 2 (parent 1), 3 and 4 (parent 2), removing 1 returns 4, 2, 1 and leaves 3. Handlers are left to
// the caller, and an unknown id gives an empty list.
std::vector<LayerId> ModalStack::remove(WindowLayers& record, LayerId id) {
  auto found = std::find_if(record.layers.begin(), record.layers.end(),
                            [&](const ModalLayer& l) { return l.id == id; });
  if (found == record.layers.end()) return {};
  std::vector<LayerId> list{id};
  for (auto it = std::next(found); it != record.layers.end(); ++it)
    if (it->parent && std::find(list.begin(), list.end(), *it->parent) != list.end())
      list.push_back(it->id);
  std::erase_if(record.layers, [&](const ModalLayer& l) {
    return std::find(list.begin(), list.end(), l.id) != list.end();
  });
  std::reverse(list.begin(), list.end());
  return list;
}

// Walks from the newest layer down and stops at the first one containing the point, since that
// layer and those beneath it stay open. A layer that ignores outside presses is passed over
// without ending the walk, and one without bounds cannot end it.
std::vector<LayerId> ModalStack::topmost_at(const WindowLayers& record, ui::Point point) {
  std::vector<LayerId> result;
  for (auto it = record.layers.rbegin(); it != record.layers.rend(); ++it) {
    if (it->bounds && contains(*it->bounds, point)) break;
    if (it->dismiss_on_outside_press) result.push_back(it->id);
  }
  return result;
}

bool ModalStack::dismisses_at(LayerId id, ui::Point point, ui::Window& window, ui::App& app) {
  const std::vector<LayerId> ids = topmost_at(for_window(window, app), point);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void ModalStack::close_layer(LayerId id, ui::Window& window, ui::App& app) {
  WindowLayers& record = for_window(window, app);
  std::vector<std::shared_ptr<DismissFn>> callbacks;
  for (LayerId gone : remove(record, id)) {
    // The layer's own callback is not called, as its owner is the one closing it; only descendants
    // are told.
    if (gone == id) continue;
    auto it = record.handlers.find(gone);
    if (it == record.handlers.end()) continue;
    callbacks.push_back(std::move(it->second.on_dismiss));
    record.handlers.erase(it);
  }
  record.handlers.erase(id);
  // By now the records are gone, so a descendant that calls close_layer for itself from its
  // callback finds nothing left to remove.
  run_all(callbacks, window, app);
}

ui::LayoutId LayerScope::request_layout(ui::Window& window, ui::App& app) {
  std::vector<LayerId>& stack = app.default_global<ModalStack>().layout_stack;
  stack.push_back(layer_);
  const ui::LayoutId id = child_.request_layout(window, app);
  // Looked up afresh so that the pop does not depend on a reference held while the child's code
  // ran.
  std::vector<LayerId>& after = app.default_global<ModalStack>().layout_stack;
  if (!after.empty()) after.pop_back();
  return id;
}

void LayerScope::prepaint(const ui::Bounds&, ui::Window& window, ui::App& app) {
  child_.prepaint(window, app);
}

void LayerScope::paint(const ui::Bounds&, ui::Window& window, ui::App& app) {
  child_.paint(window, app);
}

} // namespace kelvane::overlay::dialog
