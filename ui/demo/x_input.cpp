/*
 * Drives a window through the X server in two ways. The first opens a short-lived connection,
 * focuses the window and replays a list of steps as XTEST events. The second plays the source side
 * of a drag: it keeps one connection and one source window, sends the target XDND client messages,
 * and then answers the selection requests that a drop brings back. A drag runs enter, move, then
 * leave or drop, and after a drop serve() has to be called repeatedly until it returns true. The
 * drag methods use the connection without checking it, so test ok() first.
 */
#include "x_input.hpp"

#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace ui::demo {

bool x_send(std::uint64_t x11_window, std::span<const XStep> steps) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
  const auto window = static_cast<::Window>(x11_window);
  // Fake key events carry no target window; the server delivers them by focus, so this comes
  // before any step.
  if (ok) XSetInputFocus(display, window, RevertToParent, CurrentTime);
  for (const XStep& step : steps) {
    // A break inside the switch leaves only the switch, so a failed key stops the remaining steps
    // here. Steps already sent stay sent.
    if (!ok) break;
    switch (step.kind) {
    case XStep::Kind::Move: {
      int x = 0, y = 0;
      ::Window child = 0;
      XTranslateCoordinates(display, window, DefaultRootWindow(display),
                            static_cast<int>(step.point.x), static_cast<int>(step.point.y), &x, &y,
                            &child);
      // Fake motion takes root coordinates, hence the translation above; -1 means the screen the
      // pointer is on.
      XTestFakeMotionEvent(display, -1, x, y, 0);
      break;
    }
    case XStep::Kind::Click:
      // The button acts wherever the pointer is, so a Move normally comes first.
      XTestFakeButtonEvent(display, 1, True, 0);
      XTestFakeButtonEvent(display, 1, False, 0);
      break;
    case XStep::Kind::Key:
    case XStep::Kind::Press:
    case XStep::Kind::Lift: {
      KeySym sym = XStringToKeysym(step.key.c_str());
      // Zero is never a valid keycode, so it covers both an unknown name and a keysym that no key
      // produces.
      KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      if (code == 0) {
        ok = false;
        break;
      }
      // Key passes both tests, Press only this one and Lift only the next. Shift-Tab is Press
      // "Shift_L", Key "Tab", Lift "Shift_L"; no modifier is added for a keysym that needs one.
      if (step.kind != XStep::Kind::Lift) XTestFakeKeyEvent(display, code, True, 0);
      if (step.kind != XStep::Kind::Press) XTestFakeKeyEvent(display, code, False, 0);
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

namespace {
// Every XDND message carries the source window in its first slot and l1 to l4 in the rest. With an
// empty event mask, the server delivers it to the client that created the target.
void send_xdnd(::Display* display, ::Window target, const char* type, long l1, long l2, long l3,
               long l4, unsigned long source) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(source);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XSync(display, False);
}
} // namespace

XDragSource::XDragSource() {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  display_ = display;
  // Never mapped: it only identifies the source, holds the type list and owns the selection.
  source_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSync(display, False);
}

XDragSource::~XDragSource() {
  if (!display_) return;
  auto* display = static_cast<::Display*>(display_);
  XDestroyWindow(display, source_);
  XCloseDisplay(display);
}

void XDragSource::enter(std::uint64_t x11_window) {
  const char* const types[] = {"text/uri-list"};
  enter(x11_window, types);
}

void XDragSource::enter(std::uint64_t x11_window, std::span<const char* const> types) {
  auto* display = static_cast<::Display*>(display_);
  std::vector<Atom> atoms;
  for (const char* type : types)
    atoms.push_back(XInternAtom(display, type, False));
  long listed = 0;
  // The message has room for three types. With four, the list goes into a property, the low bit
  // becomes 1 and all three slots are None; with two, the bit stays 0 and only the third slot is
  // None.
  if (atoms.size() > 3) {
    XChangeProperty(display, source_, XInternAtom(display, "XdndTypeList", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
    listed = 1;
    atoms.clear();
  }
  atoms.resize(3, None);
  send_xdnd(display, static_cast<::Window>(x11_window), "XdndEnter", (5L << 24) | listed,
            static_cast<long>(atoms[0]), static_cast<long>(atoms[1]), static_cast<long>(atoms[2]),
            source_);
}

void XDragSource::move(std::uint64_t x11_window, Point point) {
  auto* display = static_cast<::Display*>(display_);
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, static_cast<::Window>(x11_window), DefaultRootWindow(display),
                        static_cast<int>(point.x), static_cast<int>(point.y), &x, &y, &child);
  // The root position is packed into one value, x in the high half: (100, 50) becomes 6553650.
  send_xdnd(display, static_cast<::Window>(x11_window), "XdndPosition", 0,
            (static_cast<long>(x) << 16) | y, CurrentTime,
            static_cast<long>(XInternAtom(display, "XdndActionCopy", False)), source_);
}

void XDragSource::leave(std::uint64_t x11_window) {
  auto* display = static_cast<::Display*>(display_);
  send_xdnd(display, static_cast<::Window>(x11_window), "XdndLeave", 0, 0, 0, 0, source_);
}

void XDragSource::drop(std::uint64_t x11_window, std::string uri_list) {
  auto* display = static_cast<::Display*>(display_);
  uri_list_ = std::move(uri_list);
  finished_ = false;
  // Ownership is taken before the drop is announced, because the target answers the drop by
  // requesting this selection.
  XSetSelectionOwner(display, XInternAtom(display, "XdndSelection", False), source_, CurrentTime);
  send_xdnd(display, static_cast<::Window>(x11_window), "XdndDrop", 0, CurrentTime, 0, 0, source_);
}

bool XDragSource::serve() {
  auto* display = static_cast<::Display*>(display_);
  const Atom uri_list = XInternAtom(display, "text/uri-list", False);
  const Atom finished = XInternAtom(display, "XdndFinished", False);
  // Handles only what has already arrived and never blocks, so a caller waiting for the end has to
  // poll.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == finished) {
      finished_ = true;
    } else if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = display;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      // A reply with no property means refusal; it stands unless the request is for the URI list
      // and names a property to write to.
      reply.xselection.property = None;
      if (request.target == uri_list && request.property != None) {
        XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list_.data()),
                        static_cast<int>(uri_list_.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    }
  }
  // Pushes out the replies just queued, as the target may be waiting for them.
  XFlush(display);
  // Stays true on later calls until the next drop() resets it.
  return finished_;
}

} // namespace ui::demo
