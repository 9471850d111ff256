/*
 * Opens a menu at the pointer or at an anchor point of its host, and draws it as a popover hung
 * from a zero-sized trigger. The menu description is not stored: the builder runs again on
 * opening, on drawing and on closing. Each render puts the state entity into the slot through
 * which open_menu finds it, so the menu can open only after its host has rendered. The state keeps
 * the anchor in window coordinates, and render turns it into an offset inside the host by means of
 * the host's recorded bounds.
 */
#include <kelvane/menu/context_menu.hpp>

#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/menu/menu_state.hpp>
#include <kelvane/overlay/popover.hpp>
#include <kelvane/menu/panel.hpp>
#include <kelvane/overlay/bounds_probe.hpp>
#include <ui/app.hpp>
#include <ui/window.hpp>

namespace kelvane::menu {
namespace {

// A missing builder yields a menu without items, which open_menu treats as nothing to show, so
// callers need no check of their own.
Menu build(const MenuBuilder& builder, ui::Window& window, ui::App& app) {
  Menu empty{ui::ElementId(kContextMenuId)};
  if (!builder || !*builder) return empty;
  return (*builder)(std::move(empty), window, app);
}

} // namespace

// The result is in the same coordinates as the bounds. For an origin of (10, 20) and a size of 100
// by 40, BottomCenter gives (60, 60) and RightCenter gives (110, 40).
ui::Point host_anchor_point(const ui::Bounds& b, HostAnchor anchor) {
  const float x = b.origin.x;
  const float y = b.origin.y;
  const float w = b.size.width;
  const float h = b.size.height;
  switch (anchor) {
  case HostAnchor::TopLeft:
    return {x, y};
  case HostAnchor::TopRight:
    return {x + w, y};
  case HostAnchor::BottomLeft:
    return {x, y + h};
  case HostAnchor::BottomRight:
    return {x + w, y + h};
  case HostAnchor::TopCenter:
    return {x + w / 2, y};
  case HostAnchor::BottomCenter:
    return {x + w / 2, y + h};
  case HostAnchor::LeftCenter:
    return {x, y + h / 2};
  case HostAnchor::RightCenter:
    return {x + w, y + h / 2};
  }
  return {x, y};
}

// The function sits behind a shared pointer, so the handlers that capture the builder share one
// copy of it.
MenuBuilder make_menu_builder(ui::Fn<Menu(Menu, ui::Window&, ui::App&)> fill) {
  return std::make_shared<ui::Fn<Menu(Menu, ui::Window&, ui::App&)>>(std::move(fill));
}

// The slot starts out empty and is filled by the host's render; until then open_menu returns
// without doing anything.
ContextState::Slot make_context_slot() {
  return std::make_shared<std::optional<ui::Entity<ContextState>>>();
}

void ContextState::open_menu(const Slot& slot, const MenuBuilder& builder,
                             const ContextMenuRequest& request, ui::Window& window, ui::App& app) {
  if (!slot || !slot->has_value()) return;
  const ui::Entity<ContextState> context = **slot;
  // Read before any update, so that only real transitions are reported. A second right press while
  // the menu is open moves it without another "opened" callback.
  const bool was_open = context.read(app).open;
  const Menu menu = build(builder, window, app);
  // A menu with no real items never opens. If one was already showing, it is closed and the change
  // reported, since its content has gone.
  if (!menu.has_items()) {
    if (!was_open) return;
    context.update(app, [](ContextState& s, ui::Context<ContextState>& cx) {
      s.open = false;
      cx.notify();
    });
    notify_open_change(menu.on_open_change, false, window, app);
    return;
  }
  // An anchor on the host stands for a keyboard request, which starts with the first selectable
  // entry highlighted. A pointer request starts with no highlight.
  const bool from_keyboard = std::holds_alternative<HostAnchor>(request.at);
  const std::optional<std::size_t> first =
      from_keyboard ? move_highlight(entries_of(menu), std::nullopt, HighlightMove::first()) : std::nullopt;
  const ui::Entity<MenuState> menu_state = context.read(app).menu;
  context.update(app, [&](ContextState& s, ui::Context<ContextState>& cx) {
    if (const ui::Point* point = std::get_if<ui::Point>(&request.at)) {
      s.anchor = *point;
    } else {
      s.anchor = host_anchor_point(*s.host_bounds, std::get<HostAnchor>(request.at));
    }
    s.open = true;
    cx.notify();
  });
  menu_state.update(app, [&](MenuState& s, ui::Context<MenuState>& cx) {
    // The reset must come first: it clears the highlight and the scroll offset that the next lines
    // set.
    MenuState::reset(s);
    s.highlighted = first;
    if (first) s.scroll_handle.scroll_to_item(*first);
    s.focus_requested = true;
    cx.notify();
  });
  if (!was_open) notify_open_change(menu.on_open_change, true, window, app);
  window.refresh();
}

ui::Div ContextMenuHost::render(ui::Window& window, ui::App& app) && {
  init(app);
  const ui::Entity<ContextState> context = use_context_state(window, app);
  if (slot_) *slot_ = context;
  const ContextState& s = context.read(app);
  const bool open = s.open;
  const overlay::AnchorCell host_bounds = s.host_bounds;
  // The trigger is positioned inside the host, so the host's origin is subtracted. An anchor at
  // (300, 200) in a host at (250, 180) gives (50, 20).
  const ui::Point offset{s.anchor.x - host_bounds->origin.x, s.anchor.y - host_bounds->origin.y};
  const ui::Entity<MenuState> menu_state = s.menu;
  // This frame's placement listener, set by the content when it builds the menu.
  auto placed = std::make_shared<PlacedFn>();

  const ui::ElementId popover_id("kelvane-context-menu-popover");
  overlay::PlacementOptions placement;
  placement.side = overlay::Side::Bottom;
  placement.align = overlay::Align::Start;
  placement.gap = 0;
  placement.margin = 8;
  // The alternatives to Bottom and Start: first the other alignment on the same side, then the two
  // placements above the anchor.
  placement.fallbacks = std::vector<overlay::Candidate>{{overlay::Align::End, overlay::Side::Bottom},
                                                        {overlay::Align::Start, overlay::Side::Top},
                                                        {overlay::Align::End, overlay::Side::Top}};
  ui::Div trigger = ui::div();
  trigger.id(child_id(popover_id, "trigger"))
      .absolute()
      .left(ui::px(offset.x))
      .top(ui::px(offset.y))
      .w(ui::px(0))
      .h(ui::px(0));
  overlay::popover::Popover popover =
      overlay::popover::Popover(popover_id, std::move(trigger))
          .placement(std::move(placement))
          .dismiss_on_escape(true)
          .dismiss_on_outside_press(true)
          .bare()
          .open(open)
          .on_open_change([context, builder = builder_](bool now_open, ui::Window& w, ui::App& cx) {
            if (now_open) return; // opening is open_menu's
            context.update(cx, [](ContextState& state, ui::Context<ContextState>& c) {
              state.open = false;
              c.notify();
            });
            // The state is already closed when the callback runs. The builder is called once more
            // to get the callback, as no menu description is kept between frames.
            notify_open_change(build(builder, w, cx).on_open_change, false, w, cx);
          })
          .on_placed([placed](const ui::Bounds& b, overlay::Align align, overlay::Side side, ui::Window& w,
                              ui::App& cx) {
            // Copies the shared pointer so the listener stays alive during its own call, even if
            // the cell is given another one meanwhile. The cell is empty until the content closure
            // has run.
            const PlacedFn listener = *placed;
            if (listener && *listener) (*listener)(b, align, side, w, cx);
          })
          .content([builder = builder_, placed, menu_state, open](overlay::popover::PopoverHandle own,
                                                                 ui::Window& w, ui::App& cx) {
            auto menu = std::make_shared<Menu>(build(builder, w, cx));
            *placed = menu->on_placed;
            const PanelProps props{own, own, false, menu->translucent, open};
            return render_menu_panel(menu, menu_state, props, w, cx);
          });

  ui::Div host = ui::div();
  // The host covers the whole of its parent, so a right press anywhere in that area can open the
  // menu.
  host.absolute()
      .top(ui::px(0))
      .left(ui::px(0))
      .w(ui::relative(1))
      .h(ui::relative(1))
      .on_mouse_down(ui::MouseButton::Right,
                     [slot = slot_, builder = builder_](const ui::MouseDownEvent& e, ui::Window& w,
                                                        ui::App& cx) {
                       ContextState::open_menu(slot, builder, ContextMenuRequest::at_point(e.position), w, cx);
                     })
      .child(overlay::bounds_probe(host_bounds))
      .child(std::move(popover));
  return host;
}

} // namespace kelvane::menu
