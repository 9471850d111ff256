// ui/src/layout/flex.cpp: the flexbox engine behind ui/layout.hpp.
//
// Sections:
//   1. Scratch memory and the node store
//   2. Length resolution and clamping
//   3. Sizing one node: the cache, leaves, the dispatch to the flex algorithm
//   4. The flex algorithm, one function per phase in the order Pass::flex runs them:
//      start_run, collect_items (items and base sizes), break_lines,
//      size_container_main, flexible lengths, size_items_cross, size_lines_cross,
//      align_content, stretch_items, justify_lines, align_items_cross, place_children
//   5. Absolutely positioned children
//   6. The public engine
//
// A node is sized by compute(): given what its parent already fixed (a known width or
// height), the parent's content box (for percentages) and the room it is offered, it
// returns its border-box size and first baseline. Sizing runs (Mode::Size) are cached
// per node; a placing run (Mode::Layout) also writes where each child goes and lays the
// children out in turn. Sizes are border-box throughout; "outer" means with margins.
#include <ui/layout.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

namespace ui {
namespace {

// ---------------------------------------------------------------------------------
// 1. Scratch memory and the node store
// ---------------------------------------------------------------------------------

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint32_t kNoParent = std::numeric_limits<uint32_t>::max();

// Stack-ordered scratch memory for the per-container item and line arrays. Addresses
// stay put while deeper containers allocate, which a growing vector would not give.
// Only trivially destructible types go in here.
class ScratchArena {
 public:
  struct Mark {
    size_t block;
    size_t used;
  };

  Mark mark() const { return {block_, used_}; }
  void release(Mark m) {
    block_ = m.block;
    used_ = m.used;
  }

  template <class T> T* alloc(size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    size_t bytes = count * sizeof(T);
    size_t start = (used_ + alignof(T) - 1) & ~(alignof(T) - 1);
    if (block_ >= blocks_.size() || start + bytes > blocks_[block_].size) {
      // Blocks past the current one hold nothing live, so one too small is replaced.
      size_t next = blocks_.empty() ? 0 : block_ + 1;
      size_t size = std::max<size_t>(kBlockBytes, bytes);
      if (next >= blocks_.size()) {
        blocks_.push_back(Block{std::make_unique<std::byte[]>(size), size});
      } else if (blocks_[next].size < bytes) {
        blocks_[next] = Block{std::make_unique<std::byte[]>(size), size};
      }
      block_ = next;
      start = 0;
    }
    used_ = start + bytes;
    T* out = reinterpret_cast<T*>(blocks_[block_].data.get() + start);
    for (size_t i = 0; i < count; ++i)
      new (out + i) T{};
    return out;
  }

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  struct Block {
    std::unique_ptr<std::byte[]> data;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t block_ = 0;
  size_t used_ = 0;
};

using Opt = std::optional<float>;

enum class Mode : uint8_t { Size, Layout };

struct Query {
  Opt known_width, known_height;   // border-box size the caller already fixed
  Opt parent_width, parent_height; // the parent's content box, for percentages
  AvailableSpace avail_width = AvailableSpace::max_content();
  AvailableSpace avail_height = AvailableSpace::max_content();
  bool need_baseline = false;
  // Treat the node's own width or height as auto: asks for the size of its content.
  bool content_width = false, content_height = false;
  friend bool operator==(const Query&, const Query&) = default;
};

struct Measured {
  float width = 0, height = 0;
  float baseline = 0; // from the border-box top
};

// A query packed for the cache: 28 bytes, compared as plain words.
struct CacheKey {
  uint32_t known_width, known_height, parent_width, parent_height;
  uint32_t avail_width, avail_height;
  uint8_t avail_kinds;
  uint8_t flags; // bit 0: content width, bit 1: content height
  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

uint32_t key_bits(Opt v) {
  return v ? std::bit_cast<uint32_t>(*v) : 0x7fc00001u;
}

CacheKey cache_key(const Query& q) {
  return {key_bits(q.known_width),
          key_bits(q.known_height),
          key_bits(q.parent_width),
          key_bits(q.parent_height),
          std::bit_cast<uint32_t>(q.avail_width.value),
          std::bit_cast<uint32_t>(q.avail_height.value),
          static_cast<uint8_t>(static_cast<uint8_t>(q.avail_width.kind) |
                               (static_cast<uint8_t>(q.avail_height.kind) << 4)),
          static_cast<uint8_t>((q.content_width ? 1 : 0) | (q.content_height ? 2 : 0))};
}

struct CacheEntry {
  CacheKey key;
  bool has_baseline;
  Measured result;
};

constexpr size_t kCacheSlots = 4;

// Sizing results of one compute_layout call, kept apart from the nodes so that walking
// the tree touches less memory.
struct NodeCache {
  std::array<CacheEntry, kCacheSlots> entries;
  uint8_t used = 0;
  uint8_t next = 0;
};

struct Node {
  LayoutStyle style;
  uint32_t first_child = 0;
  uint32_t child_count = 0;
  uint32_t parent = kNoParent;
  MeasureFn measure;
  Opt text_baseline;
  // Results of the last placing run; x and y are relative to the parent's border box.
  float x = 0, y = 0, width = 0, height = 0;
  float content_width = 0, content_height = 0;
  float baseline = 0;
};

// ---------------------------------------------------------------------------------
// 2. Length resolution and clamping
// ---------------------------------------------------------------------------------

Opt resolve(Length length, Opt basis, float rem) {
  switch (length.kind) {
  case Length::Kind::Auto:
    return std::nullopt;
  case Length::Kind::Px:
    return length.value;
  case Length::Kind::Rems:
    return length.value * rem;
  case Length::Kind::Fraction:
    if (!basis) return std::nullopt;
    return *basis * length.value;
  }
  return std::nullopt;
}

float resolve_or_zero(Length length, Opt basis, float rem) {
  return resolve(length, basis, rem).value_or(0.0f);
}

// CSS order: max first, then min, so a min larger than the max wins; a border box is
// never smaller than its padding and border.
float clamp_size(float value, float min, float max, float floor) {
  return std::max(std::max(std::min(value, max), min), floor);
}

struct Sides {
  float top = 0, right = 0, bottom = 0, left = 0;
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
};

// Percentages of padding and margins refer to the width of the containing block, on
// all four sides, as in CSS.
Sides resolve_sides(const Edges<Length>& edges, Opt basis_width, float rem) {
  return {resolve_or_zero(edges.top, basis_width, rem),
          resolve_or_zero(edges.right, basis_width, rem),
          resolve_or_zero(edges.bottom, basis_width, rem),
          resolve_or_zero(edges.left, basis_width, rem)};
}

Sides padding_border(const LayoutStyle& style, Opt basis_width, float rem) {
  Sides p = resolve_sides(style.padding, basis_width, rem);
  return {p.top + style.border.top, p.right + style.border.right, p.bottom + style.border.bottom,
          p.left + style.border.left};
}

AvailableSpace shrink_space(AvailableSpace space, float by) {
  if (!space.is_definite()) return space;
  return AvailableSpace::definite(std::max(0.0f, space.value - by));
}

bool is_auto(Length l) {
  return l.kind == Length::Kind::Auto;
}

// ---------------------------------------------------------------------------------
// 3. Sizing one node
// ---------------------------------------------------------------------------------

struct FlexItem;
struct FlexLine;
struct FlexRun;

class Pass {
 public:
  Pass(std::vector<Node>& nodes, std::vector<NodeCache>& caches, std::vector<uint32_t>& children,
       ScratchArena& arena, float rem)
      : nodes_(nodes), caches_(caches), children_(children), arena_(arena), rem_(rem) {}

