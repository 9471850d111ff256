// kelvane/overlay/bounds_probe.hpp: an invisible element that records where its parent
// was laid out, for content placed beside an anchor (tooltips, popovers, context menus)
// and for pointer mapping (the colour picker).
#pragma once

#include <memory>

#include <ui/element.hpp>
#include <ui/geometry.hpp>

namespace kelvane::overlay {

// Shared between a component's state and the probe it builds each frame; single-threaded.
using AnchorCell = std::shared_ptr<ui::Bounds>;

// Covers its parent exactly (absolute, full size, out of the flow) and writes the
// parent's bounds into `cell` at every prepaint. It draws nothing and takes no input.
ui::AnyElement bounds_probe(AnchorCell cell);

} // namespace kelvane::overlay
