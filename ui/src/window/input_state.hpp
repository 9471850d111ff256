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
  void erase(std::uint64_t id) { table_.erase(id); }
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

// The last frame's entries of a list that a frame wrote over in place, by index in
// increasing order: what the last frame held there.
template <class T> struct Overwritten {
  std::vector<std::pair<std::size_t, T>> entries;
  const T* find(std::size_t index) const {
    if (entries.empty() || index < entries.front().first || index > entries.back().first)
      return nullptr;
    auto it = std::lower_bound(entries.begin(), entries.end(), index,
                               [](const auto& entry, std::size_t i) { return entry.first < i; });
    return it != entries.end() && it->first == index ? &it->second : nullptr;
  }
};

// A hitbox with what the lists beside it hold for it.
struct HitboxRow {
  Hitbox hitbox;
  bool drag_area = false;
  std::size_t owner = 0, node = 0, end = 0, hash = 0;
};

// How far a list written over in place stands: the last frame's entries, this frame's so far.
struct InPlaceCount {
  std::size_t old = 0, now = 0;
  void start(std::size_t size) { old = size, now = 0; }
};

// A frame that takes views over writes its lists over the last frame's (see "In place"
// in window.cpp): the last frame's storage holds this frame's entries below `now` and the
// last frame's above; what it wrote over the last frame's is kept aside until the phase
// ends, for what still reads the last frame's lists (the copies of runs that moved, the
// state of the last frame's hitboxes and focus at prepaint).
struct InPlaceLists {
  bool prepaint = false; // the hitbox lists, dispatch nodes and ids' bounds
  bool paint = false;    // listeners, cursors, hovers and text clients
  bool repainting = false; // a frame that paints drawings alone writes the paint's
  std::uint64_t last_id = 0; // the last hitbox id of the frames before this one
  bool bounds_in_place = false; // the frame's prepaint wrote its ids' bounds in place
  std::size_t prepaint_writes = 0, paint_writes = 0; // entries written in place
  InPlaceCount hitboxes, nodes, bounds;
  InPlaceCount listeners, cursors, hovers, text_clients;
  Overwritten<HitboxRow> old_hitboxes;
  Overwritten<DispatchNode> old_nodes;
  Overwritten<std::pair<GlobalElementId, Bounds>> old_bounds;
  Overwritten<MouseListener> old_listeners;
  Overwritten<std::pair<HitboxId, CursorStyle>> old_cursors;
  Overwritten<FrameInput::Hover> old_hovers;
  Overwritten<FrameInput::TextClient> old_text_clients;
};

// Writes `value` as entry `count.now` of a list written over in place, keeping aside the
// last frame's entry there.
template <class T, class U>
void put_in_place(std::vector<T>& list, InPlaceCount& count, Overwritten<T>& old, U&& value) {
  if (count.now < list.size()) {
    old.entries.emplace_back(count.now, std::move(list[count.now]));
    list[count.now] = std::forward<U>(value);
  } else {
    list.push_back(std::forward<U>(value));
  }
  ++count.now;
}

struct InputState {
  // The last frame's; while a frame is drawn, `next` is its own, or `place` says that
  // it writes over `frame`.
  FrameInput frame, next;
  InPlaceLists place;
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

// The frame's steps, called by Window::draw. A frame that may take views over writes
// its lists over the last frame's (`in_place`).
void begin_frame_input(Window::State& s, bool in_place);
void note_hitbox(Window::State& s, const Hitbox& hitbox);

// The lists a frame writes, in place or its own: those of its prepaint (hitboxes and what
// stands beside them, dispatch nodes, ids' bounds) and of its paint (listeners, cursors,
// hovers, text clients). The counts are this frame's entries so far; a list written in
// place holds the last frame's past them.
FrameInput& prepaint_lists(Window::State& s);
std::vector<Hitbox>& hitbox_list(Window::State& s);
std::vector<bool>& drag_area_list(Window::State& s);
std::size_t hitbox_count(const Window::State& s);
std::size_t node_count(const Window::State& s);
std::size_t bounds_count(const Window::State& s);
std::size_t listener_count(const Window::State& s);
std::size_t cursor_count(const Window::State& s);
std::size_t hover_count(const Window::State& s);
std::size_t text_client_count(const Window::State& s);
void add_hitbox(Window::State& s, const Hitbox& hitbox, bool drag_area, std::size_t owner,
                std::size_t node, std::size_t end, std::size_t hash);
std::size_t add_node(Window::State& s, DispatchNode node);
void add_bounds(Window::State& s, std::pair<GlobalElementId, Bounds> entry);
void add_listener(Window::State& s, MouseListener listener);
void add_cursor(Window::State& s, std::pair<HitboxId, CursorStyle> cursor);
void add_hover(Window::State& s, const FrameInput::Hover& hover);
void add_text_client(Window::State& s, FrameInput::TextClient client);
// The prepaint's or the paint's lists stop being written in place: this frame's entries so
// far move to its own lists, and the last frame's are as they were (for a run that moves,
// or the layout pass that follows).
void split_prepaint(Window::State& s);
void split_paint(Window::State& s);
// The last frame's dispatch nodes, also while a prepaint writes over them.
const DispatchNode& last_node(const InputState& in, std::size_t index);
std::size_t last_node_count(const InputState& in);
// The owner key the next hitbox under this path hash takes (a reused one's, again).
std::size_t next_owner_key(Window::State& s, std::size_t path_hash);
// A frame that paints drawings alone (see "Repaint" in window.cpp) writes their paint
// entries over their own in the last frame's lists, which stay the frame's: each drawing
// starts where its entries stood, and must write as many as it did then. At the end the
// entries written stand, or (`keep` false) the last frame's come back.
struct PaintRecord;
void begin_repaint_input(Window::State& s);
void repaint_input_at(Window::State& s, const PaintRecord& r);
bool repaint_input_ends(const Window::State& s, const PaintRecord& r);
void end_repaint_input(Window::State& s, bool keep);
void prepainted_input(Window::State& s); // the hitboxes are this frame's now
void finish_frame_input(Window::State& s);
void after_frame_input(Window::State& s); // the frame is shown

} // namespace detail
} // namespace ui
