// kelvane/menu/menu.hpp: what a menu holds, and the pure rules of its highlight.
//
// A Menu is rebuilt by its owner every time it is shown and shared by reference count
// between the panel, its handlers and the popover that shows it. Entries are actionable
// items, section labels and separators; every entry takes an index, so indices count
// all of `items`. An entry is selectable when it is an item that is not disabled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <kelvane/icon.hpp>
#include <kelvane/overlay/placement.hpp>
#include <ui/action.hpp>
#include <ui/element_id.hpp>
#include <ui/fn.hpp>
#include <ui/geometry.hpp>
#include <ui/keystroke.hpp>
#include <ui/shared_string.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace kelvane::menu {

struct Menu;

using OpenChangeFn = std::shared_ptr<ui::Fn<void(bool, ui::Window&, ui::App&)>>;
// Tells `f`, when there is one, that the menu opened or closed.
inline void notify_open_change(const OpenChangeFn& f, bool open, ui::Window& window,
                               ui::App& app) {
  if (f && *f) (*f)(open, window, app);
}
using PlacedFn = std::shared_ptr<
    ui::Fn<void(const ui::Bounds&, overlay::Align, overlay::Side, ui::Window&, ui::App&)>>;
using ItemHandler = std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>>;

// An actionable row.
struct Item {
  std::optional<icon::IconSource> icon;
  ItemHandler handler;                // run when the entry is activated
  std::optional<ui::AnyAction> action; // dispatched on activation; its binding is the hint
  std::shared_ptr<Menu> submenu;      // opens beside the row instead of activating
  std::optional<ui::SharedString> shortcut; // explicit hint text, over the action's binding
  ui::SharedString label;
  ui::ElementId id{"item"};
  bool disabled = false;
  bool danger = false;
};
// A section header that takes no input.
struct Label {
  ui::SharedString text;
};
struct Separator {};

struct MenuItem {
  std::variant<Item, Label, Separator> value;

  static MenuItem item(ui::ElementId id, ui::SharedString label) {
    Item item;
    item.id = std::move(id);
    item.label = std::move(label);
    return MenuItem{std::move(item)};
  }
  static MenuItem label(ui::SharedString text) { return MenuItem{Label{std::move(text)}}; }
  static MenuItem separator() { return MenuItem{Separator{}}; }

  // The builder calls apply to items only.
  MenuItem&& icon(icon::IconSource source) && { return edit([&](Item& i) { i.icon = std::move(source); }); }
  MenuItem&& on_select(ui::Fn<void(ui::Window&, ui::App&)> f) && {
    return edit([&](Item& i) { i.handler = std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>(std::move(f)); });
  }
  MenuItem&& action(ui::AnyAction a) && { return edit([&](Item& i) { i.action = a; }); }
  MenuItem&& submenu(std::shared_ptr<Menu> menu) && { return edit([&](Item& i) { i.submenu = std::move(menu); }); }
  MenuItem&& shortcut(ui::SharedString text) && { return edit([&](Item& i) { i.shortcut = std::move(text); }); }
  MenuItem&& disabled(bool on = true) && { return edit([&](Item& i) { i.disabled = on; }); }
  MenuItem&& danger(bool on = true) && { return edit([&](Item& i) { i.danger = on; }); }

  const Item* as_item() const { return std::get_if<Item>(&value); }
  bool is_selectable() const {
    const Item* i = as_item();
    return i != nullptr && !i->disabled;
  }

 private:
  template <class F> MenuItem&& edit(F f) {
    if (Item* i = std::get_if<Item>(&value)) f(*i);
    return std::move(*this);
  }
};

struct Menu {
  std::vector<MenuItem> items;
  ui::ElementId id;             // base of every element id of the panel
  OpenChangeFn on_open_change;  // this menu, as a submenu or a context menu, opened or closed
  PlacedFn on_placed;           // after each placement of its panel
  bool translucent = false;     // background at 85 % of the surface alpha

  explicit Menu(ui::ElementId menu_id = ui::ElementId("menu")) : id(std::move(menu_id)) {}
  static std::shared_ptr<Menu> make(ui::ElementId id) { return std::make_shared<Menu>(std::move(id)); }
  Menu& add(MenuItem item) {
    items.push_back(std::move(item));
    return *this;
  }
  // Whether any entry is an item, disabled ones included.
  bool has_items() const;
};

struct HighlightMove {
  enum class Kind : std::uint8_t { Prev = 0, Next = 1, First = 2, Last = 3, TypeAhead = 4 };
  Kind kind = Kind::Next;
  std::string text; // for TypeAhead

  static HighlightMove prev() { return {Kind::Prev, {}}; }
  static HighlightMove next() { return {Kind::Next, {}}; }
  static HighlightMove first() { return {Kind::First, {}}; }
  static HighlightMove last() { return {Kind::Last, {}}; }
  static HighlightMove type_ahead(std::string text) { return {Kind::TypeAhead, std::move(text)}; }
};

// One per entry: its label text (empty for labels and separators) and whether it is
// selectable.
using Entries = std::vector<std::pair<std::string, bool>>;
Entries entries_of(const Menu& menu);

// The index the move lands on, or none when no entry is selectable.
std::optional<std::size_t> move_highlight(const Entries& entries, std::optional<std::size_t> current,
                                          const HighlightMove& move);
// The type-ahead match: the same letter typed again cycles from the entry after the
// current one; a longer query refines from the current entry itself.
std::optional<std::size_t> starts_with_ignore_case(const Entries& entries, std::string_view query,
                                                   std::optional<std::size_t> current);
// The first selectable entry, from `start` on and wrapping, whose trimmed label begins
// with the trimmed query, both lower-cased.
std::optional<std::size_t> find_prefix_match(const Entries& entries, std::string_view query,
                                             std::size_t start);

// "Ctrl+Shift+P": the held modifiers in the order Fn, Ctrl, Alt, Shift, Win, then the key.
std::string keystroke_label(const ui::Keystroke& keystroke);
std::vector<std::string> keystroke_labels(const std::vector<ui::Keystroke>& keystrokes);

} // namespace kelvane::menu
