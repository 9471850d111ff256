// Input made by the X server itself, through its XTEST extension: what a person's mouse
// and keyboard would send. The demo's self-test and the desktop tests use it to drive a
// window through the real platform path. X11 headers stay inside x_input.cpp: their
// macros clash with ordinary names.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <ui/geometry.hpp>

namespace ui::demo {

struct XStep {
  // Key presses and releases a key; Press and Lift hold a modifier around others.
  enum class Kind { Move, Click, Key, Press, Lift, WheelTowards, WheelAway };
  Kind kind = Kind::Move;
  Point point;     // Move: in the window's coordinates
  std::string key; // Key, Press, Lift: an X keysym name ("Down", "Tab", "a")
};

// Gives the window the keyboard and sends the steps in order. False when there is no X
// display, the server has no XTEST, or a key name is unknown.
bool x_send(std::uint64_t x11_window, std::span<const XStep> steps);

// A program dragging files over a window, as far as the window can see: the X
// drag-and-drop messages offering a URI list, moving over it, leaving or dropping. It
// keeps its own connection and source window open until it is destroyed, since the
// window answers the source; after a drop the window asks for the files through the
// drag's selection, which serve() answers.
class XDragSource {
 public:
  XDragSource();
  ~XDragSource();
  XDragSource(const XDragSource&) = delete;
  XDragSource& operator=(const XDragSource&) = delete;

  bool ok() const { return display_ != nullptr; }
  void enter(std::uint64_t x11_window);
  // Offers these types; more than three are listed on the source window, as the
  // protocol has it.
  void enter(std::uint64_t x11_window, std::span<const char* const> types);
  void move(std::uint64_t x11_window, Point point); // in the window's coordinates
  void leave(std::uint64_t x11_window);
  // Drops the files of `uri_list` (a text/uri-list) where the last move left the drag.
  void drop(std::uint64_t x11_window, std::string uri_list);
  // Answers what the window asked of the drag since the last call; true once the window
  // said it has finished with the drop.
  bool serve();

 private:
  void* display_ = nullptr;
  unsigned long source_ = 0;
  std::string uri_list_;
  bool finished_ = false;
};

} // namespace ui::demo
