// Input of a window: what a frame records for dispatch, the hit test and pointer dispatch,
// and inject_input, which routes each platform input. Focus and tab order live in
// input/focus.cpp, key dispatch and actions in input/key_dispatch.cpp.
//
// Index:
//   [frame]     what a frame records for dispatch, and what follows a frame
//   [pointer]   the hit test, hover, capture, cursors, mouse dispatch, file drops
//   [route]     inject_input
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <ui/detail/assert.hpp>
#include <ui/interactive.hpp>
#include <ui/window.hpp>

#include "input/app_input.hpp"
#include "input/dispatch.hpp"
#include "runtime/services.hpp"
#include "window/window_state.hpp"

namespace ui {

namespace {

using detail::DispatchNode;
using detail::InputState;
using detail::kNoNode;
using detail::MouseListener;

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

constexpr std::size_t kMouseDown = 0, kMouseUp = 1, kMouseMove = 2, kMouseExit = 3, kScroll = 4;
static_assert(
    std::is_same_v<std::variant_alternative_t<kMouseDown, PlatformInput>, MouseDownEvent>);
static_assert(std::is_same_v<std::variant_alternative_t<kScroll, PlatformInput>, ScrollWheelEvent>);

std::size_t owner_key(std::size_t path_hash, int occurrence) {
  return occurrence == 0 ? path_hash : path_hash * 31 + static_cast<std::size_t>(occurrence);
}

// The owner key of a hitbox of the frame whose hitboxes are current: at prepaint the
// last frame's, also where the prepaint writes over its lists.
std::optional<std::size_t> owner_of(const Window::State& s, HitboxId id) {
  const InputState& in = s.input;
  std::optional<std::size_t> index = detail::hitbox_at(in.frame, id);
  if (!index) return std::nullopt;
  if (in.place.prepaint) {
    if (id.value > in.place.last_id) return std::nullopt;
    if (*index >= s.hitboxes.size() || s.hitboxes[*index].id != id) {
      const detail::HitboxRow* old = in.place.old_hitboxes.find(*index);
      return old ? std::optional(old->owner) : std::nullopt;
    }
  }
  if (*index >= in.frame.hitbox_owners.size()) return std::nullopt;
  return in.frame.hitbox_owners[*index];
}

// The index of a hitbox this frame's prepaint inserted or took over.
std::optional<std::size_t> next_hitbox_at(const Window::State& s, HitboxId id) {
  if (!s.input.place.prepaint) return detail::hitbox_at(s.input.next, id);
  std::optional<std::size_t> index = detail::hitbox_at(s.input.frame, id);
  if (!index || *index >= s.input.place.hitboxes.now || s.hitboxes[*index].id != id)
    return std::nullopt;
  return index;
}

bool in_hovered(const InputState& in, HitboxId id) {
  return std::find(in.hovered.begin(), in.hovered.end(), id) != in.hovered.end();
}

} // namespace

// ---------------------------------------------------------------------------------------
// [frame]

namespace {
bool decided_by_the_last_test(Window::State& s);
} // namespace

namespace detail {

AppInput& app_input(App& app) {
  return AppAccess::services(app).input;
}

void begin_frame_input(Window::State& s, bool in_place) {
  InputState& in = s.input;
  InPlaceLists& p = in.place;
  // A layout pass again: it starts from the last frame's lists as they were.
  split_prepaint(s);
  in.next.clear();
  s.next_hitboxes.clear();
  s.next_drag_areas.clear();
  s.next_bounds.clear();
  p.prepaint = in_place;
  p.prepaint_writes = 0;
  p.hitboxes.start(s.hitboxes.size());
  p.nodes.start(in.frame.nodes.size());
  p.bounds.start(s.bounds.size());
  add_node(s, DispatchNode{});
  in.node_stack.assign(1, 0);
  in.keys_seen.clear();
  in.groups.clear();
  in.hidden_depth = 0;
}

void note_hitbox(Window::State& s, const Hitbox& hitbox) {
  InputState& in = s.input;
  const std::size_t hash = GlobalElementId::hash_of(s.ids);
  int& seen = in.keys_seen[hash];
  const std::size_t owner = owner_key(hash, seen++);
  add_hitbox(s, hitbox, false, owner, kNoNode, hitbox_count(s), hash);
}

std::size_t next_owner_key(Window::State& s, std::size_t path_hash) {
  return owner_key(path_hash, s.input.keys_seen[path_hash]++);
}

FrameInput& prepaint_lists(Window::State& s) {
  return s.input.place.prepaint ? s.input.frame : s.input.next;
}
std::vector<Hitbox>& hitbox_list(Window::State& s) {
  return s.input.place.prepaint ? s.hitboxes : s.next_hitboxes;
}
std::vector<bool>& drag_area_list(Window::State& s) {
  return s.input.place.prepaint ? s.drag_areas : s.next_drag_areas;
}
std::size_t hitbox_count(const Window::State& s) {
  return s.input.place.prepaint ? s.input.place.hitboxes.now : s.next_hitboxes.size();
}
std::size_t node_count(const Window::State& s) {
  return s.input.place.prepaint ? s.input.place.nodes.now : s.input.next.nodes.size();
}
std::size_t bounds_count(const Window::State& s) {
  return s.input.place.prepaint ? s.input.place.bounds.now : s.next_bounds.size();
}
std::size_t listener_count(const Window::State& s) {
  return s.input.place.paint ? s.input.place.listeners.now : s.input.next.listeners.size();
}
std::size_t cursor_count(const Window::State& s) {
  return s.input.place.paint ? s.input.place.cursors.now : s.input.next.cursors.size();
}
std::size_t hover_count(const Window::State& s) {
  return s.input.place.paint ? s.input.place.hovers.now : s.input.next.hovers.size();
}
std::size_t text_client_count(const Window::State& s) {
  return s.input.place.paint ? s.input.place.text_clients.now : s.input.next.text_clients.size();
}

namespace {
// A frame's hitbox lists side by side: its hitboxes and drag areas, and what `lists`
// holds beside them.
struct HitboxLists {
  std::vector<Hitbox>& hitboxes;
  std::vector<bool>& drag_areas;
  FrameInput& lists;

