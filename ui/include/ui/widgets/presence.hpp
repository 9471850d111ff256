// ui/widgets/presence.hpp: an element that fades (or slides) in and out of the tree.
//
// use_presence(window, id, cx, shown, duration) moves a progress toward 1 while `shown`
// and toward 0 while not (a transition, ui/widgets/transition.hpp), and says whether the
// element must stay mounted: while shown, and while it is still on its way out. Call it
// every frame, mounted or not, so its state stays.
#pragma once

#include <ui/widgets/transition.hpp>

namespace ui::widgets {

struct Presence {
  float progress = 0; // 0 hidden .. 1 shown
  bool mounted = false;
};

Presence use_presence(Window& window, const ElementId& id, App& cx, bool shown, Duration duration,
                      Fn<float(float)> easing = ease::ease_out);

} // namespace ui::widgets
