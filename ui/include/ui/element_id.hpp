// ui/element_id.hpp: element ids and the global id paths they form.
//
// An element id names an element among its siblings: a name, an integer, a name with an
// integer, or a child id derived from a parent id and a name. Ids nest: while an element
// with an id is laid out, prepainted or painted, its id is pushed onto the window's id
// stack, and the ids on that stack form the element's global id. The same id under two
// different parents therefore names two different elements, and keyed state (see
// ui/window.hpp) stored under one never reaches the other.
//
// Views push a scope of their own (their entity id), so two instances of one view keep
// apart the state they key by the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ui/entity_id.hpp>
#include <ui/shared_string.hpp>

namespace ui {

class ElementId {
 public:
  enum class Kind : std::uint8_t { Name, Integer, NamedInteger, Child, View };

  ElementId(std::string_view name) : kind_(Kind::Name), name_(name) { hash_ = compute_hash(); }
  ElementId(const char* name) : ElementId(std::string_view(name)) {}
  ElementId(const std::string& name) : ElementId(std::string_view(name)) {}
  ElementId(SharedString name) : kind_(Kind::Name), name_(std::move(name)) {
    hash_ = compute_hash();
  }
  ElementId(std::int64_t number) : kind_(Kind::Integer), number_(number) {
    hash_ = compute_hash();
  }
  ElementId(int number) : ElementId(static_cast<std::int64_t>(number)) {}
  ElementId(std::size_t number) : ElementId(static_cast<std::int64_t>(number)) {}
  ElementId(std::string_view name, std::int64_t number)
      : kind_(Kind::NamedInteger), name_(name), number_(number) {
    hash_ = compute_hash();
  }

  // An id derived from another: the same name under two parents gives two ids.
  static ElementId child(const ElementId& parent, std::string_view name);
  // The scope a rendered view opens around its elements.
  static ElementId view(EntityId entity);

  Kind kind() const { return kind_; }
  std::string_view name() const { return name_.view(); }
  std::int64_t number() const { return number_; }

  // "name", "42", "name:42", "parent.name" or "#<entity id>".
  std::string to_string() const;

  friend bool operator==(const ElementId& a, const ElementId& b);
  // Computed once when the id is made: global ids of every element are hashed in
  // every frame.
  std::size_t hash() const { return hash_; }

 private:
  ElementId(Kind kind, SharedString name, std::int64_t number,
            std::shared_ptr<const ElementId> parent)
      : kind_(kind), name_(std::move(name)), number_(number), parent_(std::move(parent)) {
    hash_ = compute_hash();
  }
  std::size_t compute_hash() const;

  Kind kind_;
  SharedString name_;
  std::int64_t number_ = 0;
  std::shared_ptr<const ElementId> parent_; // Child only
  std::size_t hash_ = 0;
};

// The ids on the window's id stack from the root down to an element, the element's own
// id last.
struct GlobalElementId {
  std::vector<ElementId> path;

  const ElementId& last() const { return path.back(); }
  // The ids' texts joined by "/": "#3/row:3/title".
  std::string to_string() const;

  friend bool operator==(const GlobalElementId&, const GlobalElementId&) = default;
  std::size_t hash() const { return hash_of(path); }
  // The hash of a global id whose path these ids are.
  static std::size_t hash_of(const std::vector<ElementId>& path);
};

} // namespace ui

template <> struct std::hash<ui::ElementId> {
  std::size_t operator()(const ui::ElementId& id) const noexcept { return id.hash(); }
};

template <> struct std::hash<ui::GlobalElementId> {
  std::size_t operator()(const ui::GlobalElementId& id) const noexcept { return id.hash(); }
};
