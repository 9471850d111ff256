// ui/accessibility.hpp: the accessibility nodes a frame describes.
//
// Elements that carry a role (div().role(Role::Button).a11y_label("Play")) become nodes
// of the window's AccessibilityTree when they are painted; a node's parent is the
// nearest painted ancestor with a role. The tree is rebuilt every frame and read by
// tests; no assistive technology is told about it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <ui/element_id.hpp>
#include <ui/geometry.hpp>
#include <ui/shared_string.hpp>

namespace ui {

enum class Role : std::uint8_t {
  Button,
  Checkbox,
  Radio,
  RadioGroup,
  Tab,
  Slider,
  TextInput,
  NumberInput,
  ColorWell,
  List,
  ListItem,
  Dialog,
  Menu,
  MenuItem,
};

enum class Toggle : std::uint8_t { Off, On, Mixed };

struct AccessibleValue {
  double value = 0, min = 0, max = 0;
  friend bool operator==(const AccessibleValue&, const AccessibleValue&) = default;
};

struct PositionInSet {
  std::size_t index = 0; // from 1, as assistive technology counts
  std::size_t count = 0;
  friend bool operator==(const PositionInSet&, const PositionInSet&) = default;
};

// What an element says about itself.
struct AccessibilityProperties {
  std::optional<Role> role;
  SharedString label;
  bool selected = false;
  bool disabled = false;
  std::optional<Toggle> toggled;
  std::optional<PositionInSet> position_in_set;
  std::optional<AccessibleValue> value;
};

struct AccessibilityNode {
  Role role = Role::Button;
  SharedString label;
  Bounds bounds;
  bool selected = false;
  bool disabled = false;
  std::optional<Toggle> toggled;
  std::optional<PositionInSet> position_in_set;
  std::optional<AccessibleValue> value;
  std::optional<std::size_t> parent; // index into the tree's nodes
  std::vector<std::size_t> children;
};

class AccessibilityTree {
 public:
  const std::vector<AccessibilityNode>& nodes() const { return nodes_; }
  // The nodes without a parent, in paint order.
  std::vector<std::size_t> roots() const;
  // The first node with this label, in paint order.
  const AccessibilityNode* find(std::string_view label) const;

  // Built by the window while it paints.
  void clear() { nodes_.clear(); }
  std::size_t add(AccessibilityNode node);

 private:
  std::vector<AccessibilityNode> nodes_;
};

} // namespace ui
