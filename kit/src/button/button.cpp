/*
 * Builds the text button and the icon button from one shared sequence. resolve settles colours,
 * focus handle and ripple trigger; root makes the styled element with its states and click
 * handling; the button adds its own size and children; finish applies the caller's style and puts
 * the ripple layer and focus ring on top. The order matters, because finish copies the corner
 * radii that the earlier steps and the caller's style leave behind. Focus and ripple state is
 * keyed by ids derived from the button's id, so it lasts from one frame to the next.
 */
#include <kelvane/button/button.hpp>

#include <chrono>
#include <cmath>

#include <kelvane/color.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/font.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/paint.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/animation.hpp>
#include <ui/app.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/svg.hpp>
#include <ui/elements/text.hpp>
#include <ui/scene.hpp>

namespace kelvane::button {

namespace {

using effect::ripple::RippleTrigger;

bool same(ui::Hsla a, ui::Hsla b) {
  return a.h == b.h && a.s == b.s && a.l == b.l && a.a == b.a;
}

// Rems scale with the window's rem size, px pass through; a missing length or one of another kind
// counts as 0.
float to_px(const std::optional<ui::Length>& length, float rem) {
  if (!length) return 0;
  if (length->kind == ui::Length::Kind::Rems) return length->value * rem;
  if (length->kind == ui::Length::Kind::Px) return length->value;
  return 0;
}

// What both buttons resolve before laying out their children.
struct Resolved {
  StateColors rest, hover, pressed;
  bool inert = false;
  bool icon_follows_hover = false;
  ui::FocusHandle focus;
  RippleTrigger trigger;
};

} // namespace

struct detail::ButtonRender {
// Colours are settled in layers, each overriding the one before: the variant's palettes, the
// selected look, the caller's label colours, and last the disabled look. Moving the disabled step
// up would let a custom label colour show on a disabled button.
template <class Self>
static Resolved resolve(const ButtonOptions<Self>& options, ui::Window& window, ui::App& app) {
  const ButtonOptions<Self>& o = options;
  const theme::Theme& installed = theme::Theme::global(app);
  const theme::ThemeColors& t = installed.colors;
  const bool dark = installed.is_dark();
  const ButtonVariant::Palettes palettes = o.variant_.colors(t, dark);
  ButtonStateColors colors =
      content_colors(o.kind_, palettes.rest, palettes.active, t.surface, t.on_surface, dark);
  // A selected elevated button borrows the resting look of a filled one for all three states, so
  // hovering or pressing does not change its colours.
  if (o.kind_ == ButtonKind::Elevated && o.selected_) {
    StateColors filled = content_colors(ButtonKind::Filled, palettes.rest, palettes.active,
                                        t.surface, t.on_surface, dark)
                             .rest;
    filled.outline = ui::transparent_black();
    colors = {filled, filled, filled};
  }
  if (o.label_color_) {
    colors.rest.label = colors.hover.label = colors.pressed.label = *o.label_color_;
  }
  // Runs after the general label colour, so when both are set the general one is left only at
  // rest.
  if (o.active_label_color_) colors.hover.label = colors.pressed.label = *o.active_label_color_;

  Resolved r;
  r.rest = colors.rest;
  r.hover = colors.hover;
  r.pressed = colors.pressed;
  if (o.disabled_) {
    const theme::DisabledColors d = theme::disabled_colors(t.on_surface);
    // Only the rest colours are replaced; the hover and pressed sets keep their values, but root
    // does not apply them to a disabled button.
    r.rest = {d.container, d.label, d.outline};
    if (o.kind_ == ButtonKind::Text) {
      r.rest.container = ui::transparent_black();
      r.rest.outline = ui::transparent_black();
    }
  }
  r.inert = o.disabled_ || o.loading_;
  // Tells icon_box whether an icon needs a hover colour of its own. The comparison is exact, and
  // an inert button has no hover look to follow.
  r.icon_follows_hover = !r.inert && !same(r.hover.label, r.rest.label);
  r.focus = use_focus_handle(child_id(o.id_, "focus"), window, app).read(app);
  // Depends on disabled alone, not on inert: a loading button stays a tab stop, so keyboard focus
  // is not lost while it works.
  r.focus.tab_stop(!o.disabled_).tab_index(o.tab_index_);
  r.trigger = effect::ripple::use_ripple_trigger(child_id(o.id_, "ripple"), window, app).read(app);
  return r;
}

// The raised form adds a wider second shadow to the first instead of replacing it. Dark themes
// double the alpha, 0.2 against 0.1.
static std::vector<ui::BoxShadow> shadows(bool dark, bool raised) {
  const ui::Hsla black{0, 0, 0, dark ? 0.2f : 0.1f};
  std::vector<ui::BoxShadow> list{{black, {0, 1}, 2, 0}};
  if (raised) list.push_back({black, {0, 2}, 6, 0});
  return list;
}

// The root element both buttons share; the caller adds size and children.
template <class Self>
static ui::Div root(const ButtonOptions<Self>& options, const Resolved& r, ui::App& app) {
  const ButtonOptions<Self>& o = options;
  const bool dark = theme::Theme::global(app).is_dark();
  ui::Div div = ui::div();
  div.id(o.id_)
      .group("kelvane-button")
      .track_focus(r.focus)
      .role(ui::Role::Button)
      .a11y_selected(o.selected_)
      .a11y_disabled(r.inert)
      .relative()
      .flex_row()
      .items_center()
      .justify_center()
      .text_color(r.rest.label)
      .whitespace_nowrap()
      .border(1)
      .border_color(r.rest.outline)
      .bg(r.rest.container);
  if (o.accessible_label_) div.a11y_label(*o.accessible_label_);
  if (o.kind_ == ButtonKind::Dashed) div.border_dashed();
  const bool elevated = o.kind_ == ButtonKind::Elevated;
  if (elevated && !o.disabled_) div.shadow(shadows(dark, false));
  // Disabled is tested before loading, so a button that is both looks disabled. Neither branch
  // adds hover or pressed styles or a click listener, which is what makes an inert button ignore
  // clicks.
  if (o.disabled_) {
    div.cursor_not_allowed();
  } else if (o.loading_) {
    div.opacity(0.8f).cursor_default();
  } else {
    div.cursor_pointer();
    ui::StyleRefinement hover =
        ui::style().bg(r.hover.container).text_color(r.hover.label).border_color(r.hover.outline);
    ui::StyleRefinement pressed = ui::style()
                                      .bg(r.pressed.container)
                                      .text_color(r.pressed.label)
                                      .border_color(r.pressed.outline);
    // Hovering lifts the card by the second shadow and pressing drops it back to the resting one.
    // A selected button keeps its resting shadow throughout.
    if (elevated && !o.selected_) {
      hover.shadows = shadows(dark, true);
      pressed.shadows = shadows(dark, false);
    }
    div.hover(std::move(hover)).active(std::move(pressed));
    div.on_click(click_listener(r.trigger, o.on_click_));
  }
  return div;
}

// An icon square in the rest label colour, or following the hover label colour.
static ui::AnyElement icon_box(const icon::IconSource& source, ui::Length size, const Resolved& r,
                        const ui::ElementId& id, std::string_view name) {
  // An asset icon is painted in the text colour, so it can change when the pointer is anywhere
  // over the button's group. A Drawn icon has no path to hand to the svg and goes through
  // icon::icon with the rest colour, whatever the hover label is.
  const bool asset = !std::holds_alternative<icon::Drawn>(source.value);
  if (r.icon_follows_hover && asset) {
    return ui::into_any_element(
        ui::div()
            .id(child_id(id, name))
            .flex_none()
            .size(size)
            .text_color(r.rest.label)
            .group_hover("kelvane-button", ui::style().text_color(r.hover.label))
            .child(ui::svg().path(source.path()).size(size).flex_none()));
  }
  return ui::into_any_element(icon::icon(source, size, r.rest.label));
}

// The ripple layer and, with keyboard focus, the ring; both follow the root's corners as
// the caller's style leaves them.
template <class Self>
static void finish(ui::Div& div, const ButtonOptions<Self>& options, const Resolved& r,
            ui::Window& window, ui::App& app) {
  const ButtonOptions<Self>& o = options;
  // The caller's style is merged after the size and rounding set by render, so it wins over them.
  // The radii have to be read after this line, or the ripple and the ring would miss a caller's
  // own rounding.
  div.style().refine(o.style_);
  const ui::Corners<std::optional<ui::Length>> radii = div.style().corner_radii;
  if (!r.inert) {
    ui::Div layer = ui::div();
    // The inset of -1 makes the layer reach over the root's 1 px border.
    layer.id(child_id(o.id_, "ripple-layer")).absolute().inset(ui::px(-1));
    layer.style().corner_radii = radii;
    effect::ripple::attach_ripple(layer, {}, r.trigger);
    div.child(std::move(layer));
  }
  if (focus::is_focus_visible(r.focus, window, app)) {
    // The ring is 3 px wide and lies outside, so its radius grows by the same 3 px to stay
    // parallel: the usual 6 px corner gives 9. The top-left corner stands for all four.
    const float radius = to_px(radii.top_left, window.rem_size()) + 3;
    div.child(ui::div()
                  .absolute()
                  .inset(ui::px(-3))
                  .border(3)
                  .border_color(theme::half_alpha(app))
                  .rounded(ui::px(radius)));
  }
}

};


// The values are used as rems. Medium leaves the switch for the final return, which also serves a
// value outside the enum.
SizeMetrics size_metrics(ButtonSize size) {
  switch (size) {
    case ButtonSize::Large: return {2.375f, 1.1875f, 0.9375f, 1.0f};
    case ButtonSize::Small: return {1.5f, 0.4375f, 0.8125f, 0.875f};
    case ButtonSize::Medium: break;
  }
  return {2.0f, 0.9375f, 0.875f, 1.0f};
}

// The listener owns its trigger and callback, so it can outlive the button value that render
// consumes. The trigger is fired here for keyboard clicks only.
ui::Fn<void(const ui::ClickEvent&, ui::Window&, ui::App&)>
click_listener(RippleTrigger trigger, ClickCallback on_click) {
  return [trigger = std::move(trigger), on_click = std::move(on_click)](
             const ui::ClickEvent& event, ui::Window& window, ui::App& app) {
    if (event.from_keyboard) {
      trigger.fire();
      if (!window.is_drawing()) window.refresh();
    }
    // Two checks, since the holder may be empty or may hold an empty function.
    if (on_click && *on_click) (*on_click)(event, window, app);
  };
}

namespace {

// The loader turns on the phase since its keyed start instant; it asks for the next
// frame from its paint, and only while it can be seen.
struct Spinner {
  float size;
  ui::Hsla color;

