/*
 * Builds the element tree of a menu: a scrolling column of separators, labels and item rows,
 * inside a surface that holds the focus and the key actions. A row with a submenu becomes the
 * trigger of a popover whose content calls the same render function again, so nested menus are
 * nested calls. Pointer and key handlers share one PanelContext and change the MenuState through
 * it; the next render reads the highlighted and open indices back from that state. A focus request
 * also waits in the state until a render takes it and carries it out after the update.
 */
#include <kelvane/menu/panel.hpp>

#include <kelvane/actions.hpp>
#include <kelvane/color.hpp>
#include <kelvane/font.hpp>
#include <kelvane/kbd/kbd.hpp>
#include <kelvane/kbd/shortcut.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/menu/menu_state.hpp>
#include <kelvane/overlay/panel_surface.hpp>
#include <kelvane/theme/control_colors.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/elements/div.hpp>
#include <ui/widgets/scrollbar.hpp>
#include <ui/window.hpp>

namespace kelvane::menu {
namespace {

namespace a = actions::kelvane_menu;

constexpr float kRowGap = 10;
constexpr float kIconBox = 20;
constexpr float kIconSize = 16;

// The hints of a row: its own text, else the binding of its action where the keys go
// while the panel has the focus, else none. The window's own lookup reads the focus path
// of the last frame, whose elements are gone while this frame lays out, so the panel's
// key contexts are named here.
std::vector<std::string> hints_of(const Item& item, ui::App& app) {
  // An item's own shortcut comes back as one string and so gets a single key cap, while a
  // binding's keystroke labels get a cap each.
  if (item.shortcut) return {item.shortcut->str()};
  if (!item.action) return {};
  // Built on the first call and reused for later rows and renders.
  static const std::vector<ui::KeyContext> panel_contexts{ui::KeyContext("KelvanePopoverContent"),
                                                          ui::KeyContext("KelvaneMenu")};
  const std::optional<ui::KeyBinding> binding = app.keymap().highest_for(*item.action, panel_contexts);
  if (!binding) return {};
  return keystroke_labels({binding->keystroke()});
}

// flex_none keeps the line at 1 px when the column is taller than its limit. With the margins of 4
// px above and below, a separator takes 9 px.
ui::AnyElement separator(const PanelColors& c) {
  return ui::into_any_element(ui::div()
                                  .flex_none()
                                  .h(ui::px(1))
                                  .m_y(ui::px(4))
                                  .m_x(ui::px(6))
                                  .bg(c.rule));
}

ui::AnyElement section_label(const Label& label, const PanelColors& c, const theme::Theme& theme) {
  return ui::into_any_element(ui::div()
                                  .p_t(ui::px(6))
                                  .p_r(ui::px(10))
                                  .p_b(ui::px(2))
                                  .p_l(ui::px(10))
                                  .text_size(ui::px(11))
                                  .font_weight(ui::FontWeight{theme.config.strong_weight})
                                  .text_color(c.secondary)
                                  .child(label.text));
}

} // namespace

// The colours are worked out anew from the global theme on each call, so a changed theme shows at
// the next render. In a dark theme the danger colour is the error colour blended with the text
// colour; otherwise it is the error colour itself.
PanelColors panel_colors(bool translucent, ui::App& app) {
  const theme::Theme& theme = theme::Theme::global(app);
  const theme::ThemeColors& t = theme.colors;
  PanelColors c;
  c.text = t.on_surface;
  c.secondary = t.on_surface_variant;
  c.danger = theme.is_dark() ? color::mix_oklab(t.error, t.on_surface, 0.7f) : t.error;
  c.highlight = theme::at_alpha(t.on_surface, 0.07f);
  c.rule = t.surface_variant;
  c.background = translucent ? theme::at_alpha(t.surface, 0.85f) : t.surface;
  return c;
}

ui::AnyElement render_menu_panel(std::shared_ptr<Menu> menu, ui::Entity<MenuState> state,
                                 PanelProps props, ui::Window& window, ui::App& app) {
  init(app);
  // 1. Focus asked for by an opening is given once, after this update.
  const bool take_focus = state.update(app, [](MenuState& s, ui::Context<MenuState>&) {
    // Reading and clearing the flag are one step, so a later render does not pull the focus back
    // to the menu.
    return std::exchange(s.focus_requested, false);
  });
  const ui::FocusHandle focus = state.read(app).focus;
  const ui::ScrollHandle scroll = state.read(app).scroll_handle;
  if (take_focus) {
    // The window is captured by id, not by reference, because it may have closed by the time the
    // deferred call runs; the lookup then gives null and nothing is focused.
    app.defer([focus, window_id = window.id()](ui::App& cx) {
      if (ui::Window* w = ui::detail::live_window(cx, window_id)) w->focus(focus);
    });
  }

  // 2. The submenus' states live as long as this panel renders.
  auto subs = std::make_shared<std::vector<std::optional<ui::Entity<MenuState>>>>();
  // subs runs parallel to menu->items, with an empty slot for whatever has no submenu. Item,
  // separator, item with submenu gives {none, none, state}, so the row loop can use the same index
  // for both lists.
  subs->reserve(menu->items.size());
  for (const MenuItem& entry : menu->items) {
    const Item* item = entry.as_item();
    if (item != nullptr && item->submenu) {
      // The key comes from the submenu's id and not from its index, so inserting a row above does
      // not hand the state to another submenu.
      subs->push_back(use_menu_state(child_id(item->submenu->id, "menu"), window, app));
    } else {
      subs->push_back(std::nullopt);
    }
  }
  // The row and key handlers below copy this context, since the locals of this call are gone when
  // an event arrives.
  const PanelContext context{menu, state, subs, props.own_popover, props.root_popover, props.is_submenu};

  // 3.
  const std::optional<std::size_t> highlighted = state.read(app).highlighted;
  const std::optional<std::size_t> open_submenu = state.read(app).open_submenu;
  const theme::Theme& theme = theme::Theme::global(app);
  const PanelColors c = panel_colors(props.translucent, app);
  const float text_size = theme.config.text_size;
  // Applied below as a negative top offset on the label, so a positive value moves the text up
  // without changing the height of the row.
  const float lift = font::cap_center_offset(window, text_size);

  // 4. One element per entry, so row n is child n of the scrolling container.
  ui::Div rows = ui::div();
  // In a window 800 px high the rows start to scroll beyond 774 px. The panel's own vertical
  // padding of 4 px on each side comes on top of that.
  rows.id(child_id(menu->id, "rows"))
      .flex_col()
      .max_h(ui::px(window.viewport_size().height - 26))
      .p_x(ui::px(9))
      .overflow_y_scroll()
      .track_scroll(scroll);
  // Each pass has to add exactly one child, whichever branch it takes. Adding none or two would
  // shift all later children against their item index.
  for (std::size_t index = 0; index < menu->items.size(); ++index) {
    const MenuItem& entry = menu->items[index];
    if (std::holds_alternative<Separator>(entry.value)) {
      rows.child(separator(c));
      continue;
    }
    if (const Label* label = std::get_if<Label>(&entry.value)) {
      rows.child(section_label(*label, c, theme));
      continue;
    }
    // Separators and labels have left through the branches above, so the pointer is used without a
    // check. A new kind of entry needs its own branch before this line.
    const Item& item = *entry.as_item();
    const ui::Hsla ink = item.danger ? c.danger : c.text;
    ui::Div row = ui::div();
    row.id(item.id)
        .w_full()
        .min_h(ui::px(36))
        .p_y(ui::px(6))
        .p_x(ui::px(10))
        .flex_row()
        .items_center()
        .gap(ui::px(kRowGap))
        .rounded(ui::px(8))
        .text_color(ink)
        .text_size(ui::px(text_size))
        .line_height_mul(1.3f);
    // An empty optional equals no index, so without a highlight or an open submenu no row is lit.
    // The row of an open submenu stays lit while the highlight is elsewhere in this panel.
    if (!item.disabled && (highlighted == index || open_submenu == index)) row.bg(c.highlight);
    if (item.disabled) row.opacity(0.45f);
    if (props.interactive && !item.disabled) {
      row.cursor_pointer().on_mouse_move(
          [context, index](const ui::MouseMoveEvent&, ui::Window& w, ui::App& cx) {
            on_row_hover(context, index, w, cx);
          });
      // A submenu row gets no click handler of its own: it becomes a popover trigger below, and
      // opening or closing is reported through on_open_change.
      if (!item.submenu) {
        row.on_click([context, index](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
          on_row_click(context, index, w, cx);
        });
      }
    }
    // The 16 px icon sits in a 20 px box that does not shrink beside a long label. An item without
    // an icon gets no box, so its label starts right at the row's padding.
    if (item.icon) {
      row.child(ui::div()
                    .flex_none()
                    .size(ui::px(kIconBox))
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .child(icon::icon(*item.icon, ui::px(kIconSize), item.danger ? c.danger : c.secondary)));
    }
    // Without the minimum width of 0 a flex child would not shrink below its text, and a long
    // label would push the hints out instead of ending in an ellipsis.
    row.child(ui::div()
                  .flex_1()
                  .min_w(ui::px(0))
                  .whitespace_nowrap()
                  .overflow_hidden()
                  .text_ellipsis()
                  .relative()
                  .top(ui::px(-lift))
                  .child(item.label));
    const std::vector<std::string> hints = hints_of(item, app);
    if (!hints.empty()) {
      ui::Div caps = ui::div();
      caps.flex_none().m_l(ui::px(12)).flex_row().gap(ui::px(8));
      for (const std::string& hint : hints) caps.child(kbd::Kbd(hint));
      row.child(std::move(caps));
    }
    if (item.submenu) {
      // The negative margin moves the chevron 4 px into the row's 10 px padding, leaving 6 px to
      // the edge.
      row.child(ui::div().flex_none().m_r(ui::px(-4)).child(
          icon::icon(icon::IconName::ChevronRight, ui::px(kIconSize), c.secondary)));
      const ui::ElementId popover_id = child_id(item.id, "submenu");
      overlay::PlacementOptions placement;
      // The submenu prefers the right side, with its start edge aligned to the row. Left and then
      // bottom are given as alternatives.
      placement.side = overlay::Side::Right;
      placement.align = overlay::Align::Start;
      placement.gap = 0;
      placement.margin = 8;
      placement.fallbacks =
          std::vector<overlay::Candidate>{{overlay::Align::Start, overlay::Side::Left},
                                          {overlay::Align::Start, overlay::Side::Bottom}};
      // The popover does not decide this itself: it follows the one index in the state, so at most
      // one submenu per panel is open.
      const bool open = open_submenu == index;
      rows.child(
          overlay::popover::Popover(popover_id,
                                    std::move(ui::div().id(child_id(popover_id, "trigger")).w_full().child(std::move(row))))
              .placement(std::move(placement))
              .bare()
              .open(open)
              .on_open_change([context, index](bool now_open, ui::Window& w, ui::App& cx) {
                on_submenu_open_change(context, index, now_open, w, cx);
              })
              .on_placed([placed = item.submenu->on_placed](const ui::Bounds& b, overlay::Align align,
                                                            overlay::Side side, ui::Window& w, ui::App& cx) {
                // Either the pointer or the function it points to may be empty, so both are
                // checked before the call.
                if (placed && *placed) (*placed)(b, align, side, w, cx);
              })
              .content([sub_menu = item.submenu, sub_state = *(*subs)[index], root = props.root_popover,
                        translucent = props.translucent,
                        open](overlay::popover::PopoverHandle own, ui::Window& w, ui::App& cx) {
                // While it fades out the submenu takes no pointer.
                const PanelProps sub_props{own, root, true, translucent, open};
                // The submenu's own popover goes in as own_popover, which CloseSubmenu closes,
                // while root stays the same at every depth, so CloseAll in a third-level menu
                // still closes the outermost popover.
                return render_menu_panel(sub_menu, sub_state, sub_props, w, cx);
              }));
      // The row has been moved into the trigger. Falling through would add the emptied element as
      // a second child and break the match between index and child.
      continue;
    }
    rows.child(std::move(row));
  }

  // 5.
  ui::widgets::ScrollbarStyle bar;
  // The bar uses the scroll handle that the rows track, but is added beside them, so it does not
  // scroll away with them.
  bar.thumb = theme::at_alpha(c.secondary, 0.45f);
  bar.thumb_hover = theme::at_alpha(c.secondary, 0.6075f);
  bar.thumb_dragging = bar.thumb_hover;
  bar.hover_width = 9;
  bar.width = 6;
  bar.inset = 3;
  bar.min_thumb_length = 60;
  ui::Div panel = overlay::panel_surface(window, app);
  // The focus handle, the key context and the action handlers sit on one element, so keys pressed
  // in the focused menu arrive here. hints_of looks bindings up under the same context name;
  // renaming it here alone would make the hints disagree with the keys.
  panel.bg(c.background)
      .id(child_id(menu->id, "panel"))
      .track_focus(focus)
      .key_context("KelvaneMenu")
      .rounded(ui::px(12))
      .p_y(ui::px(4))
      .min_w(ui::px(180))
      .flex_col()
      .on_action<a::SelectPrev>([context](const a::SelectPrev&, ui::Window& w, ui::App& cx) {
        MenuState::move_highlight(context, HighlightMove::prev(), w, cx);
      })
      .on_action<a::SelectNext>([context](const a::SelectNext&, ui::Window& w, ui::App& cx) {
        MenuState::move_highlight(context, HighlightMove::next(), w, cx);
      })
      .on_action<a::SelectFirst>([context](const a::SelectFirst&, ui::Window& w, ui::App& cx) {
        MenuState::move_highlight(context, HighlightMove::first(), w, cx);
      })
      .on_action<a::SelectLast>([context](const a::SelectLast&, ui::Window& w, ui::App& cx) {
        MenuState::move_highlight(context, HighlightMove::last(), w, cx);
      })
      .on_action<a::Confirm>([context](const a::Confirm&, ui::Window& w, ui::App& cx) {
        // The highlight is read when the key arrives, not from the snapshot taken while rendering,
        // which may be out of date. Without a highlight nothing happens.
        if (std::optional<std::size_t> at = context.state.read(cx).highlighted)
          MenuState::activate_item(context, *at, true, w, cx);
      })
      .on_action<a::OpenSubmenu>([context](const a::OpenSubmenu&, ui::Window& w, ui::App& cx) {
        const std::optional<std::size_t> at = context.state.read(cx).highlighted;
        if (!at) return;
        const Item* item = context.item_at(*at);
        // Separators, labels, disabled items and items without a submenu ignore the key.
        if (item == nullptr || item->disabled || !item->submenu) return;
        MenuState::open_submenu_at(context, *at, true, w, cx);
      })
      .on_action<a::CloseSubmenu>([context](const a::CloseSubmenu&, ui::Window& w, ui::App& cx) {
        // In the top-level menu this does nothing, so the key cannot close the whole menu.
        if (context.is_submenu) close_popover(context.own_popover, w, cx);
      })
      .on_action<a::CloseAll>([context](const a::CloseAll&, ui::Window& w, ui::App& cx) {
        close_popover(context.root_popover, w, cx);
      })
      .on_key_down([context](const ui::KeyDownEvent& e, ui::Window& w, ui::App& cx) {
        on_type_ahead_key(context, e, w, cx);
      })
      .child(ui::div()
                 .relative()
                 .flex_col()
                 .child(std::move(rows))
                 .child(ui::widgets::scrollbar(scroll, ui::widgets::Axis::Vertical)
                            .id(child_id(menu->id, "scrollbar"))
                            .style(bar)));
  return ui::into_any_element(std::move(panel));
}

} // namespace kelvane::menu
