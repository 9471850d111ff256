// ui/input.hpp: pointer and keyboard events, hit-testing against the last painted frame.
//
// Elements that take the pointer insert a hitbox during prepaint; the window lists the
// frame's hitboxes in insertion order, so a later hitbox lies on top of an earlier one.
// A hitbox is clipped by the content mask it is inserted under. The hit test walks them
// from the top down and collects every one containing the pointer, up to and including
// the first BlockMouse hitbox: nothing below that one is hovered.
//
// Everything a platform (or a test) feeds a window is a PlatformInput, given to
// Window::inject_input; there is no other way in.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <ui/geometry.hpp>
#include <ui/keystroke.hpp>

namespace ui {

class App;
class Window;
struct CompositionEvent;

enum class CursorStyle : std::uint8_t {
  Arrow,
  PointingHand,
  IBeam,
  NotAllowed,
  Crosshair,
  ResizeLeftRight,
  ResizeUpDown,
  ResizeDiagonal,
};

// What the focused element gives the window to take typed text and compositions. The
// window holds it until the next frame.
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  virtual void insert_text(std::string_view text, Window& window, App& app) = 0;
  // An input method's composition under way; empty text ends it.
  virtual void set_composition(const CompositionEvent& composition, Window& window, App& app) = 0;
  // Where the caret is, in window coordinates, for the input method's candidate window.
  virtual std::optional<Bounds> caret_bounds() const { return std::nullopt; }
};

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class DispatchPhase : std::uint8_t { Capture, Bubble };

struct MouseDownEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseUpEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
};

struct MouseMoveEvent {
  Point position;
  std::optional<MouseButton> pressed_button;
  Modifiers modifiers;
};

// The pointer left the window.
struct MouseExitEvent {
  Point position;
  Modifiers modifiers;
};

struct ScrollDelta {
  enum class Unit : std::uint8_t { Lines, Pixels };
  Unit unit = Unit::Pixels;
  Point delta; // positive y scrolls the content up (towards its start), as a wheel away
  // The delta in pixels, `line_px` to a line.
  Point pixels(float line_px) const { return unit == Unit::Lines ? delta * line_px : delta; }
};

struct ScrollWheelEvent {
  Point position;
  ScrollDelta delta;
  Modifiers modifiers;
};

struct ClickEvent {
  MouseButton button = MouseButton::Left;
  Point position;
  Modifiers modifiers;
  int click_count = 1;
  bool from_keyboard = false;
};

// Text for the focused text client: typed after a key-down, or committed by an input
// method.
struct TextInputEvent {
  std::string text;
};

// An input method's composition under way; empty text ends it without a commit.
struct CompositionEvent {
  std::string text;
  int caret = 0; // in bytes of `text`
};

struct ExternalPaths {
  std::vector<std::filesystem::path> paths;
};

// Files dragged from another program: they enter, move over the window, leave or drop.
struct FileDragEvent {
  enum class Kind : std::uint8_t { Entered, Moved, Exited, Dropped };
  Kind kind = Kind::Moved;
  Point position;
  ExternalPaths paths; // on Entered and Dropped
};

using PlatformInput =
    std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, MouseExitEvent, ScrollWheelEvent,
                 KeyDownEvent, KeyUpEvent, TextInputEvent, CompositionEvent, FileDragEvent>;

// Unique within its window for the whole run.
struct HitboxId {
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(HitboxId, HitboxId) = default;
};

enum class HitboxBehavior : std::uint8_t { Normal, BlockMouse };

struct Hitbox {
  HitboxId id;
  Bounds bounds;
  HitboxBehavior behavior = HitboxBehavior::Normal;
  // True while the element that inserted it holds the pointer capture; otherwise false
  // when the last input came from the keyboard; otherwise whether the last hit test
  // found it under the pointer.
  bool is_hovered(const Window& window) const;
  friend bool operator==(const Hitbox&, const Hitbox&) = default;
};

namespace detail {
struct ScrollState {
  Point offset;     // how far the content is moved: zero or negative
  Point max_offset; // how far it can move (positive)
  Bounds bounds;
  std::vector<Bounds> children; // of the tracked container, in the last prepaint
  std::optional<std::size_t> scroll_to;
};
// A cached view rendering now read this position: a wheel that moves it renders that
// view again. Outside a cached view's render, nothing.
void note_scroll_read(const ScrollState* state);
} // namespace detail

// The scroll position of an overflow_*_scroll container that tracks it (track_scroll),
// shared by its copies. Offsets are zero or negative: (0, -40) shows the content 40 px
// further down.
class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<detail::ScrollState>()) {}
  Point offset() const {
    detail::note_scroll_read(state_.get());
    return state_->offset;
  }
  // Clamped to the container at its next prepaint.
  void set_offset(Point offset) { state_->offset = offset; }
  Point max_offset() const { return state_->max_offset; }
  Bounds bounds() const { return state_->bounds; }
  std::optional<Bounds> bounds_for_item(std::size_t index) const {
    if (index >= state_->children.size()) return std::nullopt;
    return state_->children[index];
  }
  // Scrolls child `index` into view at the next prepaint.
  void scroll_to_item(std::size_t index) { state_->scroll_to = index; }

  detail::ScrollState& state() const { return *state_; }
  friend bool operator==(const ScrollHandle& a, const ScrollHandle& b) {
    return a.state_ == b.state_;
  }

 private:
  std::shared_ptr<detail::ScrollState> state_;
};

} // namespace ui