  Measured compute(uint32_t index, Query query, Mode mode);

 private:
  struct Resolved {
    Opt width, height;
    float min_width, max_width, min_height, max_height;
    Sides pb;
  };

  Measured compute_uncached(uint32_t index, const Query& query, const Resolved& r, Mode mode);
  Measured measure_leaf(const Node& node, const Query& query, const Resolved& r);
  Measured flex(uint32_t index, const Query& query, const Resolved& r, Mode mode);
  void place_absolute(uint32_t index, float width, float height, const Sides& pb);
  void hide_subtree(uint32_t index);

  // Per-item helpers of the flex algorithm.
  float auto_min_main(FlexItem& item, bool row);
  float min_main(FlexItem& item, bool row);
  float contribution(FlexItem& item, bool row, AvailableSpace kind);
  void resolve_flexible_lengths(FlexItem* items, size_t count, float inner_main, float main_gap,
                                bool row);

  // The phases of one container's flex run, in the order flex() runs them.
  FlexRun start_run(uint32_t index, const Query& query, const Resolved& r);
  void collect_items(FlexRun& run, Mode mode);
  void break_lines(FlexRun& run);
  void size_container_main(FlexRun& run);
  void size_items_cross(FlexRun& run);
  float item_baseline(const FlexRun& run, FlexItem& it);
  void size_lines_cross(FlexRun& run);
  void align_content(FlexRun& run);
  void stretch_items(FlexRun& run);
  void justify_lines(FlexRun& run);
  void align_items_cross(FlexRun& run);
  void place_children(FlexRun& run, const Measured& result);

  std::vector<Node>& nodes_;
  std::vector<NodeCache>& caches_;
  std::vector<uint32_t>& children_;
  ScratchArena& arena_;
  float rem_;
};

Measured Pass::compute(uint32_t index, Query query, Mode mode) {
  Node& node = nodes_[index];
  const LayoutStyle& s = node.style;
  if (s.display == BoxDisplay::None) {
    if (mode == Mode::Layout) hide_subtree(index);
    return {};
  }

  // A box's min-content height is its max-content height: heights follow from widths.
  // Folding the two makes the sizing runs of column items share cache entries.
  if (query.avail_height.kind == AvailableSpace::Kind::MinContent)
    query.avail_height = AvailableSpace::max_content();
  if (query.content_width && is_auto(s.width)) query.content_width = false;
  if (query.content_height && is_auto(s.height)) query.content_height = false;

  Resolved r;
  r.pb = padding_border(s, query.parent_width, rem_);
  r.min_width = resolve(s.min_width, query.parent_width, rem_).value_or(0.0f);
  r.max_width = resolve(s.max_width, query.parent_width, rem_).value_or(kInfinity);
  r.min_height = resolve(s.min_height, query.parent_height, rem_).value_or(0.0f);
  r.max_height = resolve(s.max_height, query.parent_height, rem_).value_or(kInfinity);
  float floor_w = r.pb.horizontal(), floor_h = r.pb.vertical();

  r.width = query.known_width;
  r.height = query.known_height;
  if (!r.width && !query.content_width) {
    if (Opt w = resolve(s.width, query.parent_width, rem_))
      r.width = clamp_size(*w, r.min_width, r.max_width, floor_w);
  }
  if (!r.height && !query.content_height) {
    if (Opt h = resolve(s.height, query.parent_height, rem_))
      r.height = clamp_size(*h, r.min_height, r.max_height, floor_h);
  }
  if (s.aspect_ratio && *s.aspect_ratio > 0) {
    if (r.width && !r.height)
      r.height = clamp_size(*r.width / *s.aspect_ratio, r.min_height, r.max_height, floor_h);
    else if (r.height && !r.width)
      r.width = clamp_size(*r.height * *s.aspect_ratio, r.min_width, r.max_width, floor_w);
  }

  if (mode == Mode::Size && r.width && r.height && !query.need_baseline)
    return {*r.width, *r.height, *r.height};

  // A fixed axis offers exactly its size: one cache entry serves every caller.
  query.known_width = r.width;
  query.known_height = r.height;
  if (r.width) query.avail_width = AvailableSpace::definite(*r.width);
  if (r.height) query.avail_height = AvailableSpace::definite(*r.height);

  const CacheKey key = cache_key(query);
  if (mode == Mode::Size) {
    const NodeCache& cache = caches_[index];
    for (size_t i = 0; i < cache.used; ++i) {
      const CacheEntry& e = cache.entries[i];
      if (e.key == key && (e.has_baseline || !query.need_baseline)) return e.result;
    }
  }

  Measured result = compute_uncached(index, query, r, mode);

  Node& stored = nodes_[index];
  NodeCache& cache = caches_[index];
  CacheEntry& slot = cache.entries[cache.next];
  slot.key = key;
  // Leaves and placing runs always know their baseline; then the entry serves queries
  // that need it too.
  slot.has_baseline = query.need_baseline || mode == Mode::Layout || stored.child_count == 0;
  slot.result = result;
  cache.next = static_cast<uint8_t>((cache.next + 1) % kCacheSlots);
  if (cache.used < kCacheSlots) ++cache.used;
  if (mode == Mode::Layout) {
    stored.width = result.width;
    stored.height = result.height;
    stored.baseline = result.baseline;
  }
  return result;
}

Measured Pass::compute_uncached(uint32_t index, const Query& query, const Resolved& r, Mode mode) {
  Node& node = nodes_[index];
  if (node.measure) {
    Measured m = measure_leaf(node, query, r);
    if (mode == Mode::Layout) {
      node.content_width = m.width;
      node.content_height = m.height;
    }
    return m;
  }
  if (node.child_count == 0) {
    float w = r.width.value_or(
        clamp_size(r.pb.horizontal(), r.min_width, r.max_width, r.pb.horizontal()));
    float h =
        r.height.value_or(clamp_size(r.pb.vertical(), r.min_height, r.max_height, r.pb.vertical()));
    if (mode == Mode::Layout) {
      node.content_width = w;
      node.content_height = h;
    }
    return {w, h, h};
  }
  return flex(index, query, r, mode);
}

Measured Pass::measure_leaf(const Node& node, const Query& query, const Resolved& r) {
  const LayoutStyle& s = node.style;
  float pb_w = r.pb.horizontal(), pb_h = r.pb.vertical();
  AvailableSize inner{r.width ? AvailableSpace::definite(std::max(0.0f, *r.width - pb_w))
                              : shrink_space(query.avail_width, pb_w),
                      r.height ? AvailableSpace::definite(std::max(0.0f, *r.height - pb_h))
                               : shrink_space(query.avail_height, pb_h)};
  float w, h;
  if (r.width && r.height) {
    w = *r.width;
    h = *r.height;
  } else {
    Size content = node.measure(inner);
    w = r.width.value_or(clamp_size(content.width + pb_w, r.min_width, r.max_width, pb_w));
    if (!r.width && !r.height && w != content.width + pb_w) {
      // Min or max width moved the box: its content (wrapped text) is as high as it is
      // at the width the box got, not at the width it asked for.
      content.height =
          node.measure({AvailableSpace::definite(std::max(0.0f, w - pb_w)), inner.height}).height;
    }
    if (r.height) {
      h = *r.height;
    } else if (!r.width && s.aspect_ratio && *s.aspect_ratio > 0) {
      h = clamp_size(w / *s.aspect_ratio, r.min_height, r.max_height, pb_h);
    } else {
      h = clamp_size(content.height + pb_h, r.min_height, r.max_height, pb_h);
    }
  }
  float baseline = node.text_baseline ? r.pb.top + *node.text_baseline : h;
  return {w, h, baseline};
}

void Pass::hide_subtree(uint32_t index) {
  Node& node = nodes_[index];
  node.x = node.y = node.width = node.height = 0;
  node.content_width = node.content_height = node.baseline = 0;
  for (uint32_t i = 0; i < node.child_count; ++i)
    hide_subtree(children_[node.first_child + i]);
}

// ---------------------------------------------------------------------------------
// 4. The flex algorithm
// ---------------------------------------------------------------------------------

struct FlexItem {
  uint32_t node;
  // Margins along the main and cross axes; auto margins resolve to 0 here and take
  // free space during alignment.
  float margin_main_start, margin_main_end, margin_cross_start, margin_cross_end;
  bool auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;
  AlignItems align;
  bool stretchable; // aligned stretch, cross size auto, no auto cross margin
  float grow, shrink;
  Opt size_main, size_cross; // preferred sizes, resolved
  Opt stretched_cross;       // definite cross size from stretching a single line
  Opt definite_cross;        // size_cross, or else stretched_cross
  bool min_main_is_auto;
  bool min_main_known;
  float min_main_value;
  float max_main, min_cross, max_cross;
  float pb_main, pb_cross;
  Opt aspect_ratio; // main / cross
  bool overflow_visible_main;
  // Sizing results.
  float base;
  bool base_from_content;
  float content_cross;
  float content_baseline;
  float hypothetical_main;
  float target_main;
  bool frozen;
  float violation;
  bool basis_explicit;
  float cross;
  bool baseline_known;
  float baseline;
  float offset_main, offset_cross;
  float margin_main_start_used, margin_main_end_used;
  // The container's content box and available space, for sizing the item.
  Opt container_width, container_height;
  AvailableSpace avail_cross;

