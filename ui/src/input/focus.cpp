// Focus in a window: the focus path of the last frame, the focused element, and the tab
// order that moves it.
#include <algorithm>
#include <optional>
#include <vector>

#include <ui/interactive.hpp>
#include <ui/window.hpp>

#include "input/dispatch.hpp"
#include "window/window_state.hpp"

namespace ui {

namespace {

using detail::DispatchNode;
using detail::InputState;
using detail::kNoNode;

} // namespace

namespace detail {

// The focus path in the last frame: node indices from the root to the focused element.
std::vector<std::size_t> focus_path(const InputState& in) {
  std::vector<std::size_t> path;
  std::optional<FocusId> focused = in.focused.id();
  // Index 0 is the root and the search starts at 1, so 0 can stand for "not found".
  std::size_t at = 0;
  if (focused && in.focused.upgrade()) {
    for (std::size_t i = 1; i < last_node_count(in); ++i) {
      if (last_node(in, i).focus == focused) {
        at = i;
        break;
      }
    }
  }
  // The last frame's, also while a view renders in a frame's prepaint.
  const std::size_t count = last_node_count(in);
  if (count == 0) return path;
  if (at == 0) {
    // Nothing focused is on screen: the root, which is the outermost element and those
    // that wrap everything below it alone.
    path.push_back(0);
    for (;;) {
      std::size_t only = kNoNode;
      int children = 0;
      // Parents come before their children in the node list, so the scan starts after the current
      // node, and it stops at a second child. With root 0, its only child 1, and 2 and 3 below
      // that, the path is 0, 1.
      for (std::size_t i = path.back() + 1; i < count && children < 2; ++i) {
        if (last_node(in, i).parent == path.back()) {
          only = i;
          ++children;
        }
      }
      if (children != 1) break;
      path.push_back(only);
    }
    return path;
  }
  // Parent links lead from the focused node up to the root, so the path is built backwards and
  // then reversed.
  for (std::size_t n = at; n != kNoNode; n = last_node(in, n).parent)
    path.push_back(n);
  std::reverse(path.begin(), path.end());
  return path;
}

} // namespace detail

namespace {

// Both read the last frame's nodes, also while a view renders in a frame's prepaint.
bool is_inside(const InputState& in, std::size_t node, std::size_t ancestor) {
  // The walk starts at the node itself, so a node counts as inside itself.
  for (std::size_t n = node; n != kNoNode; n = detail::last_node(in, n).parent)
    if (n == ancestor) return true;
  return false;
}

std::size_t node_of(const InputState& in, FocusId id) {
  for (std::size_t i = 1; i < detail::last_node_count(in); ++i)
    if (detail::last_node(in, i).focus == id) return i;
  return kNoNode;
}

} // namespace

std::optional<FocusHandle> Window::focused() const {
  // Noting the read pairs with the invalidation in focus and blur, which use the same kReadFocus
  // key.
  state_->note_window_read(detail::kReadFocus);
  return state_->input.focused.upgrade();
}

void Window::focus(const FocusHandle& handle) {
  InputState& in = state_->input;
  if (in.focused.id() == handle.id() && in.focused.upgrade()) return;
  // Only a weak handle is kept, so the window does not keep a focus handle alive once its owners
  // drop it.
  in.focused = handle.downgrade();
  in.composing = false;
  state_->invalidate_cached(detail::kReadFocus);
  refresh();
}

void Window::blur() {
  InputState& in = state_->input;
  // The id is tested, not whether the handle is still alive, so a dead weak handle is cleared too.
  if (!in.focused.id()) return;
  in.focused = WeakFocusHandle();
  in.composing = false;
  state_->invalidate_cached(detail::kReadFocus);
  refresh();
}

std::optional<GlobalElementId> Window::debug_focused_element() const {
  const InputState& in = state_->input;
  if (!in.focused.upgrade()) return std::nullopt;
  const std::optional<FocusId> id = in.focused.id();
  const std::size_t node = id ? node_of(in, *id) : kNoNode;
  if (node == kNoNode || in.frame.nodes[node].path.path.empty()) return std::nullopt;
  return in.frame.nodes[node].path;
}

bool Window::contains_focused(const FocusHandle& handle) const {
  state_->note_window_read(detail::kReadFocus);
  const InputState& in = state_->input;
  std::optional<FocusHandle> focused = in.focused.upgrade();
  if (!focused) return false;
  // The handle contains itself even if the last frame has no node for it; the tree is needed only
  // for descendants.
  if (*focused == handle) return true;
  std::size_t scope = node_of(in, handle.id());
  std::size_t node = node_of(in, focused->id());
  return scope != kNoNode && node != kNoNode && is_inside(in, node, scope);
}

namespace {

// Collects the tab stops, sorts them by tab index and steps one place from the focused one,
// wrapping at both ends. If the scope is not found or there are no stops, focus stays where it is.
// The scope's own element can be a stop as well.
void move_focus(Window& window, const std::optional<FocusHandle>& scope, bool forward) {
  const InputState& in = window.state().input;
  std::size_t scope_node = 0;
  if (scope) {
    scope_node = node_of(in, scope->id());
    if (scope_node == kNoNode) return;
  }
  std::vector<std::size_t> stops; // in tree order
  for (std::size_t i = 1; i < in.frame.nodes.size(); ++i) {
    const DispatchNode& node = in.frame.nodes[i];
    if (!node.focus || !node.interactivity->focus->is_tab_stop()) continue;
    if (scope && !is_inside(in, i, scope_node)) continue;
    stops.push_back(i);
  }
  if (stops.empty()) return;
  // The sort has to be stable so that equal indices keep tree order: nodes 2, 5 and 7 with tab
  // indices 0, 1 and 0 are visited as 2, 7, 5.
  std::stable_sort(stops.begin(), stops.end(), [&](std::size_t a, std::size_t b) {
    return in.frame.nodes[a].interactivity->focus->tab_index() <
           in.frame.nodes[b].interactivity->focus->tab_index();
  });
  std::optional<FocusId> focused = in.focused.upgrade() ? in.focused.id() : std::nullopt;
  auto at = std::find_if(stops.begin(), stops.end(),
                         [&](std::size_t n) { return in.frame.nodes[n].focus == focused; });
  std::size_t next;
  // With nothing focused, or focus outside the scope, moving forward enters at the first stop and
  // backward at the last.
  if (at == stops.end()) {
    next = forward ? stops.front() : stops.back();
  } else {
    std::size_t pos = static_cast<std::size_t>(at - stops.begin());
    // The size is added before subtracting 1 because the position is unsigned: going back from 0
    // among 3 stops gives (0 + 3 - 1) % 3 = 2.
    next = stops[forward ? (pos + 1) % stops.size() : (pos + stops.size() - 1) % stops.size()];
  }
  FocusHandle handle = *in.frame.nodes[next].interactivity->focus;
  window.focus(handle);
}

} // namespace

void Window::focus_next() {
  move_focus(*this, std::nullopt, true);
}

void Window::focus_prev() {
  move_focus(*this, std::nullopt, false);
}

void Window::focus_next_within(const FocusHandle& scope) {
  move_focus(*this, scope, true);
}

void Window::focus_prev_within(const FocusHandle& scope) {
  move_focus(*this, scope, false);
}

bool FocusHandle::is_focused(const Window& window) const {
  // Asking through Window::focused also records the focus read, so callers need not note it
  // themselves.
  std::optional<FocusHandle> focused = window.focused();
  return focused && *focused == *this;
}

bool FocusHandle::contains_focused(const Window& window, const App&) const {
  return window.contains_focused(*this);
}

void FocusHandle::focus(Window& window) const {
  window.focus(*this);
}

} // namespace ui