  std::size_t size() const { return hitboxes.size(); }
  HitboxRow at(std::size_t i) const {
    return {hitboxes[i],          drag_areas[i],       lists.hitbox_owners[i],
            lists.hitbox_nodes[i], lists.hitbox_ends[i], lists.hitbox_hashes[i]};
  }
  void set(std::size_t i, const HitboxRow& row) {
    hitboxes[i] = row.hitbox;
    drag_areas[i] = row.drag_area;
    lists.hitbox_owners[i] = row.owner;
    lists.hitbox_nodes[i] = row.node;
    lists.hitbox_ends[i] = row.end;
    lists.hitbox_hashes[i] = row.hash;
  }
  void push(const HitboxRow& row) {
    resize(size() + 1);
    set(size() - 1, row);
  }
  void resize(std::size_t count) {
    hitboxes.resize(count);
    drag_areas.resize(count);
    lists.hitbox_owners.resize(count);
    lists.hitbox_nodes.resize(count);
    lists.hitbox_ends.resize(count);
    lists.hitbox_hashes.resize(count);
  }
};

HitboxLists last_hitbox_lists(Window::State& s) {
  return {s.hitboxes, s.drag_areas, s.input.frame};
}
HitboxLists next_hitbox_lists(Window::State& s) {
  return {s.next_hitboxes, s.next_drag_areas, s.input.next};
}
} // namespace

namespace {
// Walks that write much stop a frame writing in place: what they write over, kept aside,
// would cost more than the copies it spares (a grid that renders, a page that walks).
constexpr std::size_t kMostWritesInPlace = 256;

bool writes_prepaint_in_place(Window::State& s) {
  InPlaceLists& p = s.input.place;
  if (!p.prepaint) return false;
  if (++p.prepaint_writes <= kMostWritesInPlace) return true;
  split_prepaint(s);
  return false;
}

bool writes_paint_in_place(Window::State& s) {
  InPlaceLists& p = s.input.place;
  if (!p.paint) return false;
  if (p.repainting) return true;
  if (++p.paint_writes <= kMostWritesInPlace) return true;
  split_paint(s);
  return false;
}
} // namespace

void add_hitbox(Window::State& s, const Hitbox& hitbox, bool drag_area, std::size_t owner,
                std::size_t node, std::size_t end, std::size_t hash) {
  InPlaceLists& p = s.input.place;
  const HitboxRow row{hitbox, drag_area, owner, node, end, hash};
  if (!writes_prepaint_in_place(s)) {
    s.input.next.hitbox_index.insert(hitbox.id.value, s.next_hitboxes.size());
    next_hitbox_lists(s).push(row);
    return;
  }
  HitboxLists lists = last_hitbox_lists(s);
  const std::size_t at = p.hitboxes.now++;
  s.input.frame.hitbox_index.insert(hitbox.id.value, at);
  if (at < lists.size()) {
    p.old_hitboxes.entries.emplace_back(at, lists.at(at));
    lists.set(at, row);
  } else {
    lists.push(row);
  }
}

std::size_t add_node(Window::State& s, DispatchNode node) {
  InputState& in = s.input;
  if (!writes_prepaint_in_place(s)) {
    in.next.nodes.push_back(std::move(node));
    return in.next.nodes.size() - 1;
  }
  put_in_place(in.frame.nodes, in.place.nodes, in.place.old_nodes, std::move(node));
  return in.place.nodes.now - 1;
}

void add_bounds(Window::State& s, std::pair<GlobalElementId, Bounds> entry) {
  InPlaceLists& p = s.input.place;
  if (!writes_prepaint_in_place(s)) s.next_bounds.push_back(std::move(entry));
  else put_in_place(s.bounds, p.bounds, p.old_bounds, std::move(entry));
}

void add_listener(Window::State& s, MouseListener listener) {
  InputState& in = s.input;
  if (!writes_paint_in_place(s)) in.next.listeners.push_back(std::move(listener));
  else put_in_place(in.frame.listeners, in.place.listeners, in.place.old_listeners, std::move(listener));
}

void add_cursor(Window::State& s, std::pair<HitboxId, CursorStyle> cursor) {
  InputState& in = s.input;
  if (!writes_paint_in_place(s)) in.next.cursors.push_back(cursor);
  else put_in_place(in.frame.cursors, in.place.cursors, in.place.old_cursors, cursor);
}

void add_hover(Window::State& s, const FrameInput::Hover& hover) {
  InputState& in = s.input;
  if (!writes_paint_in_place(s)) in.next.hovers.push_back(hover);
  else put_in_place(in.frame.hovers, in.place.hovers, in.place.old_hovers, hover);
}

void add_text_client(Window::State& s, FrameInput::TextClient client) {
  InputState& in = s.input;
  if (!writes_paint_in_place(s)) in.next.text_clients.push_back(std::move(client));
  else put_in_place(in.frame.text_clients, in.place.text_clients, in.place.old_text_clients, std::move(client));
}

namespace {
// The last frame's entries back where they were written over, and none past its own.
template <class T>
void restore_list(std::vector<T>& list, const InPlaceCount& count, Overwritten<T>& old) {
  for (auto& [at, entry] : old.entries)
    list[at] = std::move(entry);
  old.entries.clear();
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(count.old), list.end());
}

// This frame's entries so far of a list written over in place, moved (or copied, for
// what the last frame's readers need whole) to `to`; the last frame's entries go back
// where they stood, and the list holds the last frame's again.
template <bool Move, class T>
void split_list(std::vector<T>& list, InPlaceCount& count, Overwritten<T>& old, std::vector<T>& to) {
  if constexpr (Move) {
    to.assign(std::make_move_iterator(list.begin()),
              std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(count.now)));
  } else {
    to.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count.now));
  }
  restore_list(list, count, old);
}

