// ui/reuse_guard.hpp: telling frame reuse about state that changes without a notify.
//
// In a frame that follows no input, a clean cached view takes over what it prepainted
// and painted last frame (see "Reuse" in the window code). An element whose drawing
// follows state that code changes between frames without a notify (a scroll position,
// a global that paint reads) guards it from prepaint: the cached views walking now take
// their last output over in a later frame only while `fingerprint(object)` gives what it
// gives now. `object` must outlive those views' kept trees.
#pragma once

#include <cstdint>

#include <ui/entity_id.hpp>

namespace ui {
class Window;

void guard_reuse(Window& window, const void* object, std::uint64_t (*fingerprint)(const void*));

// What the cached views of `view` render from changed without a notify (data an owner
// handed the view's entity in this frame): the ones laid out from now on render again.
void invalidate_view(Window& window, EntityId view);

} // namespace ui
