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
  enum class Kind { Move, Click, Key, WheelTowards, WheelAway };
  Kind kind = Kind::Move;
  Point point;     // Move: in the window's coordinates
  std::string key; // Key: an X keysym name ("Down", "Tab", "a")
};

// Gives the window the keyboard and sends the steps in order. False when there is no X
// display, the server has no XTEST, or a key name is unknown.
bool x_send(std::uint64_t x11_window, std::span<const XStep> steps);

} // namespace ui::demo