  ui::AnyElement render(ui::Window& window, ui::App& app) && {
    ui::Svg svg = ui::svg();
    svg.path(ui::SharedString(icon::icon_path(icon::IconName::Loader)))
        .size(ui::rems(size))
        .flex_none()
        .text_color(color);
    // With reduced motion the plain icon is returned before any start instant is looked up.
    if (app.reduced_motion()) return ui::into_any_element(std::move(svg));
    const ui::Instant start =
        progress::use_start_instant(ui::ElementId("kelvane-spinner"), window, app).read(app);
    // One turn a second: 2.25 s after the start p is 0.25, a quarter turn. The lower bound of 0
    // keeps a clock reading before the start from turning the icon backwards.
    const double elapsed = std::max(0.0, std::chrono::duration<double>(app.now() - start).count());
    const auto p = static_cast<float>(std::fmod(elapsed, 1.0));
    svg.with_transformation(ui::Transformation::rotate(p * 2 * 3.1415927f));
    return ui::into_any_element(
        ui::div()
            .relative()
            .flex_none()
            .child(std::move(svg))
            .child(ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                              [](ui::Bounds bounds, ui::Window& w, ui::App&) {
                                paint::visible_in_mask(bounds, w);
                              })
                       .absolute()
                       .inset(ui::px(0))));
  }
};

} // namespace

