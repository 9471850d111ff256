// What code outside the window code may tell and ask about frame reuse (see "Reuse" in
// window.cpp): a guard on state that changes without a notify, and what the last frame
// did with each cached view.
#include <ui/detail/frame_walks.hpp>
#include <ui/reuse_guard.hpp>
#include <ui/window.hpp>

#include "window/window_state.hpp"

namespace ui {

void guard_reuse(Window& window, const void* object, std::uint64_t (*fingerprint)(const void*)) {
  window.state().guard_reuse(object, fingerprint);
}

void invalidate_view(Window& window, EntityId view) {
  for (auto& entry : window.state().cached)
    if (entry.second->view.entity_id() == view) entry.second->dirty = true;
}

std::vector<detail::ViewWalk> detail::last_frame_views(const Window& window) {
  const Window::State& s = window.state();
  std::vector<ViewWalk> walks;
  // A frame that painted some views again alone walked nothing else.
  const bool repainted = s.repainted_draw == s.draws;
  for (const auto& entry : s.cached) {
    const CachedView& c = *entry.second;
    if (c.visited != s.frame) continue;
    if (repainted) {
      walks.push_back(ViewWalk{.type = c.view.type_name(),
                               .view = c.view.entity_id(),
                               .painted = c.repainted == s.draws});
      continue;
    }
    walks.push_back(ViewWalk{.type = c.view.type_name(),
                             .view = c.view.entity_id(),
                             .rendered = c.rendered_frame == s.frame,
                             .prepainted = c.walked == s.frame,
                             .painted = c.painted.frame == s.frame && c.reused != s.frame});
  }
  return walks;
}

} // namespace ui
