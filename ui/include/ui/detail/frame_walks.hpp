// ui/detail/frame_walks.hpp: what the last frame did with each cached view, for tests
// and for measuring which views a frame costs.
#pragma once

#include <string_view>
#include <vector>

#include <ui/entity_id.hpp>

namespace ui {
class Window;
namespace detail {

struct ViewWalk {
  std::string_view type; // the view's entity type
  EntityId view;
  bool rendered = false;  // its render ran
  bool prepainted = false; // its tree was prepainted, not taken over
  bool painted = false;    // its tree was painted, not taken over
};

// The cached views the last frame drew, in no particular order.
std::vector<ViewWalk> last_frame_views(const Window& window);

} // namespace detail
} // namespace ui