ui::AnyElement spinner(float size, ui::Hsla color, ui::App&) {
  return ui::into_any_element(Spinner{size, color});
}

ui::Div Button::render(ui::Window& window, ui::App& app) && {
  const SizeMetrics m = size_metrics(size_);
  // The line height is set to this same pixel value, so the line box is exactly as tall as the
  // font size; the offset then shifts the label to centre its capitals.
  const float font_px = window.rem_size() * m.font_size;
  const float offset = font::cap_center_offset(window, font_px);
  const ui::Length icon_size = ui::rems(m.icon_size);
  const Resolved r = detail::ButtonRender::resolve(*this, window, app);
  ui::Div div = detail::ButtonRender::root(*this, r, app);
  div.h(ui::rems(m.height))
      .p_l(ui::rems(m.padding_x))
      .p_r(ui::rems(m.padding_x))
      .text_size(ui::rems(m.font_size))
      .line_height(ui::px(font_px))
      .gap(ui::rems(0.375f))
      .rounded(ui::px(6));
  // The spinner takes the leading icon's place at the same icon size, so a button with an icon
  // keeps its width while loading. The trailing icon stays.
  if (loading_) {
    div.child(spinner(m.icon_size, r.rest.label, app));
  } else if (icon_) {
    div.child(detail::ButtonRender::icon_box(*icon_, icon_size, r, id_, "icon"));
  }
  div.child(ui::div().relative().top(ui::px(-offset)).child(ui::text(label_)));
  if (trailing_icon_) div.child(detail::ButtonRender::icon_box(*trailing_icon_, icon_size, r, id_, "trailing-icon"));
  // Has to come last: the ripple layer and ring are added as children after the label and icons,
  // and the caller's style must override the defaults above.
  detail::ButtonRender::finish(div, *this, r, window, app);
  return div;
}

ui::AnyElement Button::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

ui::Div IconButton::render(ui::Window& window, ui::App& app) && {
  const float height_px = size_metrics(size_).height * 16;
  // The factor 16 cancels out, leaving 0.625 of the button's height in rems: a height of 2 rem
  // gives a 1.25 rem icon.
  const ui::Length size = icon_size_.value_or(ui::rems(0.625f * height_px / 16));
  const Resolved r = detail::ButtonRender::resolve(*this, window, app);
  ui::Div div = detail::ButtonRender::root(*this, r, app);
  div.size(ui::rems(size_metrics(size_).height)).flex_none();
  if (kind_ == ButtonKind::Text) div.rounded_full();
  else div.rounded(ui::px(6));
  // The spinner takes 0.55 of the height, 1.1 rem for a height of 2, and does not follow a
  // caller's icon size.
  if (loading_) div.child(spinner(0.55f * height_px / 16, r.rest.label, app));
  else div.child(detail::ButtonRender::icon_box(icon_, size, r, id_, "icon"));
  detail::ButtonRender::finish(div, *this, r, window, app);
  return div;
}

ui::AnyElement IconButton::into_any_element() && {
  return ui::into_any_element(std::move(*this));
}

} // namespace kelvane::button
