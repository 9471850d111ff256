// What a window keeps for input: the last frame's dispatch data (listeners in paint
// order, the tree of interactive elements, who owns each hitbox, cursors, text clients)
// and the state between events (pointer, hovered set, capture, focus, modality).
// Private to the window code.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <ui/element_id.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/input.hpp>
#include <ui/window.hpp>

#include "window/u64_table.hpp"

namespace ui {

struct Interactivity;

namespace detail {

struct CachedView;

constexpr std::size_t kNoNode = std::numeric_limits<std::size_t>::max();

// An interactive element of a frame; [0] is the root, which has no element.
struct DispatchNode {
  std::size_t parent = kNoNode;
  Interactivity* interactivity = nullptr; // lives in the frame arena with its element
  Bounds bounds;
  GlobalElementId path;
  std::optional<FocusId> focus;
  // A copy: the key context stack is read while the next frame is drawn, after the
  // element that named it has gone with the old frame's arena.
  std::optional<std::string> key_context;
};

// In paint order: a window listener, or an element whose pointer listeners run there.
struct MouseListener {
  std::size_t kind = 0; // the PlatformInput index; unused for elements
  Fn<void(const PlatformInput&, DispatchPhase, Window&, App&)> fn;
  Interactivity* element = nullptr;
  Hitbox hitbox;
  std::size_t node = kNoNode;
  std::size_t key = 0;
  // The innermost cached view whose paint registered an element's listeners, or null:
  // what a wheel that moves its scroll container dirties, with the views around it.
  CachedView* view = nullptr;
};

// Hitbox ids (never 0) to their index in a frame.
class HitboxIndex {
 public:
  void clear() { table_.clear(); }
  void insert(std::uint64_t id, std::size_t index) { table_.insert(id, index); }
  std::optional<std::size_t> find(std::uint64_t id) const {
    const std::size_t* index = table_.find(id);
    return index ? std::optional(*index) : std::nullopt;
  }

 private:
  U64Table<std::size_t> table_;
};

struct FrameInput {
  std::vector<MouseListener> listeners;
  std::vector<DispatchNode> nodes;
  std::vector<std::size_t> hitbox_owners; // the owner key of each hitbox, in order
  std::vector<std::size_t> hitbox_nodes;  // the node of each hitbox, or kNoNode
  // The index of the last hitbox inserted inside each hitbox's element (its own index
  // when none was): a group is hovered when a hitbox of its scope is.
  std::vector<std::size_t> hitbox_ends;
  std::vector<std::size_t> hitbox_hashes; // the path hash each hitbox was inserted under
  // Hitbox ids are unique for the window's life, and a frame that takes over a view's
  // output keeps its hitboxes' ids (its listeners hold them): a frame's ids do not run
  // in order, so each id's index is looked up.
  HitboxIndex hitbox_index;
  std::vector<std::pair<HitboxId, CursorStyle>> cursors;
  struct Hover {
    std::size_t key;
    Hitbox hitbox;
    Interactivity* element;
    std::size_t node;
  };
  std::vector<Hover> hovers;
  std::vector<std::size_t> hover_of_hitbox; // index into `hovers` of each hitbox, or kNoNode
  struct TextClient {
    FocusId focus;
    std::shared_ptr<TextInputClient> client;
  };
  std::vector<TextClient> text_clients;

  void clear() {
    listeners.clear();
    nodes.clear();
    hitbox_owners.clear();
    hitbox_nodes.clear();
    hitbox_ends.clear();
    hitbox_hashes.clear();
    hitbox_index.clear();
    cursors.clear();
    hovers.clear();
    text_clients.clear();
  }
};

// The index of a hitbox of `frame` by its id.
inline std::optional<std::size_t> hitbox_at(const FrameInput& frame, HitboxId id) {
  return frame.hitbox_index.find(id.value);
}

struct InputState {
  FrameInput frame, next;
  std::vector<std::size_t> node_stack;            // prepaint
  U64Table<int> keys_seen;                        // prepaint: owner keys handed out
  std::vector<Window::GroupEntry> groups;         // layout and paint
  int hidden_depth = 0;                           // prepaint inside an invisible element
  bool pointer_moved_on = false; // this frame's hit test found other elements than before
  // The wheel event being dispatched moved a scroll container, and whether code of the
  // program's own (a wheel listener) ran for it.
  bool wheel_scrolled = false, wheel_ran_code = false;

  Point mouse;
  bool mouse_inside = false;
  bool keyboard = false;                        // the last input came from the keyboard
  std::vector<HitboxId> hovered;                // top first
  std::unordered_set<std::size_t> hovered_keys; // owners of `hovered`
  // The hitboxes whose scope holds a hovered one (a press-blocking child included), and
  // their owners: what group hover follows.
  std::vector<HitboxId> hovered_within;
  std::unordered_set<std::size_t> hovered_within_keys;
  std::unordered_set<std::size_t> active_keys;  // pressed, until the release
  std::unordered_set<std::size_t> click_keys;   // pressed with the left button
  // The elements on_hover told "true", each with its entry in frame.hovers.
  std::unordered_map<std::size_t, std::size_t> hover_reported;
  std::optional<GlobalElementId> capture;
  std::size_t capture_key = 0;
  WeakFocusHandle focused;
  bool drop_text = false; // the key-down before was consumed: its text goes nowhere
  bool composing = false;
  bool file_drag = false;
  bool text_input_on = false;
  std::optional<Bounds> text_input_rect;
  CursorStyle cursor = CursorStyle::Arrow;
};

// The frame's steps, called by Window::draw.
void begin_frame_input(Window::State& s);
void note_hitbox(Window::State& s, const Hitbox& hitbox);
// The owner key the next hitbox under this path hash takes (a reused one's, again).
std::size_t next_owner_key(Window::State& s, std::size_t path_hash);
void prepainted_input(Window::State& s); // the hitboxes are this frame's now
void finish_frame_input(Window::State& s);
void after_frame_input(Window::State& s); // the frame is shown

} // namespace detail
} // namespace ui