// A list written over in place to its end: this frame's entries, the last frame's gone.
template <class T> void finish_list(std::vector<T>& list, const InPlaceCount& count, Overwritten<T>& old) {
  old.entries.clear();
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(count.now), list.end());
}
} // namespace

void split_prepaint(Window::State& s) {
  InputState& in = s.input;
  InPlaceLists& p = in.place;
  if (!p.prepaint) return;
  p.prepaint = false;
  FrameInput& f = in.frame;
  FrameInput& n = in.next;
  // Hitboxes are copied: the last frame's state of those taken over is still asked for.
  HitboxLists last = last_hitbox_lists(s), next = next_hitbox_lists(s);
  next.resize(0);
  n.hitbox_index.clear();
  for (std::size_t i = 0; i < p.hitboxes.now; ++i) {
    const std::uint64_t id = s.hitboxes[i].id.value;
    n.hitbox_index.insert(id, i);
    if (id > p.last_id) f.hitbox_index.erase(id);
    next.push(last.at(i));
  }
  for (const auto& [at, old] : p.old_hitboxes.entries)
    last.set(at, old);
  p.old_hitboxes.entries.clear();
  last.resize(p.hitboxes.old);
  // Moved, as a copy moves them: what the last frame's readers need of a node stays.
  split_list<true>(f.nodes, p.nodes, p.old_nodes, n.nodes);
  split_list<true>(s.bounds, p.bounds, p.old_bounds, s.next_bounds);
}

void split_paint(Window::State& s) {
  InputState& in = s.input;
  InPlaceLists& p = in.place;
  if (!p.paint) return;
  p.paint = false;
  split_list<true>(in.frame.listeners, p.listeners, p.old_listeners, in.next.listeners);
  split_list<false>(in.frame.cursors, p.cursors, p.old_cursors, in.next.cursors);
  split_list<false>(in.frame.hovers, p.hovers, p.old_hovers, in.next.hovers);
  split_list<true>(in.frame.text_clients, p.text_clients, p.old_text_clients, in.next.text_clients);
}

void begin_repaint_input(Window::State& s) {
  InputState& in = s.input;
  InPlaceLists& p = in.place;
  p.paint = p.repainting = true;
  p.listeners.start(in.frame.listeners.size());
  p.cursors.start(in.frame.cursors.size());
  p.hovers.start(in.frame.hovers.size());
  p.text_clients.start(in.frame.text_clients.size());
}

void repaint_input_at(Window::State& s, const PaintRecord& r) {
  InPlaceLists& p = s.input.place;
  p.listeners.now = r.listeners.begin;
  p.cursors.now = r.cursors.begin;
  p.hovers.now = r.hovers.begin;
  p.text_clients.now = r.text_clients.begin;
}

bool repaint_input_ends(const Window::State& s, const PaintRecord& r) {
  const InPlaceLists& p = s.input.place;
  return p.listeners.now == r.listeners.end && p.cursors.now == r.cursors.end &&
         p.hovers.now == r.hovers.end && p.text_clients.now == r.text_clients.end;
}

void end_repaint_input(Window::State& s, bool keep) {
  InputState& in = s.input;
  InPlaceLists& p = in.place;
  p.paint = p.repainting = false;
  if (keep) {
    p.old_listeners.entries.clear();
    p.old_cursors.entries.clear();
    p.old_hovers.entries.clear();
    p.old_text_clients.entries.clear();
    return;
  }
  restore_list(in.frame.listeners, p.listeners, p.old_listeners);
  restore_list(in.frame.cursors, p.cursors, p.old_cursors);
  restore_list(in.frame.hovers, p.hovers, p.old_hovers);
  restore_list(in.frame.text_clients, p.text_clients, p.old_text_clients);
}

const DispatchNode& last_node(const InputState& in, std::size_t index) {
  if (in.place.prepaint)
    if (const DispatchNode* old = in.place.old_nodes.find(index)) return *old;
  return in.frame.nodes[index];
}

std::size_t last_node_count(const InputState& in) {
  return in.place.prepaint ? in.place.nodes.old : in.frame.nodes.size();
}

namespace {
void hit_test(Window::State& s);
void report_hover(Window::State& s);
void forget_gone_hovers(InputState& in);
void show_cursor(Window::State& s);
} // namespace

void prepainted_input(Window::State& s) {
  InputState& in = s.input;
  InPlaceLists& p = in.place;
  // The paint writes over the last frame's lists where the prepaint could: its runs stand
  // where they stood, and so do the hitboxes and nodes they name.
  p.paint = p.prepaint;
  if (p.prepaint) {
    p.prepaint = false;
    FrameInput& f = in.frame;
    for (const auto& [at, old] : p.old_hitboxes.entries)
      f.hitbox_index.erase(old.hitbox.id.value);
    p.old_hitboxes.entries.clear();
    for (std::size_t i = p.hitboxes.now; i < s.hitboxes.size(); ++i)
      f.hitbox_index.erase(s.hitboxes[i].id.value);
    last_hitbox_lists(s).resize(p.hitboxes.now);
    finish_list(f.nodes, p.nodes, p.old_nodes);
    finish_list(s.bounds, p.bounds, p.old_bounds);
    p.bounds_in_place = true;
    p.paint_writes = 0;
    p.listeners.start(f.listeners.size());
    p.cursors.start(f.cursors.size());
    p.hovers.start(f.hovers.size());
    p.text_clients.start(f.text_clients.size());
  } else {
    std::swap(s.hitboxes, s.next_hitboxes);
    std::swap(s.drag_areas, s.next_drag_areas);
    std::swap(in.frame.hitbox_owners, in.next.hitbox_owners);
    std::swap(in.frame.hitbox_nodes, in.next.hitbox_nodes);
    std::swap(in.frame.hitbox_ends, in.next.hitbox_ends);
    std::swap(in.frame.hitbox_hashes, in.next.hitbox_hashes);
    std::swap(in.frame.hitbox_index, in.next.hitbox_index);
    std::swap(in.frame.nodes, in.next.nodes);
    p.bounds_in_place = false;
  }
  in.frame.hover_of_hitbox.assign(s.hitboxes.size(), kNoNode);
  // What layout-affecting state styles read was the test before this frame: when the
  // pointer now finds other elements, the next frame lays them out again.
  std::unordered_set<std::size_t> before = in.hovered_keys;
  std::unordered_set<std::size_t> before_within = in.hovered_within_keys;
  hit_test(s);
  in.pointer_moved_on = in.hovered_keys != before || in.hovered_within_keys != before_within;
  // Content that moved under a still pointer (a scroll) finds other elements here. The
  // paint follows this test; another frame is needed only when something decided before
  // it by the last test would now be decided otherwise.
  if (in.pointer_moved_on && decided_by_the_last_test(s)) s.mark_dirty();
}