  float outer_margins_main() const { return margin_main_start + margin_main_end; }
  float outer_margins_cross() const { return margin_cross_start + margin_cross_end; }
};

struct FlexLine {
  uint32_t begin, end;
  float cross;
  float offset;
  float max_ascent;
};

// Builds the query that sizes an item along the main axis, with its cross size fixed
// when it is definite.
Query item_query(const FlexItem& item, bool row, AvailableSpace main_space, Opt known_main) {
  Query q;
  q.need_baseline = item.align == AlignItems::Baseline;
  q.parent_width = item.container_width;
  q.parent_height = item.container_height;
  Opt cross = item.definite_cross;
  AvailableSpace cross_space = cross ? AvailableSpace::definite(*cross)
                                     : shrink_space(item.avail_cross, item.outer_margins_cross());
  if (row) {
    q.known_width = known_main;
    q.known_height = cross;
    q.avail_width = main_space;
    q.avail_height = cross_space;
  } else {
    q.known_height = known_main;
    q.known_width = cross;
    q.avail_height = main_space;
    q.avail_width = cross_space;
  }
  return q;
}

float main_of(const Measured& m, bool row) {
  return row ? m.width : m.height;
}
float cross_of(const Measured& m, bool row) {
  return row ? m.height : m.width;
}

// The automatic minimum size of a flex item in the main axis: its min-content size,
// no larger than its preferred or maximum size; 0 when its content may be clipped.
float Pass::auto_min_main(FlexItem& item, bool row) {
  if (!item.overflow_visible_main) return item.pb_main;
  Query q = item_query(item, row, AvailableSpace::min_content(), std::nullopt);
  (row ? q.content_width : q.content_height) = true;
  q.need_baseline = false;
  Measured m = compute(item.node, q, Mode::Size);
  float content = main_of(m, row);
  if (item.size_main) content = std::min(content, *item.size_main);
  content = std::min(content, item.max_main);
  return std::max(content, item.pb_main);
}

float Pass::min_main(FlexItem& item, bool row) {
  if (!item.min_main_known) {
    item.min_main_value = auto_min_main(item, row);
    item.min_main_known = true;
  }
  return item.min_main_value;
}

// The item's outer min-content or max-content contribution to its container's main size.
float Pass::contribution(FlexItem& item, bool row, AvailableSpace kind) {
  float v;
  if (item.size_main) {
    v = *item.size_main;
  } else {
    Measured m = compute(item.node, item_query(item, row, kind, std::nullopt), Mode::Size);
    v = main_of(m, row);
  }
  v = std::min(v, item.max_main);
  if (!item.min_main_is_auto) v = std::max(v, item.min_main_value);
  v = std::max(v, item.pb_main);
  return v + item.outer_margins_main();
}

// Resolves the flexible lengths of one line: grow or shrink the items from their base
// sizes toward the line's main size, freezing those that hit their min or max and
// distributing again until every item is frozen.
void Pass::resolve_flexible_lengths(FlexItem* items, size_t count, float inner_main, float main_gap,
                                    bool row) {
  float gaps = count > 1 ? main_gap * static_cast<float>(count - 1) : 0.0f;
  float hypothetical_sum = gaps;
  for (size_t i = 0; i < count; ++i)
    hypothetical_sum += items[i].hypothetical_main + items[i].outer_margins_main();
  bool growing = hypothetical_sum < inner_main;

  for (size_t i = 0; i < count; ++i) {
    FlexItem& it = items[i];
    it.target_main = it.hypothetical_main;
    float factor = growing ? it.grow : it.shrink;
    it.frozen = factor == 0 || (growing && it.base > it.hypothetical_main) ||
                (!growing && it.base < it.hypothetical_main);
    if (hypothetical_sum == inner_main) it.frozen = true;
  }

  auto free_space = [&] {
    float used = gaps;
    for (size_t i = 0; i < count; ++i) {
      const FlexItem& it = items[i];
      used += (it.frozen ? it.target_main : it.base) + it.outer_margins_main();
    }
    return inner_main - used;
  };
  float initial_free = free_space();

  for (size_t round = 0; round <= count; ++round) {
    bool any_unfrozen = false;
    float factor_sum = 0, scaled_sum = 0;
    for (size_t i = 0; i < count; ++i) {
      const FlexItem& it = items[i];
      if (it.frozen) continue;
      any_unfrozen = true;
      factor_sum += growing ? it.grow : it.shrink;
      scaled_sum += it.shrink * std::max(0.0f, it.base - it.pb_main);
    }
    if (!any_unfrozen) break;

    float remaining = free_space();
    if (factor_sum < 1) {
      float scaled_initial = initial_free * factor_sum;
      if (std::abs(scaled_initial) < std::abs(remaining)) remaining = scaled_initial;
    }

    for (size_t i = 0; i < count; ++i) {
      FlexItem& it = items[i];
      if (it.frozen) continue;
      if (growing) {
        it.target_main = factor_sum > 0 ? it.base + remaining * (it.grow / factor_sum) : it.base;
      } else {
        float scaled = it.shrink * std::max(0.0f, it.base - it.pb_main);
        it.target_main = scaled_sum > 0 ? it.base + remaining * (scaled / scaled_sum) : it.base;
      }
    }

    // Clamp, then freeze whichever side was violated in total.
    float total_violation = 0;
    for (size_t i = 0; i < count; ++i) {
      FlexItem& it = items[i];
      if (it.frozen) continue;
      float clamped = std::min(it.target_main, it.max_main);
      if (it.min_main_is_auto) {
        // Unless the base came from an explicit basis, it is no smaller than the
        // automatic minimum, so a size at or above the base needs no check.
        if (it.basis_explicit || clamped < it.base) clamped = std::max(clamped, min_main(it, row));
      } else {
        clamped = std::max(clamped, it.min_main_value);
      }
      clamped = std::max(clamped, it.pb_main);
      float violation = clamped - it.target_main;
      it.violation = violation;
      total_violation += violation;
      it.target_main = clamped;
    }
    for (size_t i = 0; i < count; ++i) {
      FlexItem& it = items[i];
      if (it.frozen) continue;
      float v = it.violation;
      if (total_violation == 0 || (total_violation > 0 && v > 0) || (total_violation < 0 && v < 0))
        it.frozen = true;
    }
  }
}

// The state one container's flex run shares between its phases. Main and cross follow
// the container's direction; "inner" sizes are the content box, unset until known.
struct FlexRun {
  uint32_t index;
  const LayoutStyle& style;
  bool row, single_line;
  Sides pb;
  float pb_main, pb_cross;
  float min_main_c, max_main_c, min_cross_c, max_cross_c;
  Opt inner_width, inner_height;
  Opt inner_main, inner_cross;
  AvailableSpace avail_main, avail_cross;
  float main_gap, cross_gap;
  FlexItem* items = nullptr;
  size_t count = 0;
  FlexLine* lines = nullptr;
  size_t line_count = 0;
};

FlexRun Pass::start_run(uint32_t index, const Query& query, const Resolved& r) {
  const LayoutStyle& s = nodes_[index].style;
  FlexRun run{index, s};
  run.row = s.flex_direction == FlexDirection::Row;
  run.single_line = s.flex_wrap == FlexWrap::NoWrap;
  const bool row = run.row;
  const Sides pb = run.pb = r.pb;
  run.pb_main = row ? pb.horizontal() : pb.vertical();
  run.pb_cross = row ? pb.vertical() : pb.horizontal();
  run.min_main_c = row ? r.min_width : r.min_height;
  run.max_main_c = row ? r.max_width : r.max_height;
  run.min_cross_c = row ? r.min_height : r.min_width;
  run.max_cross_c = row ? r.max_height : r.max_width;

  if (r.width) run.inner_width = std::max(0.0f, *r.width - pb.horizontal());
  if (r.height) run.inner_height = std::max(0.0f, *r.height - pb.vertical());
  run.inner_main = row ? run.inner_width : run.inner_height;
  run.inner_cross = row ? run.inner_height : run.inner_width;

  // Room for the items when the container's own size is not fixed: the offered space
  // less padding and border, no more than the container's maximum.
  auto inner_space = [&](AvailableSpace outer, float pad, float max) {
    if (!outer.is_definite()) return outer;
    float v = std::max(0.0f, outer.value - pad);
    if (max < kInfinity) v = std::min(v, std::max(0.0f, max - pad));
    return AvailableSpace::definite(v);
  };
  run.avail_main = run.inner_main ? AvailableSpace::definite(*run.inner_main)
                                  : inner_space(row ? query.avail_width : query.avail_height,
                                                run.pb_main, run.max_main_c);
  run.avail_cross = run.inner_cross ? AvailableSpace::definite(*run.inner_cross)
                                    : inner_space(row ? query.avail_height : query.avail_width,
                                                  run.pb_cross, run.max_cross_c);

  run.main_gap = resolve_or_zero(row ? s.column_gap : s.row_gap, run.inner_main, rem_);
  run.cross_gap = resolve_or_zero(row ? s.row_gap : s.column_gap, run.inner_cross, rem_);
  return run;
}

// Makes an item for each in-flow child, with its margins, limits and flex base size.
void Pass::collect_items(FlexRun& run, Mode mode) {
  const Node& container = nodes_[run.index];
  run.count = 0;
  for (uint32_t c = 0; c < container.child_count; ++c) {
    const LayoutStyle& cs = nodes_[children_[container.first_child + c]].style;
    if (cs.display != BoxDisplay::None && cs.position != Position::Absolute) ++run.count;
  }
  run.items = arena_.alloc<FlexItem>(run.count);
  size_t n = 0;
  for (uint32_t c = 0; c < container.child_count; ++c) {
    uint32_t child = children_[container.first_child + c];
    const LayoutStyle& cs = nodes_[child].style;
    if (cs.display == BoxDisplay::None) {
      if (mode == Mode::Layout) hide_subtree(child);
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    FlexItem& it = run.items[n++];
    it.node = child;
    it.container_width = run.inner_width;
    it.container_height = run.inner_height;
    it.avail_cross = run.avail_cross;

    const Edges<Length>& m = cs.margin;
    Length ms = run.row ? m.left : m.top, me = run.row ? m.right : m.bottom;
    Length mcs = run.row ? m.top : m.left, mce = run.row ? m.bottom : m.right;
    it.auto_main_start = is_auto(ms);
    it.auto_main_end = is_auto(me);
    it.auto_cross_start = is_auto(mcs);
    it.auto_cross_end = is_auto(mce);
    it.margin_main_start = resolve_or_zero(ms, run.inner_width, rem_);
    it.margin_main_end = resolve_or_zero(me, run.inner_width, rem_);
    it.margin_cross_start = resolve_or_zero(mcs, run.inner_width, rem_);
    it.margin_cross_end = resolve_or_zero(mce, run.inner_width, rem_);

    it.align = cs.align_self.value_or(run.style.align_items);
    // Baselines run along rows; in a column the items align to the start.
    if (!run.row && it.align == AlignItems::Baseline) it.align = AlignItems::Start;
    it.grow = std::max(0.0f, cs.flex_grow);
    it.shrink = std::max(0.0f, cs.flex_shrink);

    Sides ipb = padding_border(cs, run.inner_width, rem_);
    it.pb_main = run.row ? ipb.horizontal() : ipb.vertical();
    it.pb_cross = run.row ? ipb.vertical() : ipb.horizontal();

    Opt width = resolve(cs.width, run.inner_width, rem_);
    Opt height = resolve(cs.height, run.inner_height, rem_);
    Opt min_w = resolve(cs.min_width, run.inner_width, rem_);
    Opt min_h = resolve(cs.min_height, run.inner_height, rem_);
    float max_w = resolve(cs.max_width, run.inner_width, rem_).value_or(kInfinity);
    float max_h = resolve(cs.max_height, run.inner_height, rem_).value_or(kInfinity);
    Opt min_main_style = run.row ? min_w : min_h;
    it.min_main_is_auto = !min_main_style && is_auto(run.row ? cs.min_width : cs.min_height);
    it.min_main_known = !it.min_main_is_auto;
    it.min_main_value = std::max(min_main_style.value_or(0.0f), it.pb_main);
    it.max_main = run.row ? max_w : max_h;
    it.min_cross = std::max((run.row ? min_h : min_w).value_or(0.0f), it.pb_cross);
    it.max_cross = run.row ? max_h : max_w;
    it.overflow_visible_main = (run.row ? cs.overflow_x : cs.overflow_y) == Overflow::Visible;

    it.size_main = run.row ? width : height;
    it.size_cross = run.row ? height : width;
    if (it.size_cross)
      it.size_cross = clamp_size(*it.size_cross, it.min_cross, it.max_cross, it.pb_cross);
    if (cs.aspect_ratio && *cs.aspect_ratio > 0)
      it.aspect_ratio = run.row ? *cs.aspect_ratio : 1.0f / *cs.aspect_ratio;
    if (it.aspect_ratio) {
      if (it.size_main && !it.size_cross)
        it.size_cross =
            clamp_size(*it.size_main / *it.aspect_ratio, it.min_cross, it.max_cross, it.pb_cross);
      else if (it.size_cross && !it.size_main)
        it.size_main = *it.size_cross * *it.aspect_ratio;
    }

    // A percentage that cannot resolve acts as auto for sizing, but is no auto size to
    // stretch.
    it.stretchable = it.align == AlignItems::Stretch && !it.size_cross &&
                     is_auto(run.row ? cs.height : cs.width) && !it.auto_cross_start &&
                     !it.auto_cross_end;
    if (it.stretchable && run.single_line && run.inner_cross) {
      it.stretched_cross = clamp_size(*run.inner_cross - it.outer_margins_cross(), it.min_cross,
                                      it.max_cross, it.pb_cross);
    }
    it.definite_cross = it.size_cross ? it.size_cross : it.stretched_cross;

    // Flex base size.
    Opt basis = resolve(cs.flex_basis, run.inner_main, rem_);
    if (basis) {
      it.base = std::max(*basis, it.pb_main);
      it.basis_explicit = true;
    } else if (it.size_main) {
      it.base = *it.size_main;
    } else if (it.aspect_ratio && it.definite_cross) {
      it.base = *it.definite_cross * *it.aspect_ratio;
    } else {
      Measured mm = compute(
          child, item_query(it, run.row, AvailableSpace::max_content(), std::nullopt), Mode::Size);
      it.base = main_of(mm, run.row);
      it.base_from_content = true;
      it.content_cross = cross_of(mm, run.row);
      it.content_baseline = mm.baseline;
    }

    // Hypothetical main size: the base within min and max. A content-sized base is at
    // least the min-content size, so the automatic minimum cannot raise it.
    float hyp = std::min(it.base, it.max_main);
    if (!it.min_main_is_auto) {
      hyp = std::max(hyp, it.min_main_value);
    } else if (basis) {
      hyp = std::max(hyp, min_main(it, run.row));
    }
    it.hypothetical_main = std::max(hyp, it.pb_main);
  }
}

// Breaks the items into lines: one line unless the container wraps and has a definite
// main size to wrap at.
void Pass::break_lines(FlexRun& run) {
  run.lines = arena_.alloc<FlexLine>(std::max<size_t>(run.count, 1));
  run.line_count = 0;
  if (run.count == 0) {
    run.lines[run.line_count++] = FlexLine{0, 0, 0, 0, 0};
  } else if (run.single_line || run.avail_main.kind == AvailableSpace::Kind::MaxContent) {
    run.lines[run.line_count++] = FlexLine{0, static_cast<uint32_t>(run.count), 0, 0, 0};
  } else {
    float limit = run.avail_main.is_definite() ? run.avail_main.value : 0.0f;
    uint32_t begin = 0;
    float used = 0;
    for (uint32_t i = 0; i < run.count; ++i) {
      float outer = run.items[i].hypothetical_main + run.items[i].outer_margins_main();
      if (i > begin && used + run.main_gap + outer > limit + 1e-3f) {
        run.lines[run.line_count++] = FlexLine{begin, i, 0, 0, 0};
        begin = i;
        used = outer;
      } else {
        used += (i > begin ? run.main_gap : 0.0f) + outer;
      }
    }
    run.lines[run.line_count++] = FlexLine{begin, static_cast<uint32_t>(run.count), 0, 0, 0};
  }
}

// The container's main size when its style does not fix it: what its lines need.
void Pass::size_container_main(FlexRun& run) {
  if (!run.inner_main) {
    auto line_sum = [&](AvailableSpace kind) {
      float widest = 0;
      for (size_t l = 0; l < run.line_count; ++l) {
        float sum = 0;
        for (uint32_t i = run.lines[l].begin; i < run.lines[l].end; ++i)
          sum += (i > run.lines[l].begin ? run.main_gap : 0.0f) +
                 contribution(run.items[i], run.row, kind);
        widest = std::max(widest, sum);
      }
      return widest;
    };
    auto min_content_sum = [&] {
      if (!run.single_line) {
        float widest = 0;
        for (size_t i = 0; i < run.count; ++i)
          widest =
              std::max(widest, contribution(run.items[i], run.row, AvailableSpace::min_content()));
        return widest;
      }
      return line_sum(AvailableSpace::min_content());
    };
    float size;
    if (run.avail_main.kind == AvailableSpace::Kind::MinContent) {
      size = min_content_sum();
    } else {
      size = line_sum(AvailableSpace::max_content());
      // Shrink to fit: no wider than the room offered, no narrower than the content's
      // min-content size.
      if (run.avail_main.is_definite() && size > run.avail_main.value)
        size = std::max(min_content_sum(), run.avail_main.value);
    }
    float outer = clamp_size(size + run.pb_main, run.min_main_c, run.max_main_c, run.pb_main);
    run.inner_main = outer - run.pb_main;
  }
}

// Each item's cross size at its resolved main size, before stretching.
void Pass::size_items_cross(FlexRun& run) {
  for (size_t i = 0; i < run.count; ++i) {
    FlexItem& it = run.items[i];
    if (it.definite_cross) {
      it.cross = *it.definite_cross;
    } else if (it.aspect_ratio) {
      it.cross =
          clamp_size(it.target_main / *it.aspect_ratio, it.min_cross, it.max_cross, it.pb_cross);
    } else if (it.base_from_content && it.target_main == it.base) {
      // Laid out at its own max-content size already: nothing changes at that size.
      it.cross = clamp_size(it.content_cross, it.min_cross, it.max_cross, it.pb_cross);
      it.baseline = it.content_baseline;
      it.baseline_known = it.align == AlignItems::Baseline;
    } else {
      Measured mm =
          compute(it.node,
                  item_query(it, run.row, AvailableSpace::definite(it.target_main), it.target_main),
                  Mode::Size);
      it.cross = clamp_size(cross_of(mm, run.row), it.min_cross, it.max_cross, it.pb_cross);
      it.baseline = mm.baseline;
      it.baseline_known = it.align == AlignItems::Baseline;
    }
  }
}

// An item's baseline at its current size, measured only when alignment needs it.
float Pass::item_baseline(const FlexRun& run, FlexItem& it) {
  if (!it.baseline_known) {
    Query q;
    q.parent_width = run.inner_width;
    q.parent_height = run.inner_height;
    q.known_width = run.row ? it.target_main : it.cross;
    q.known_height = run.row ? it.cross : it.target_main;
    q.need_baseline = true;
    it.baseline = compute(it.node, q, Mode::Size).baseline;
    it.baseline_known = true;
  }
  return it.baseline;
}

// Each line's cross size, then the container's cross size when it is not fixed.
void Pass::size_lines_cross(FlexRun& run) {
  // -- Line cross sizes --------------------------------------------------------------
  for (size_t l = 0; l < run.line_count; ++l) {
    FlexLine& line = run.lines[l];
    if (run.single_line && run.inner_cross) {
      line.cross = *run.inner_cross;
    } else {
      float widest = 0, ascent = 0, descent = 0;
      for (uint32_t i = line.begin; i < line.end; ++i) {
        FlexItem& it = run.items[i];
        float outer = it.cross + it.outer_margins_cross();
        if (it.align == AlignItems::Baseline && !it.auto_cross_start && !it.auto_cross_end) {
          float a = it.margin_cross_start + item_baseline(run, it);
          ascent = std::max(ascent, a);
          descent = std::max(descent, outer - a);
        } else {
          widest = std::max(widest, outer);
        }
      }
      line.cross = std::max(widest, ascent + descent);
      if (run.single_line)
        line.cross = clamp_size(line.cross, run.min_cross_c - run.pb_cross,
                                run.max_cross_c - run.pb_cross, 0);
    }
  }
  if (!run.inner_cross) {
    float total = 0;
    for (size_t l = 0; l < run.line_count; ++l)
      total += run.lines[l].cross + (l > 0 ? run.cross_gap : 0.0f);
    run.inner_cross =
        clamp_size(total + run.pb_cross, run.min_cross_c, run.max_cross_c, run.pb_cross) -
        run.pb_cross;
  }
  if (run.single_line) run.lines[0].cross = *run.inner_cross;
}

// Distributes the container's free cross space between its lines.
void Pass::align_content(FlexRun& run) {
  {
    float total = 0;
    for (size_t l = 0; l < run.line_count; ++l)
      total += run.lines[l].cross + (l > 0 ? run.cross_gap : 0.0f);
    float free = *run.inner_cross - total;
    float start = 0, between = 0;
    if (!run.single_line) {
      switch (run.style.align_content) {
      case AlignContent::Start:
        break;
      case AlignContent::Center:
        start = free / 2;
        break;
      case AlignContent::End:
        start = free;
        break;
      case AlignContent::Stretch:
        if (free > 0)
          for (size_t l = 0; l < run.line_count; ++l)
            run.lines[l].cross += free / static_cast<float>(run.line_count);
        break;
      case AlignContent::SpaceBetween:
        if (free > 0 && run.line_count > 1) between = free / static_cast<float>(run.line_count - 1);
        break;
      }
    }
    float offset = (run.row ? run.pb.top : run.pb.left) + start;
    for (size_t l = 0; l < run.line_count; ++l) {
      run.lines[l].offset = offset;
      offset += run.lines[l].cross + run.cross_gap + between;
    }
  }
}

// Stretches auto-sized items to their line's cross size.
void Pass::stretch_items(FlexRun& run) {
  for (size_t l = 0; l < run.line_count; ++l) {
    for (uint32_t i = run.lines[l].begin; i < run.lines[l].end; ++i) {
      FlexItem& it = run.items[i];
      if (!it.stretchable || it.aspect_ratio) continue;
      float stretched = clamp_size(run.lines[l].cross - it.outer_margins_cross(), it.min_cross,
                                   it.max_cross, it.pb_cross);
      if (stretched != it.cross) {
        it.cross = stretched;
        it.baseline_known = false;
      }
    }
  }
}

// Places the items of each line along the main axis: auto margins first, then the
// container's justify-content.
void Pass::justify_lines(FlexRun& run) {
  const float main_start = run.row ? run.pb.left : run.pb.top;
  for (size_t l = 0; l < run.line_count; ++l) {
    const FlexLine& line = run.lines[l];
    size_t in_line = line.end - line.begin;
    float used = in_line > 1 ? run.main_gap * static_cast<float>(in_line - 1) : 0.0f;
    int auto_margins = 0;
    for (uint32_t i = line.begin; i < line.end; ++i) {
      used += run.items[i].target_main + run.items[i].outer_margins_main();
      auto_margins += run.items[i].auto_main_start + run.items[i].auto_main_end;
    }
    float free = *run.inner_main - used;
    float start = 0, between = 0, per_auto = 0;
    if (auto_margins > 0 && free > 0) {
      per_auto = free / static_cast<float>(auto_margins);
    } else {
      switch (run.style.justify_content) {
      case JustifyContent::Start:
        break;
      case JustifyContent::Center:
        start = free / 2;
        break;
      case JustifyContent::End:
        start = free;
        break;
      case JustifyContent::SpaceBetween:
        if (free > 0 && in_line > 1) between = free / static_cast<float>(in_line - 1);
        break;
      }
    }
    float pos = main_start + start;
    for (uint32_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = run.items[i];
      it.margin_main_start_used = it.margin_main_start + (it.auto_main_start ? per_auto : 0.0f);
      it.margin_main_end_used = it.margin_main_end + (it.auto_main_end ? per_auto : 0.0f);
      pos += it.margin_main_start_used;
      it.offset_main = pos;
      pos += it.target_main + it.margin_main_end_used + run.main_gap + between;
    }
  }
}

// Places each item across its line: auto margins, then its own alignment.
void Pass::align_items_cross(FlexRun& run) {
  for (size_t l = 0; l < run.line_count; ++l) {
    FlexLine& line = run.lines[l];
    line.max_ascent = 0;
    for (uint32_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = run.items[i];
      if (it.align == AlignItems::Baseline && !it.auto_cross_start && !it.auto_cross_end)
        line.max_ascent = std::max(line.max_ascent, it.margin_cross_start + item_baseline(run, it));
    }
    for (uint32_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = run.items[i];
      float free = line.cross - it.cross - it.outer_margins_cross();
      float start = 0;
      if (it.auto_cross_start || it.auto_cross_end) {
        if (free > 0) {
          if (it.auto_cross_start && it.auto_cross_end)
            start = free / 2;
          else if (it.auto_cross_start)
            start = free;
        }
      } else {
        switch (it.align) {
        case AlignItems::Start:
        case AlignItems::Stretch:
          break;
        case AlignItems::Center:
          start = free / 2;
          break;
        case AlignItems::End:
          start = free;
          break;
        case AlignItems::Baseline:
          start = line.max_ascent - it.margin_cross_start - item_baseline(run, it);
          break;
        }
      }
      it.offset_cross = line.offset + start + it.margin_cross_start;
    }
  }

  const float outer_main = *run.inner_main + run.pb_main;
  const float outer_cross = *run.inner_cross + run.pb_cross;
  Measured result;
  result.width = run.row ? outer_main : outer_cross;
  result.height = run.row ? outer_cross : outer_main;
}

// Lays the in-flow children out at their final sizes and positions, places the absolute
// ones, and records how far the content reaches for scrolling.
void Pass::place_children(FlexRun& run, const Measured& result) {
  Opt final_inner_w = std::max(0.0f, result.width - run.pb.horizontal());
  Opt final_inner_h = std::max(0.0f, result.height - run.pb.vertical());
  float reach_w = 0, reach_h = 0;
  for (size_t i = 0; i < run.count; ++i) {
    FlexItem& it = run.items[i];
    float w = run.row ? it.target_main : it.cross;
    float h = run.row ? it.cross : it.target_main;
    Query q;
    q.known_width = w;
    q.known_height = h;
    q.parent_width = final_inner_w;
    q.parent_height = final_inner_h;
    Measured laid = compute(it.node, q, Mode::Layout);
    it.baseline = laid.baseline;
    it.baseline_known = true;
    Node& child = nodes_[it.node];
    float x = run.row ? it.offset_main : it.offset_cross;
    float y = run.row ? it.offset_cross : it.offset_main;
    const LayoutStyle& cs = child.style;
    // Relative offsets move the box after layout and leave the flow alone.
    if (Opt left = resolve(cs.inset.left, final_inner_w, rem_))
      x += *left;
    else if (Opt right = resolve(cs.inset.right, final_inner_w, rem_))
      x -= *right;
    if (Opt top = resolve(cs.inset.top, final_inner_h, rem_))
      y += *top;
    else if (Opt bottom = resolve(cs.inset.bottom, final_inner_h, rem_))
      y -= *bottom;
    child.x = x;
    child.y = y;
    float margin_end_x = run.row ? it.margin_main_end_used : it.margin_cross_end;
    float margin_end_y = run.row ? it.margin_cross_end : it.margin_main_end_used;
    reach_w = std::max(reach_w, x + w + margin_end_x);
    reach_h = std::max(reach_h, y + h + margin_end_y);
  }
  place_absolute(run.index, result.width, result.height, run.pb);
  Node& self = nodes_[run.index];
  for (uint32_t c = 0; c < self.child_count; ++c) {
    const Node& child = nodes_[children_[self.first_child + c]];
    if (child.style.position != Position::Absolute || child.style.display == BoxDisplay::None)
      continue;
    reach_w = std::max(reach_w, child.x + child.width);
    reach_h = std::max(reach_h, child.y + child.height);
  }
  self.content_width = std::max(result.width, reach_w + run.pb.right);
  self.content_height = std::max(result.height, reach_h + run.pb.bottom);
}

Measured Pass::flex(uint32_t index, const Query& query, const Resolved& r, Mode mode) {
  FlexRun run = start_run(index, query, r);

  ScratchArena::Mark mark = arena_.mark();
  struct ArenaRelease {
    ScratchArena& arena;
    ScratchArena::Mark mark;
    ~ArenaRelease() { arena.release(mark); }
  } release{arena_, mark};

  collect_items(run, mode);
  break_lines(run);
  size_container_main(run);
  for (size_t l = 0; l < run.line_count; ++l) {
    FlexLine& line = run.lines[l];
    resolve_flexible_lengths(run.items + line.begin, line.end - line.begin, *run.inner_main,
                             run.main_gap, run.row);
  }
  size_items_cross(run);
  size_lines_cross(run);
  align_content(run);
  stretch_items(run);
  justify_lines(run);
  align_items_cross(run);

  Measured result;
  const float outer_main = *run.inner_main + run.pb_main;
  const float outer_cross = *run.inner_cross + run.pb_cross;
  result.width = run.row ? outer_main : outer_cross;
  result.height = run.row ? outer_cross : outer_main;
  if (mode == Mode::Layout) place_children(run, result);

  // The first item's baseline, or the bottom edge without items.
  if (run.count == 0) {
    result.baseline = result.height;
  } else if (mode == Mode::Layout || query.need_baseline) {
    FlexItem& first = run.items[0];
    float b = item_baseline(run, first);
    result.baseline = (run.row ? first.offset_cross : first.offset_main) + b;
  } else {
    result.baseline = result.height;
  }
  return result;
}

// ---------------------------------------------------------------------------------
// 5. Absolutely positioned children
// ---------------------------------------------------------------------------------

// Places the absolute children of a laid-out node against its padding box. Insets fix
// an edge; with both insets of an axis and no size the box spans between them; with
// none it sits at the content origin.
void Pass::place_absolute(uint32_t index, float width, float height, const Sides& pb) {
  const Node& node = nodes_[index];
  const LayoutStyle& s = node.style;
  const float cb_w = std::max(0.0f, width - s.border.left - s.border.right);
  const float cb_h = std::max(0.0f, height - s.border.top - s.border.bottom);
  const uint32_t first = node.first_child, child_count = node.child_count;
  for (uint32_t c = 0; c < child_count; ++c) {
    uint32_t child = children_[first + c];
    const LayoutStyle& cs = nodes_[child].style;
    if (cs.position != Position::Absolute || cs.display == BoxDisplay::None) continue;

    Opt cbw = cb_w, cbh = cb_h;
    Opt left = resolve(cs.inset.left, cbw, rem_), right = resolve(cs.inset.right, cbw, rem_);
    Opt top = resolve(cs.inset.top, cbh, rem_), bottom = resolve(cs.inset.bottom, cbh, rem_);
    Sides margin = resolve_sides(cs.margin, cbw, rem_);
    Sides cpb = padding_border(cs, cbw, rem_);
    float min_w = resolve(cs.min_width, cbw, rem_).value_or(0.0f);
    float max_w = resolve(cs.max_width, cbw, rem_).value_or(kInfinity);
    float min_h = resolve(cs.min_height, cbh, rem_).value_or(0.0f);
    float max_h = resolve(cs.max_height, cbh, rem_).value_or(kInfinity);

    Opt w = resolve(cs.width, cbw, rem_), h = resolve(cs.height, cbh, rem_);
    if (!w && left && right) w = cb_w - *left - *right - margin.horizontal();
    if (!h && top && bottom) h = cb_h - *top - *bottom - margin.vertical();
    if (w) w = clamp_size(*w, min_w, max_w, cpb.horizontal());
    if (h) h = clamp_size(*h, min_h, max_h, cpb.vertical());
    if (cs.aspect_ratio && *cs.aspect_ratio > 0) {
      if (w && !h)
        h = clamp_size(*w / *cs.aspect_ratio, min_h, max_h, cpb.vertical());
      else if (h && !w)
        w = clamp_size(*h * *cs.aspect_ratio, min_w, max_w, cpb.horizontal());
    }

    Query q;
    q.parent_width = cbw;
    q.parent_height = cbh;
    q.known_width = w;
    q.known_height = h;
    if (!w || !h) {
      // Shrink to fit the room the insets leave.
      q.avail_width = AvailableSpace::definite(
          std::max(0.0f, cb_w - left.value_or(0.0f) - right.value_or(0.0f) - margin.horizontal()));
      q.avail_height = AvailableSpace::definite(
          std::max(0.0f, cb_h - top.value_or(0.0f) - bottom.value_or(0.0f) - margin.vertical()));
      Measured m = compute(child, q, Mode::Size);
      q.known_width = m.width;
      q.known_height = m.height;
    }
    Measured laid = compute(child, q, Mode::Layout);

    float x, y;
    if (left)
      x = s.border.left + *left + margin.left;
    else if (right)
      x = width - s.border.right - *right - margin.right - laid.width;
    else
      x = pb.left + margin.left;
    if (top)
      y = s.border.top + *top + margin.top;
    else if (bottom)
      y = height - s.border.bottom - *bottom - margin.bottom - laid.height;
    else
      y = pb.top + margin.top;
    Node& placed = nodes_[child];
    placed.x = x;
    placed.y = y;
  }
}

} // namespace

// ---------------------------------------------------------------------------------
// 6. The public engine
// ---------------------------------------------------------------------------------

struct LayoutEngine::Impl {
  std::vector<Node> nodes;
  std::vector<NodeCache> caches;
  std::vector<uint32_t> children;
  std::vector<Point> absolute; // border-box origins relative to their root
  std::vector<uint32_t> stack;
  ScratchArena arena;
};

LayoutEngine::LayoutEngine() : impl_(std::make_unique<Impl>()) {}
LayoutEngine::~LayoutEngine() = default;

void LayoutEngine::clear() {
  impl_->nodes.clear();
  impl_->children.clear();
  impl_->absolute.clear();
}

LayoutId LayoutEngine::request_layout(const LayoutStyle& style,
                                      std::span<const LayoutId> children) {
  Impl& m = *impl_;
  uint32_t id = static_cast<uint32_t>(m.nodes.size());
  Node& node = m.nodes.emplace_back();
  node.style = style;
  node.first_child = static_cast<uint32_t>(m.children.size());
  node.child_count = static_cast<uint32_t>(children.size());
  for (LayoutId child : children) {
    m.children.push_back(child.value);
    m.nodes[child.value].parent = id;
  }
  return LayoutId{id};
}

LayoutId LayoutEngine::request_measured_layout(const LayoutStyle& style, MeasureFn measure,
                                               std::optional<float> baseline) {
  Impl& m = *impl_;
  uint32_t id = static_cast<uint32_t>(m.nodes.size());
  Node& node = m.nodes.emplace_back();
  node.style = style;
  node.first_child = static_cast<uint32_t>(m.children.size());
  node.measure = measure;
  node.text_baseline = baseline;
  return LayoutId{id};
}

void LayoutEngine::compute_layout(LayoutId root, AvailableSize space, float rem_size) {
  Impl& m = *impl_;
  m.caches.resize(m.nodes.size());
  for (NodeCache& cache : m.caches)
    cache.used = cache.next = 0;
  Node& node = m.nodes[root.value];
  const LayoutStyle& s = node.style;
  Opt parent_w, parent_h;
  if (space.width.is_definite()) parent_w = space.width.value;
  if (space.height.is_definite()) parent_h = space.height.value;
  Sides margin = resolve_sides(s.margin, parent_w, rem_size);

  Query q;
  q.parent_width = parent_w;
  q.parent_height = parent_h;
  q.avail_width = shrink_space(space.width, margin.horizontal());
  q.avail_height = shrink_space(space.height, margin.vertical());
  // A block fills the width of its viewport.
  if (is_auto(s.width) && s.display != BoxDisplay::None && q.avail_width.is_definite() &&
      !(s.aspect_ratio && !is_auto(s.height))) {
    float min_w = resolve(s.min_width, parent_w, rem_size).value_or(0.0f);
    float max_w = resolve(s.max_width, parent_w, rem_size).value_or(kInfinity);
    q.known_width = clamp_size(q.avail_width.value, min_w, max_w,
                               padding_border(s, parent_w, rem_size).horizontal());
  }
  Pass pass(m.nodes, m.caches, m.children, m.arena, rem_size);
  pass.compute(root.value, q, Mode::Layout);
  Node& laid = m.nodes[root.value];
  laid.x = margin.left;
  laid.y = margin.top;

  // Absolute origins, walking down from the root.
  m.absolute.resize(m.nodes.size());
  m.absolute[root.value] = Point{laid.x, laid.y};
  m.stack.clear();
  m.stack.push_back(root.value);
  while (!m.stack.empty()) {
    uint32_t i = m.stack.back();
    m.stack.pop_back();
    const Node& parent = m.nodes[i];
    Point origin = m.absolute[i];
    for (uint32_t c = 0; c < parent.child_count; ++c) {
      uint32_t child = m.children[parent.first_child + c];
      m.absolute[child] = Point{origin.x + m.nodes[child].x, origin.y + m.nodes[child].y};
      m.stack.push_back(child);
    }
  }
}

Bounds LayoutEngine::bounds(LayoutId id) const {
  const Node& node = impl_->nodes[id.value];
  Point origin = id.value < impl_->absolute.size() ? impl_->absolute[id.value] : Point{};
  return Bounds{origin, Size{node.width, node.height}};
}

Bounds LayoutEngine::local_bounds(LayoutId id) const {
  const Node& node = impl_->nodes[id.value];
  return Bounds{Point{node.x, node.y}, Size{node.width, node.height}};
}

Size LayoutEngine::content_size(LayoutId id) const {
  const Node& node = impl_->nodes[id.value];
  return Size{node.content_width, node.content_height};
}

float LayoutEngine::baseline(LayoutId id) const {
  return impl_->nodes[id.value].baseline;
}

} // namespace ui
