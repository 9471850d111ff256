#include "x_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ui::demo {

bool x_send(std::uint64_t x11_window, std::span<const XStep> steps) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
  const auto window = static_cast<::Window>(x11_window);
  if (ok) XSetInputFocus(display, window, RevertToParent, CurrentTime);
  for (const XStep& step : steps) {
    if (!ok) break;
    switch (step.kind) {
    case XStep::Kind::Move: {
      int x = 0, y = 0;
      ::Window child = 0;
      XTranslateCoordinates(display, window, DefaultRootWindow(display),
                            static_cast<int>(step.point.x), static_cast<int>(step.point.y), &x,
                            &y, &child);
      XTestFakeMotionEvent(display, -1, x, y, 0);
      break;
    }
    case XStep::Kind::Click:
      XTestFakeButtonEvent(display, 1, True, 0);
      XTestFakeButtonEvent(display, 1, False, 0);
      break;
    case XStep::Kind::Key: {
      KeySym sym = XStringToKeysym(step.key.c_str());
      KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      if (code == 0) {
        ok = false;
        break;
      }
      XTestFakeKeyEvent(display, code, True, 0);
      XTestFakeKeyEvent(display, code, False, 0);
      break;
    }
    case XStep::Kind::WheelTowards: // X's button 5
    case XStep::Kind::WheelAway:    // and 4
      XTestFakeButtonEvent(display, step.kind == XStep::Kind::WheelTowards ? 5 : 4, True, 0);
      XTestFakeButtonEvent(display, step.kind == XStep::Kind::WheelTowards ? 5 : 4, False, 0);
      break;
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  return ok;
}

} // namespace ui::demo