void finish_frame_input(Window::State& s) {
  InputState& in = s.input;
  InPlaceLists& p = in.place;
  if (!p.bounds_in_place) std::swap(s.bounds, s.next_bounds);
  if (p.paint) {
    p.paint = false;
    finish_list(in.frame.listeners, p.listeners, p.old_listeners);
    finish_list(in.frame.cursors, p.cursors, p.old_cursors);
    finish_list(in.frame.hovers, p.hovers, p.old_hovers);
    finish_list(in.frame.text_clients, p.text_clients, p.old_text_clients);
    return;
  }
  std::swap(in.frame.listeners, in.next.listeners);
  std::swap(in.frame.cursors, in.next.cursors);
  std::swap(in.frame.hovers, in.next.hovers);
  std::swap(in.frame.text_clients, in.next.text_clients);
}

void after_frame_input(Window::State& s) {
  InputState& in = s.input;
  forget_gone_hovers(in);
  report_hover(s);
  show_cursor(s);
  // Typed text and the input method are on only while a text client has focus.
  std::optional<FocusHandle> focused = in.focused.upgrade();
  std::shared_ptr<TextInputClient> client;
  if (focused) {
    for (const FrameInput::TextClient& entry : in.frame.text_clients)
      if (entry.focus == focused->id()) client = entry.client;
  }
  const bool on = client != nullptr;
  std::optional<Bounds> rect = client ? client->caret_bounds() : std::nullopt;
  if (on != in.text_input_on || rect != in.text_input_rect) {
    in.text_input_on = on;
    in.text_input_rect = rect;
    s.platform->set_text_input(on, rect);
  }
  if (!on) in.composing = false;
}

// ---------------------------------------------------------------------------------------
// [pointer]

void set_modality(Window::State& s, bool keyboard) {
  if (s.input.keyboard == keyboard) return;
  s.input.keyboard = keyboard;
  s.invalidate_cached(detail::kReadModality);
  s.pointer_state_changed();
  s.mark_dirty(); // hover styles appear or vanish
}

