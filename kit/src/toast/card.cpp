/*
 * Builds the element tree for one toast: a badge, the text and a close button inside a card, and
 * around it a wrapper that carries position, slide and opacity. It is rebuilt on each render, so
 * the animation runs are found again through ids derived from the toast's id. Data flows back to
 * the queue through callbacks: the laid-out height, hovering and the close click. The height
 * matters most, since a live toast stays invisible until it has been measured.
 */
#include <kelvane/toast/card.hpp>

#include <algorithm>

#include <kelvane/button/button.hpp>
#include <kelvane/color.hpp>
#include <kelvane/icon.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/overlay/presence.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/app.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/elements/div.hpp>
#include <ui/window.hpp>

namespace kelvane::toast {
namespace {

constexpr ui::Duration kEnter = std::chrono::milliseconds(450);
constexpr ui::Duration kGlide = std::chrono::milliseconds(300);
constexpr float kSlide = 40;

struct Direction {
  float x, y;
};

// Gives the unit vector pointing from the toast's place to the screen edge it enters from, with y
// growing downward. TopCenter yields {0, -1}, so at presence 0 the card sits kSlide, 40 px, above
// its place.
Direction slide_direction(ToastPosition position) {
  switch (position) {
  case ToastPosition::TopLeft:
  case ToastPosition::BottomLeft:
    return {-1, 0};
  case ToastPosition::TopCenter:
    return {0, -1};
  case ToastPosition::BottomCenter:
    return {0, 1};
  case ToastPosition::TopRight:
  case ToastPosition::BottomRight:
    return {1, 0};
  }
  return {1, 0};
}

std::pair<ui::Hsla, ui::Hsla> badge_colours(ToastKind kind, const theme::ThemeColors& t) {
  switch (kind) {
  case ToastKind::Info:
    return {t.primary, t.on_primary};
  case ToastKind::Success:
    return {t.success, t.on_success};
  case ToastKind::Warning:
    return {t.warning, t.on_warning};
  case ToastKind::Error:
    return {t.error, t.on_error};
  }
  return {t.primary, t.on_primary};
}

ui::Hsla alpha_scaled(ui::Hsla colour, float factor) {
  return color::mix_oklab(colour, ui::transparent_black(), factor);
}

// The radius is far larger than half of either side, which makes the ends fully round; a 4 by 4
// bar becomes a dot.
ui::Div round_bar(float width, float height, ui::Hsla colour) {
  return std::move(ui::div().flex_none().w(ui::px(width)).h(ui::px(height)).rounded(ui::px(9999)).bg(colour));
}

ui::Div badge(ToastKind kind, const theme::ThemeColors& t) {
  const auto [tone, content] = badge_colours(kind, t);
  ui::Div b = ui::div();
  b.flex_none()
      .size(ui::px(22))
      .m_t(ui::px(1))
      .rounded(ui::px(9999))
      .bg(tone)
      .flex_col()
      .items_center()
      .justify_center();
  // Info and Warning draw their sign from two bars: a dot above a stroke reads as "i", a stroke
  // above a dot as "!". With the gap either is 12.5 px high and fits the 22 px circle.
  switch (kind) {
  case ToastKind::Info:
    b.gap(ui::px(2)).child(round_bar(4, 4, content)).child(round_bar(4, 6.5f, content));
    break;
  case ToastKind::Warning:
    b.gap(ui::px(2)).child(round_bar(4, 6.5f, content)).child(round_bar(4, 4, content));
    break;
  case ToastKind::Success:
    b.child(icon::icon(icon::IconName::Check, ui::px(14), content));
    break;
  case ToastKind::Error:
    b.child(icon::icon(icon::IconName::Close, ui::px(13), content));
    break;
  }
  return b;
}

} // namespace

ui::ElementId toast_element_id(ToastId id) {
  return ui::ElementId("kelvane-toast", static_cast<std::int64_t>(id));
}

ui::AnyElement render_toast(const ToastView& view, ToastPosition position, ui::Window& window,
                            ui::App& app) {
  const theme::Theme& theme = theme::Theme::global(app);
  const theme::ThemeColors& t = theme.colors;
  const bool dark = theme.is_dark();
  const ui::ElementId id = toast_element_id(view.id);
  const ToastId tid = view.id;
  const bool live = view.state == ToastState::Live;

  // Presence: nothing runs until the height is known, and the entrance then starts from
  // nothing; an exit retargets the same run toward 0.
  const ui::ElementId presence_id = child_id(id, "presence");
  float presence = 0;
  if (live && !view.measured) {
    (void)motion::use_transition(presence_id, 0, {ui::Duration::zero(), kEnter}, window, app);
  } else {
    // The control point at 1.3 makes the curve overshoot, so presence can pass 1 for a moment. The
    // slide then turns slightly negative and the card swings past its place, while the opacity is
    // clamped further down.
    motion::Transition transition{ui::Duration::zero(), kEnter,
                                  ui::ease::cubic_bezier(0.34f, 1.3f, 0.64f, 1.0f)};
    if (!live) {
      // The queue erases the entry once exit_length() has passed since its dismissal, so a run
      // longer than that would be cut off.
      transition.duration = view.state == ToastState::User ? kExitByUser : kExitAfterTime;
      transition.easing = ui::ease::cubic_bezier(0.3f, 0.0f, 0.9f, 0.5f);
    }
    presence = motion::presence(presence_id, live ? 1.0f : 0.0f, std::move(transition), window, app);
  }
  // A new toast starts at its place; only toasts that change place glide.
  const float y = motion::presence(child_id(id, "y"), view.offset,
                                   {ui::Duration::zero(), kGlide, ui::ease::ease_out}, window, app);
  // A toast closed by the user fades where it stands; others also slide. At presence 0.25 the
  // slide is 0.75 * 40 = 30 px.
  const float slide = view.state == ToastState::User ? 0 : (1 - presence) * kSlide;
  const Direction dir = slide_direction(position);

  ui::Div text = ui::div();
  // Scales with the theme: a base size of 14 gives 13 px text and a line height of 18.2 px.
  const float text_size = theme.config.text_size * 13 / 14;
  // The zero basis and zero minimum width let this column shrink to the space left beside the
  // badge, so a long message wraps and does not widen the card.
  text.flex_col()
      .flex_1()
      .flex_basis(ui::px(0))
      .min_w(ui::px(0))
      .text_size(ui::px(text_size))
      .line_height(ui::px(text_size * 1.4f));
  if (view.toast.title) {
    text.child(ui::div()
                   .id(child_id(id, "title"))
                   .m_b(ui::px(1))
                   .text_color(t.on_surface)
                   .font_weight(ui::FontWeight{view.toast.title_weight.value_or(
                       theme.config.strong_weight)})
                   .child(*view.toast.title));
  }
  // Without a title the message takes the colour the title would have had.
  text.child(ui::div()
                 .id(child_id(id, "message"))
                 .text_color(view.toast.title ? t.on_surface_variant : t.on_surface)
                 .child(view.toast.message));

  // The close button straddles the card's corner; unseen, it takes no input either.
  const bool close_shown = live && (view.hovered || window.last_input_was_keyboard());
  ui::Div close = ui::div();
  // A 26 px circle placed at -11 has its centre about 2 px inside the corner, so it overlaps the
  // edge on both sides.
  close.id(child_id(id, "close-holder"))
      .absolute()
      .top(ui::px(-11))
      .left(ui::px(-11))
      .size(ui::px(26))
      .rounded(ui::px(9999))
      .bg(t.surface)
      .border(1)
      .border_color(alpha_scaled(t.on_surface, 0.22f))
      .shadow(ui::BoxShadow{ui::hsla(0, 0, 0, 0.25f), {0, 1}, 3, 0})
      .flex_row()
      .items_center()
      .justify_center()
      .child(button::IconButton(child_id(id, "close"), icon::IconName::CloseThin)
                 .kind(button::ButtonKind::Text)
                 .variant(button::ButtonVariant{t.on_surface})
                 .size(button::ButtonSize::Small)
                 .icon_size(ui::px(14))
                 .w(ui::px(24))
                 .h(ui::px(24))
                 .rounded(ui::px(9999))
                 .on_click([tid](const ui::ClickEvent&, ui::Window& w, ui::App& cx) {
                   // The handler holds the id and no pointer to the entry, so a click that arrives
                   // after the toast was erased finds nothing and does no harm to the queue.
                   dismiss_toast(w, cx, tid);
                 })
                 .into_any_element());
  if (!close_shown) close.invisible();

  // The relative position makes the card the reference for the absolutely placed close button.
  // Hovering is reported from here, which pauses the toast's countdown.
  ui::Div card = ui::div();
  card.id(id)
      .relative()
      .flex_row()
      .items_start()
      .gap(ui::px(12))
      .p_y(ui::px(12))
      .p_x(ui::px(14))
      .rounded(ui::px(18))
      .bg(t.surface)
      .border(1)
      .border_color(alpha_scaled(t.on_surface, 0.07f))
      .text_color(t.on_surface)
      .shadow(std::vector<ui::BoxShadow>{
          {ui::hsla(0, 0, 0, dark ? 0.4f : 0.1f), {0, 8}, 24, -6},
          {ui::hsla(0, 0, 0, dark ? 0.2f : 0.04f), {0, 1}, 2, 0}})
      .on_hover([tid](bool over, ui::Window& w, ui::App& cx) { set_toast_hovered(w, cx, tid, over); })
      .child(badge(view.toast.kind, t))
      .child(std::move(text))
      .child(std::move(close));

  // The wrapper is placed within the stack's box at the gliding offset plus the slide. The canvas
  // is absolute and adds no height, so the bounds it reports are those of the card, the wrapper's
  // only child in the flow.
  ui::Div wrapper = ui::div();
  wrapper.id(child_id(id, "wrapper"))
      .absolute()
      .left(ui::px(dir.x * slide))
      .w_full() // spans the stack, moved sideways by the slide
      .flex_col()
      .top(ui::px(y + dir.y * slide))
      .opacity(std::clamp(presence, 0.0f, 1.0f))
      .child(ui::canvas([tid](ui::Bounds b, ui::Window& w,
                              ui::App& cx) { record_toast_height(w, cx, tid, b.size.height); },
                        [](ui::Bounds, ui::Window&, ui::App&) {})
                 .absolute()
                 .top(ui::px(0))
                 .left(ui::px(0))
                 .w_full()
                 .h_full())
      .child(std::move(card));
  // Invisible, but still part of the layout: this first pass lets the canvas record the height,
  // and the refresh it triggers starts the entrance.
  if (live && !view.measured) wrapper.invisible();
  return ui::into_any_element(std::move(wrapper));
}

} // namespace kelvane::toast