namespace {

void hit_test(Window::State& s) {
  InputState& in = s.input;
  in.hovered.clear();
  in.hovered_keys.clear();
  if (in.mouse_inside) {
    for (std::size_t i = s.hitboxes.size(); i-- > 0;) {
      const Hitbox& hitbox = s.hitboxes[i];
      if (!hitbox.bounds.contains(in.mouse)) continue;
      in.hovered.push_back(hitbox.id);
      in.hovered_keys.insert(in.frame.hitbox_owners[i]);
      if (hitbox.behavior == HitboxBehavior::BlockMouse) break;
    }
  }
  // The scopes that hold a hovered hitbox: an element's scope runs from its own hitbox
  // to the last one its children inserted, in insertion order.
  in.hovered_within.clear();
  in.hovered_within_keys.clear();
  for (HitboxId hovered : in.hovered) {
    const std::optional<std::size_t> at = hitbox_at(in.frame, hovered);
    if (!at) continue;
    for (std::size_t i = 0; i <= *at && i < s.hitboxes.size(); ++i) {
      const std::size_t end = i < in.frame.hitbox_ends.size() ? in.frame.hitbox_ends[i] : i;
      if (*at > end) continue;
      if (std::find(in.hovered_within.begin(), in.hovered_within.end(), s.hitboxes[i].id) ==
          in.hovered_within.end())
        in.hovered_within.push_back(s.hitboxes[i].id);
      if (i < in.frame.hitbox_owners.size()) in.hovered_within_keys.insert(in.frame.hitbox_owners[i]);
    }
  }
}

// on_hover callbacks for the elements whose hovered status changed. Only the hovered
// hitboxes and the elements told "true" before are looked at.
void report_hover(Window::State& s) {
  InputState& in = s.input;
  std::vector<std::pair<std::size_t, bool>> changes; // hover entry, hovered now
  for (const auto& [key, h] : in.hover_reported)
    if (!in_hovered(in, in.frame.hovers[h].hitbox.id)) changes.emplace_back(h, false);
  for (HitboxId id : in.hovered) {
    const std::optional<std::size_t> index = hitbox_at(in.frame, id);
    if (!index || *index >= in.frame.hover_of_hitbox.size()) continue;
    std::size_t h = in.frame.hover_of_hitbox[*index];
    if (h != kNoNode && !in.hover_reported.count(in.frame.hovers[h].key))
      changes.emplace_back(h, true);
  }
  if (changes.empty()) return;
  for (const auto& [h, now] : changes) {
    if (now) {
      in.hover_reported.emplace(in.frame.hovers[h].key, h);
    } else {
      in.hover_reported.erase(in.frame.hovers[h].key);
    }
  }
  std::weak_ptr<int> alive = s.alive;
  for (const auto& [h, now] : changes) {
    FrameInput::Hover& hover = in.frame.hovers[h];
    const GlobalElementId path = in.frame.nodes[hover.node].path;
    for (auto& f : hover.element->hover) {
      with_path(s, path, [&] { f(now, *s.window, s.app); });
      if (alive.expired()) return;
    }
  }
}

// After a frame: the entries of the elements told "true" moved; those that went away are
// not hovered any more, and say nothing.
void forget_gone_hovers(InputState& in) {
  if (in.hover_reported.empty()) return;
  std::unordered_map<std::size_t, std::size_t> kept;
  for (std::size_t h = 0; h < in.frame.hovers.size(); ++h)
    if (in.hover_reported.count(in.frame.hovers[h].key)) kept.emplace(in.frame.hovers[h].key, h);
  in.hover_reported = std::move(kept);
}

void show_cursor(Window::State& s) {
  InputState& in = s.input;
  CursorStyle cursor = CursorStyle::Arrow;
  bool found = false;
  if (in.capture) {
    for (const auto& [hitbox, style] : in.frame.cursors) {
      if (owner_of(s, hitbox) == in.capture_key) {
        cursor = style;
        found = true;
      }
    }
  }
  if (!found) {
    for (HitboxId hovered : in.hovered) { // top first
      auto it = std::find_if(in.frame.cursors.begin(), in.frame.cursors.end(),
                             [&](const auto& entry) { return entry.first == hovered; });
      if (it != in.frame.cursors.end()) {
        cursor = it->second;
        break;
      }
    }
  }
  if (cursor != in.cursor) {
    in.cursor = cursor;
    s.platform->set_cursor(cursor);
  }
}

// Moves the pointer: modality, the hit test, on_hover, a redraw when the set changed.
void move_pointer(Window::State& s, Point position, bool inside) {
  InputState& in = s.input;
  set_modality(s, false);
  in.mouse = position;
  in.mouse_inside = inside;
  std::vector<HitboxId> before = in.hovered;
  hit_test(s);
  if (in.hovered != before) {
    s.pointer_state_changed();
    s.mark_dirty();
    report_hover(s);
    show_cursor(s);
  }
}

// The element listeners of `l` for one event and phase. Returns false when the window
// went away.
bool run_element(Window::State& s, const MouseListener& l, const PlatformInput& input,
                 DispatchPhase phase, bool& stopped, const std::weak_ptr<int>& alive) {
  InputState& in = s.input;
  Interactivity& i = *l.element;
  const bool capture = phase == DispatchPhase::Capture;
  // Most elements take none of this event: leave them quickly.
  switch (input.index()) {
  case kMouseDown:
    if (capture ? i.capture_mouse_down.empty() && i.mouse_down_out.empty() : i.mouse_down.empty())
      return true;
    break;
  case kMouseUp:
    if (capture ? i.capture_mouse_up.empty() : i.mouse_up.empty() && i.click.empty()) return true;
    break;
  case kMouseMove:
    if (capture || i.mouse_move.empty()) return true;
    break;
  case kScroll:
    if (capture || (i.scroll_wheel.empty() && !i.scroll)) return true;
    break;
  default:
    return true;
  }
  detail::AppInput& app = detail::app_input(s.app);
  const bool hovered = l.hitbox.is_hovered(*s.window);
  const GlobalElementId* path = l.node != kNoNode ? &in.frame.nodes[l.node].path : nullptr;
  auto call = [&](auto& f, const auto& event) {
    if (stopped) return;
    in.wheel_ran_code = true;
    app.propagating = true;
    if (path) {
      with_path(s, *path, [&] { f(event, *s.window, s.app); });
    } else {
      f(event, *s.window, s.app);
    }
    if (!app.propagating) stopped = true;
  };
  switch (input.index()) {
  case kMouseDown: {
    const auto& e = std::get<MouseDownEvent>(input);
    if (capture) {
      for (auto& f : i.capture_mouse_down)
        call(f, e);
      if (!hovered)
        for (auto& f : i.mouse_down_out)
          call(f, e);
    } else if (hovered) {
      for (auto& listener : i.mouse_down)
        if (listener.button == e.button) call(listener.fn, e);
    }
    break;
  }
  case kMouseUp: {
    const auto& e = std::get<MouseUpEvent>(input);
    if (capture) {
      for (auto& f : i.capture_mouse_up)
        call(f, e);
    } else if (hovered) {
      for (auto& listener : i.mouse_up)
        if (listener.button == e.button) call(listener.fn, e);
      if (e.button == MouseButton::Left && in.click_keys.count(l.key) &&
          l.hitbox.bounds.contains(e.position)) {
        ClickEvent click{e.button, e.position, e.modifiers, e.click_count, false};
        for (auto& f : i.click)
          call(f, click);
      }
    }
    break;
  }
  case kMouseMove: {
    const auto& e = std::get<MouseMoveEvent>(input);
    if (!capture && hovered)
      for (auto& f : i.mouse_move)
        call(f, e);
    break;
  }
  case kScroll: {
    const auto& e = std::get<ScrollWheelEvent>(input);
    if (capture || !hovered) break;
    for (auto& f : i.scroll_wheel)
      call(f, e);
    if (stopped || !i.scroll) break;
    // A scroll container takes the wheel when it can move that way.
    detail::ScrollState& scroll = i.scroll->state();
    const Point delta = e.delta.pixels(3 * s.rem);
    Point next = scroll.offset;
    if (i.scroll_x) next.x = std::clamp(next.x + delta.x, -scroll.max_offset.x, 0.0f);
    if (i.scroll_y) next.y = std::clamp(next.y + delta.y, -scroll.max_offset.y, 0.0f);
    if (next.x != scroll.offset.x || next.y != scroll.offset.y) {
      scroll.offset = next;
      // Every view whose render read its offset (a header that collapses, rows a view
      // lays out itself) renders again, not only paints at the new offset. The view that
      // holds the container walks again for it (its walk followed the offset), with the
      // tree it built. The others built nothing from it: the views around it are taken
      // over around the one that walks, and the views beside it (a player bar, a side
      // bar) stay as they are.
      for (const auto& entry : s.cached) {
        const std::vector<const void*>& read = entry.second->scroll_reads;
        if (std::find(read.begin(), read.end(), &scroll) != read.end()) entry.second->dirty = true;
      }
      in.wheel_scrolled = true;
      s.mark_dirty();
      stopped = true;
    }
    break;
  }
  default:
    break;
  }
  return !alive.expired();
}

// Capture phase in paint order, then bubble phase in reverse.
void dispatch_mouse(Window::State& s, const PlatformInput& input) {
  InputState& in = s.input;
  detail::AppInput& app = detail::app_input(s.app);
  std::weak_ptr<int> alive = s.alive;
  const std::size_t kind = input.index();
  bool stopped = false;
  auto run = [&](MouseListener& l, DispatchPhase phase) {
    if (s.closing) return false; // a listener closed the window: the rest is moot
    if (l.element) return run_element(s, l, input, phase, stopped, alive);
    if (l.kind != kind) return true;
    in.wheel_ran_code = true;
    app.propagating = true;
    l.fn(input, phase, *s.window, s.app);
    if (!app.propagating) stopped = true;
    return !alive.expired();
  };
  std::vector<MouseListener>& listeners = in.frame.listeners;
  for (std::size_t i = 0; i < listeners.size() && !stopped; ++i)
    if (!run(listeners[i], DispatchPhase::Capture)) return;
  for (std::size_t i = listeners.size(); i-- > 0 && !stopped;)
    if (!run(listeners[i], DispatchPhase::Bubble)) return;
  app.propagating = true;
}

std::string file_url(const std::filesystem::path& path) {
  std::string url = "file://";
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += static_cast<char>(c);
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

void drop_files(Window::State& s, const ExternalPaths& paths) {
  InputState& in = s.input;
  detail::AppInput& app = detail::app_input(s.app);
  std::weak_ptr<int> alive = s.alive;
  bool taken = false;
  // The deepest element with on_drop_paths first, then outward.
  std::vector<std::size_t> seen;
  for (HitboxId id : in.hovered) {
    std::size_t node = in.frame.hitbox_nodes[*hitbox_at(in.frame, id)];
    for (; node != kNoNode && node != 0; node = in.frame.nodes[node].parent) {
      if (std::find(seen.begin(), seen.end(), node) != seen.end()) break;
      seen.push_back(node);
      DispatchNode& n = in.frame.nodes[node];
      for (auto& f : n.interactivity->drop_paths) {
        taken = true;
        app.propagating = true;
        with_path(s, n.path, [&] { f(paths, *s.window, s.app); });
        if (alive.expired()) return;
        if (!app.propagating) break;
      }
      if (!app.propagating) break;
    }
    if (!app.propagating) break;
  }
  app.propagating = true;
  if (taken || paths.paths.empty()) return;
  std::vector<std::string> urls;
  for (const std::filesystem::path& path : paths.paths)
    urls.push_back(file_url(path));
  s.runtime.open_urls(std::move(urls));
}

} // namespace

} // namespace detail

using detail::dispatch_mouse;
using detail::move_pointer;

namespace {

using Kind = detail::PointerRead::Kind;

bool pointer_state(const InputState& in, Kind kind, std::size_t path_hash) {
  switch (kind) {
  case Kind::Hovered:
    if (in.capture && in.capture_key == path_hash) return true;
    return !in.keyboard && in.hovered_keys.count(path_hash) > 0;
  case Kind::HoveredWithin:
    if (in.capture && in.capture_key == path_hash) return true;
    return !in.keyboard && in.hovered_within_keys.count(path_hash) > 0;
  case Kind::Active:
    return in.active_keys.count(path_hash) > 0;
  case Kind::DragOver:
    return in.file_drag && in.hovered_keys.count(path_hash) > 0;
  }
  return false;
}

bool hitbox_state(const Window::State& s, Kind kind, HitboxId id) {
  const InputState& in = s.input;
  auto hovered = [&] {
    if (in.capture) {
      std::optional<std::size_t> owner = owner_of(s, id);
      if (owner && *owner == in.capture_key) return true;
    }
    return !in.keyboard && in_hovered(in, id);
  };
  switch (kind) {
  case Kind::Hovered:
    return hovered();
  case Kind::HoveredWithin:
    if (hovered()) return true;
    return !in.keyboard && std::find(in.hovered_within.begin(), in.hovered_within.end(), id) !=
                               in.hovered_within.end();
  case Kind::Active: {
    std::optional<std::size_t> owner = owner_of(s, id);
    return owner && in.active_keys.count(*owner) > 0;
  }
  case Kind::DragOver:
    return in.file_drag && in_hovered(in, id);
  }
  return false;
}

// A hitbox's state, noted for the cached view walking now. At prepaint, a hitbox the
// same prepaint inserted is unknown to the last hit test, and so is the one a walk would
// insert in its place: its state follows no pointer.
bool read_hitbox_state(Window::State& s, Kind kind, HitboxId id) {
  const bool value = hitbox_state(s, kind, id);
  if (s.drawing && !s.in_paint) s.early_pointer_reads.push_back({kind, true, value, id.value});
  if (s.drawing && (s.in_paint || (id.value <= s.input.place.last_id &&
                                   detail::hitbox_at(s.input.frame, id))))
    s.note_pointer_read({kind, true, value, id.value});
  return value;
}

} // namespace

bool detail::pointer_reads_hold(const Window::State& s, const std::vector<WalkPointerRead>& reads,
                                const std::vector<Window::GroupEntry>& groups) {
  const std::vector<Window::GroupEntry>& now_groups = s.input.groups;
  for (const WalkPointerRead& read : reads) {
    HitboxId id{read.what};
    if (read.of_hitbox) {
      // A group's hitbox is asked about as that group's hitbox now, where the group
      // stands around the walk: its element may have walked and inserted it again under
      // a new id. A group not around it now stands inside a view taken over with its
      // hitboxes' ids.
      for (const Window::GroupEntry& group : groups) {
        if (!group.hitbox || group.hitbox->id != id) continue;
        auto now = std::find_if(now_groups.begin(), now_groups.end(), [&](const auto& g) {
          return g.path_hash == group.path_hash && g.name == group.name;
        });
        if (now != now_groups.end()) id = now->hitbox ? now->hitbox->id : HitboxId{0};
        break;
      }
    }
    const bool now = read.of_hitbox ? hitbox_state(s, read.kind, id)
                                    : pointer_state(s.input, read.kind, read.what);
    if (now != read.value) return false;
  }
  return true;
}

bool Hitbox::is_hovered(const Window& window) const {
  return read_hitbox_state(window.state(), Kind::Hovered, id);
}

Point Window::mouse_position() const {
  return state_->input.mouse;
}

bool Window::last_input_was_keyboard() const {
  state_->note_window_read(detail::kReadModality);
  return state_->input.keyboard;
}

void Window::set_cursor_style(CursorStyle cursor, const Hitbox& hitbox) {
  detail::add_cursor(*state_, {hitbox.id, cursor});
}

void Window::add_mouse_listener(std::size_t kind,
                                Fn<void(const PlatformInput&, DispatchPhase, Window&, App&)> f) {
  MouseListener listener;
  listener.kind = kind;
  listener.fn = std::move(f);
  detail::add_listener(*state_, std::move(listener));
}

void Window::capture_pointer(const GlobalElementId& element) {
  InputState& in = state_->input;
  in.capture = element;
  in.capture_key = element.hash();
  state_->platform->set_mouse_capture(true);
}

void Window::release_pointer() {
  InputState& in = state_->input;
  if (!in.capture) return;
  in.capture.reset();
  state_->platform->set_mouse_capture(false);
  refresh();
}

std::optional<GlobalElementId> Window::captured_pointer() const {
  return state_->input.capture;
}

void Window::handle_text_input(const FocusHandle& focus, std::shared_ptr<TextInputClient> client) {
  detail::add_text_client(*state_, {focus.id(), std::move(client)});
}

void Window::begin_interactive(Interactivity& interactivity, const Bounds& bounds,
                               std::optional<Hitbox> hitbox) {
  State& s = *state_;
  InputState& in = s.input;
  DispatchNode node;
  node.parent = in.node_stack.back();
  node.interactivity = &interactivity;
  node.bounds = bounds;
  node.path = current_global_id();
  if (interactivity.focus) node.focus = interactivity.focus->id();
  node.key_context = interactivity.key_context;
  const std::size_t index = detail::add_node(s, std::move(node));
  in.node_stack.push_back(index);
  if (hitbox) {
    if (std::optional<std::size_t> h = next_hitbox_at(s, hitbox->id))
      detail::prepaint_lists(s).hitbox_nodes[*h] = index;
  }
}

void Window::end_interactive() {
  state_->input.node_stack.pop_back();
}

void Window::paint_interactive(Interactivity& interactivity, const Hitbox& hitbox) {
  State& s = *state_;
  InputState& in = s.input;
  std::optional<std::size_t> key = owner_of(s, hitbox.id);
  if (!key) return; // hidden: it takes no pointer input
  const std::size_t index = *detail::hitbox_at(in.frame, hitbox.id);
  std::size_t node = in.frame.hitbox_nodes[index];
  MouseListener listener;
  listener.element = &interactivity;
  listener.hitbox = hitbox;
  listener.node = node;
  listener.key = *key;
  listener.view = s.painting.empty() ? nullptr : s.painting.back();
  detail::add_listener(s, std::move(listener));
  if (!interactivity.hover.empty() && node != kNoNode) {
    in.frame.hover_of_hitbox[index] = detail::hover_count(s);
    detail::add_hover(s, {*key, hitbox, &interactivity, node});
  }
}

namespace {
bool read_pointer_state(Window::State& s, detail::PointerRead::Kind kind, std::size_t path_hash) {
  const bool value = pointer_state(s.input, kind, path_hash);
  if (s.drawing && !s.in_paint) s.early_pointer_reads.push_back({kind, false, value, path_hash});
  if (s.recording) s.recording->pointer_reads.push_back({path_hash, kind, value});
  else if (s.drawing) s.note_pointer_read({kind, false, value, path_hash});
  return value;
}

// After the hit test that precedes paint: whether an answer given before it differs now.
bool decided_by_the_last_test(Window::State& s) {
  bool differs = s.pointer_state_changed(); // renders' reads: those views render again
  for (const detail::WalkPointerRead& read : s.early_pointer_reads) {
    const bool now = read.of_hitbox ? hitbox_state(s, read.kind, HitboxId{read.what})
                                    : pointer_state(s.input, read.kind, read.what);
    if (now != read.value) differs = true;
  }
  // A view whose prepaint was taken over asked nothing this frame: what its last walk
  // asked stands for it.
  for (const auto& entry : s.cached) {
    const detail::CachedView& c = *entry.second;
    if (c.visited == s.frame && c.walked != s.frame &&
        !detail::pointer_reads_hold(s, c.prepaint_pointer_reads, c.prepainted.groups))
      differs = true;
  }
  return differs;
}
} // namespace

bool Window::State::pointer_state_changed() {
  bool changed = false;
  for (auto& entry : cached) {
    detail::CachedView& view = *entry.second;
    if (view.dirty) continue;
    for (const detail::PointerRead& read : view.pointer_reads) {
      if (pointer_state(input, read.kind, read.path_hash) != read.value) {
        view.dirty = true;
        changed = true;
        break;
      }
    }
  }
  return changed;
}

bool Window::element_hovered_last(std::size_t path_hash) const {
  return read_pointer_state(*state_, detail::PointerRead::Kind::Hovered, path_hash);
}

bool Window::element_hovered_within_last(std::size_t path_hash) const {
  return read_pointer_state(*state_, detail::PointerRead::Kind::HoveredWithin, path_hash);
}

bool Window::hitbox_hovered_within(const Hitbox& hitbox) const {
  return read_hitbox_state(*state_, Kind::HoveredWithin, hitbox.id);
}

void Window::close_hitbox_scope(const Hitbox& hitbox) {
  State& s = *state_;
  if (const std::optional<std::size_t> index = next_hitbox_at(s, hitbox.id))
    detail::prepaint_lists(s).hitbox_ends[*index] = detail::hitbox_count(s) - 1;
}

bool Window::element_active_last(std::size_t path_hash) const {
  return read_pointer_state(*state_, detail::PointerRead::Kind::Active, path_hash);
}

bool Window::element_drag_over_last(std::size_t path_hash) const {
  return read_pointer_state(*state_, detail::PointerRead::Kind::DragOver, path_hash);
}

bool Window::hitbox_drag_over(const Hitbox& hitbox) const {
  return read_hitbox_state(*state_, Kind::DragOver, hitbox.id);
}

bool Window::hitbox_active(const Hitbox& hitbox) const {
  return read_hitbox_state(*state_, Kind::Active, hitbox.id);
}

void Window::push_group(const SharedString& name, std::size_t path_hash,
                        std::optional<Hitbox> hitbox) {
  state_->input.groups.push_back(GroupEntry{name, path_hash, hitbox});
}

void Window::pop_group() {
  state_->input.groups.pop_back();
}

const Window::GroupEntry* Window::find_group(const SharedString& name) const {
  const auto& groups = state_->input.groups;
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

Size Window::layout_content_size(LayoutId id) const {
  return state_->engine(id).content_size(id);
}

void Window::push_input_hidden() {
  ++state_->input.hidden_depth;
}

void Window::pop_input_hidden() {
  --state_->input.hidden_depth;
}

// ---------------------------------------------------------------------------------------
// [route]

void Window::inject_input(const PlatformInput& input) {
  State& s = *state_;
  UI_ASSERT_MAIN_THREAD(s.runtime);
  if (s.closing) return;
  detail::UpdateScope scope(s.runtime);
  detail::CreatingWindow creating(s.app, *this);
  InputState& in = s.input;
  std::weak_ptr<int> alive = s.alive;
  // What the next frame paints may follow the pointer, the keys or the focus: it walks.
  const bool was_blocked = std::exchange(s.reuse_blocked, true);
  if (!std::holds_alternative<TextInputEvent>(input)) in.drop_text = false;
  std::visit(Overloaded{
                 [&](const MouseDownEvent& e) {
                   move_pointer(s, e.position, true);
                   // The deepest focusable element under the pointer takes focus first.
                   for (HitboxId id : in.hovered) {
                     std::size_t node = in.frame.hitbox_nodes[*detail::hitbox_at(in.frame, id)];
                     for (; node != kNoNode && node != 0; node = in.frame.nodes[node].parent) {
                       if (in.frame.nodes[node].interactivity->focus) break;
                     }
                     if (node != kNoNode && node != 0) {
                       focus(*in.frame.nodes[node].interactivity->focus);
                       break;
                     }
                   }
                   in.active_keys = in.hovered_keys;
                   if (e.button == MouseButton::Left) in.click_keys = in.hovered_keys;
                   if (!in.active_keys.empty()) {
                     s.pointer_state_changed();
                     s.mark_dirty();
                   }
                   dispatch_mouse(s, input);
                 },
                 [&](const MouseUpEvent& e) {
                   const Size size = viewport_size();
                   move_pointer(s, e.position,
                                e.position.x >= 0 && e.position.y >= 0 &&
                                    e.position.x < size.width && e.position.y < size.height);
                   dispatch_mouse(s, input);
                   if (alive.expired()) return;
                   if (!in.active_keys.empty()) {
                     s.pointer_state_changed();
                     s.mark_dirty();
                   }
                   in.active_keys.clear();
                   if (e.button == MouseButton::Left) in.click_keys.clear();
                   release_pointer();
                 },
                 [&](const MouseMoveEvent& e) {
                   const Size size = viewport_size();
                   const bool inside = e.position.x >= 0 && e.position.y >= 0 &&
                                       e.position.x < size.width && e.position.y < size.height;
                   move_pointer(s, e.position, inside);
                   dispatch_mouse(s, input);
                 },
                 [&](const MouseExitEvent& e) {
                   move_pointer(s, e.position, false);
                   dispatch_mouse(s, input);
                 },
                 [&](const ScrollWheelEvent& e) {
                   const Point at = in.mouse;
                   const bool inside = in.mouse_inside, keyboard = in.keyboard;
                   const std::vector<HitboxId> hovered = in.hovered;
                   move_pointer(s, e.position, true);
                   in.wheel_scrolled = in.wheel_ran_code = false;
                   dispatch_mouse(s, input);
                   if (alive.expired()) return;
                   // A wheel that only moved a scroll container, the pointer where it was
                   // and over what it was over, leaves the views it did not dirty as they
                   // were: the next frame may take their output over. What moved under
                   // the pointer is found by that frame's hit test, which walks the paint.
                   if (in.wheel_scrolled && !in.wheel_ran_code && at == e.position && inside &&
                       keyboard == in.keyboard && hovered == in.hovered)
                     s.reuse_blocked = was_blocked;
                 },
                 [&](const KeyDownEvent& e) { detail::key_down(s, e); },
                 [&](const KeyUpEvent& e) { detail::key_up(s, e); },
                 [&](const TextInputEvent& e) {
                   if (std::exchange(in.drop_text, false)) return;
                   in.composing = false;
                   if (std::shared_ptr<TextInputClient> client = detail::focused_client(in))
                     client->insert_text(e.text, *this, s.app);
                 },
                 [&](const CompositionEvent& e) {
                   std::shared_ptr<TextInputClient> client = detail::focused_client(in);
                   if (!client) return;
                   in.composing = !e.text.empty();
                   client->set_composition(e, *this, s.app);
                 },
                 [&](const FileDragEvent& e) {
                   switch (e.kind) {
                   case FileDragEvent::Kind::Entered:
                   case FileDragEvent::Kind::Moved:
                     in.file_drag = true;
                     move_pointer(s, e.position, true);
                     s.mark_dirty();
                     break;
                   case FileDragEvent::Kind::Exited:
                     in.file_drag = false;
                     s.pointer_state_changed();
                     s.mark_dirty();
                     break;
                   case FileDragEvent::Kind::Dropped:
                     move_pointer(s, e.position, true);
                     in.file_drag = false;
                     s.mark_dirty();
                     detail::drop_files(s, e.paths);
                     break;
                   }
                 },
             },
             input);
}

} // namespace ui
