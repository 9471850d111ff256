/*
 * Draws the colour picker and connects its saturation and value area, hue strip, hex field and
 * swatches to one colour model. Pointer, key and text input each change the model first; if the
 * RGB value moved, the hex field is rewritten, unless the edit came from it, and the change is
 * reported. render then reads the model afresh and places the thumbs from HSV. It also hands out
 * the bounds cells that later pointer events are measured against, and the drag state links a
 * press to the moves and release that follow.
 */
#include <kelvane/color_picker/view.hpp>

#include <kelvane/actions.hpp>
#include <kelvane/color.hpp>
#include <kelvane/focus.hpp>
#include <kelvane/keyed_state.hpp>
#include <kelvane/keymap.hpp>
#include <kelvane/theme/theme.hpp>
#include <ui/accessibility.hpp>
#include <ui/app.hpp>
#include <ui/elements/canvas.hpp>
#include <ui/scene.hpp>

namespace kelvane::color_picker {
namespace {

namespace a = actions::color_picker;
using field::FieldEvent;
using field::input::TextField;

// The thumbs are placed from these constants while the pointer is measured against probed bounds,
// so the area and the strip must really be laid out at this width.
constexpr float kWidth = 240;
constexpr float kAreaHeight = 150;

ui::Hsla to_hsla(Rgb rgb) {
  return color::rgba_to_hsla(ui::Rgba{static_cast<float>(rgb.red) / 255.0f,
                                      static_cast<float>(rgb.green) / 255.0f,
                                      static_cast<float>(rgb.blue) / 255.0f, 1.0f});
}

// Full saturation and value, so the result depends on the hue alone.
ui::Hsla pure_hue(float hue) {
  return to_hsla(Rgb::from_packed(rgb_from_hsv(Hsv{hue, 1, 1})));
}

ui::Div& thumb_decoration(ui::Div& thumb) {
  return thumb.flex_none().border(2).border_color(ui::white()).shadow(
      ui::BoxShadow{ui::hsla(0, 0, 0, 0.45f), {0, 0}, 2, 1});
}

// Drag::None would come out as Area; callers rule it out first.
Surface surface_of(Drag drag) {
  return drag == Drag::Hue ? Surface::HueStrip : Surface::Area;
}

// A is the action type that triggers the step. The handler holds a weak handle, so it does not
// keep the picker alive, and it marks focus as visible so that the ring appears once keys are
// used.
template <class A>
void bind_step(ui::Div& element, Surface surface, const ui::WeakEntity<ColorPicker>& picker,
               float dx, float dy, bool large) {
  element.on_action<A>([picker, surface, dx, dy, large](const A&, ui::Window& w, ui::App& cx) {
    focus::mark_focus_visible(w, cx);
    (void)picker.update(cx, [&](ColorPicker& p, ui::Context<ColorPicker>& pcx) {
      p.step(surface, dx, dy, large, w, pcx);
    });
  });
}

} // namespace

// Makes no subscriptions; create adds them once the picker object exists.
ColorPicker::ColorPicker(ui::ElementId id, Rgb initial, ui::Entity<TextField> hex_field,
                         ui::AnyWindowHandle window)
    : id_(std::move(id)), hex_field_(std::move(hex_field)), model_(initial), window_(window) {}

// Builds the hex field with the initial colour as its text, then listens to it on two levels: the
// field's own events and the blur of the input inside it. The handlers are given no window, so
// they enter it through the stored window handle.
ColorPicker ColorPicker::create(ui::ElementId id, Rgb initial, ui::Window& window,
                                ui::Context<ColorPicker>& cx) {
  init(cx.app());
  ui::Entity<TextField> hex = cx.app().new_entity<TextField>([&](ui::Context<TextField>& fcx) {
    return TextField::create(id, window, fcx).default_value(ui::SharedString(hex_text(initial)));
  });
  ColorPicker picker(id, initial, hex, window.handle());
  picker.field_subscription_ = cx.subscribe<FieldEvent>(
      hex, [](ColorPicker& p, ui::Entity<TextField>, const FieldEvent& e, ui::Context<ColorPicker>& pcx) {
        (void)p.window_.update(pcx.app(), [&](ui::Window& w, ui::App&) {
          // Typing applies a colour as soon as it is complete; the other kinds of field event
          // commit the text, which may also rewrite it.
          if (e.kind == FieldEvent::Kind::Changed)
            p.apply_hex_input(e.text.view(), w, pcx);
          else
            p.commit_hex_field(w, pcx);
        });
      });
  picker.input_subscription_ = cx.subscribe<ui::widgets::InputEvent>(
      hex.read(cx.app()).input(),
      [](ColorPicker& p, ui::Entity<ui::widgets::TextInputState>, const ui::widgets::InputEvent& e,
         ui::Context<ColorPicker>& pcx) {
        // Leaving the field commits as well, so unfinished text does not stay beside a different
        // colour.
        if (e.kind != ui::widgets::InputEvent::Kind::Blur) return;
        (void)p.window_.update(pcx.app(), [&](ui::Window& w, ui::App&) { p.commit_hex_field(w, pcx); });
      });
  return picker;
}

// The setters down to on_change work on a temporary and return a reference to that same object, so
// the end of the chain must be moved into a value before the temporary dies. They request no
// redraw, which makes them fit for setup before the first render.
ColorPicker&& ColorPicker::swatches(std::vector<Rgb> colours) && {
  swatches_ = std::move(colours);
  return std::move(*this);
}
ColorPicker&& ColorPicker::framed(bool on) && {
  framed_ = on;
  return std::move(*this);
}
ColorPicker&& ColorPicker::translucent(bool on) && {
  translucent_ = on;
  return std::move(*this);
}
ColorPicker&& ColorPicker::on_change(ChangeCallback callback) && {
  on_change_ = std::move(callback);
  return std::move(*this);
}

void ColorPicker::set_labels(ColorPickerLabels labels, ui::Context<ColorPicker>& cx) {
  labels_ = std::move(labels);
  // The field is an entity of its own, so its label is pushed to it; render reads the area and hue
  // labels directly.
  hex_field_.update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_accessible_label(labels_.hex, fcx);
  });
  cx.notify();
}

// Setting the colour from code updates the field but neither calls on_change nor emits
// ColorChanged.
void ColorPicker::set_rgb(Rgb rgb, ui::Window& window, ui::Context<ColorPicker>& cx) {
  if (model_.set_rgb(rgb)) sync_hex_field(window, cx);
  cx.notify();
}

// Common end of the edits from the surfaces and the hex field. sync is false when the edit came
// from the field, whose text must not be replaced under the user's cursor.
void ColorPicker::changed(bool rgb_changed, bool sync, ui::Window& window,
                          ui::Context<ColorPicker>& cx) {
  if (rgb_changed) {
    if (sync) sync_hex_field(window, cx);
    emit_change(window, cx);
  }
  // Needed even when the RGB value is unchanged: on a grey the hue thumb still moves.
  cx.notify();
}

void ColorPicker::step(Surface surface, float dx, float dy, bool large, ui::Window& window,
                       ui::Context<ColorPicker>& cx) {
  changed(model_.step(surface, dx, dy, large), true, window, cx);
}

// Reads the cells that render passes to the bounds probes, so the position is measured against the
// laid out surface, not the constants.
void ColorPicker::set_from_pointer(Surface surface, ui::Point point, ui::Window& window,
                                   ui::Context<ColorPicker>& cx) {
  const ui::Bounds& bounds = surface == Surface::HueStrip ? *hue_bounds_ : *area_bounds_;
  changed(model_.set_from_pointer(surface, point, bounds), true, window, cx);
}

void ColorPicker::apply_hex_input(std::string_view text, ui::Window& window,
                                  ui::Context<ColorPicker>& cx) {
  // The field keeps the text as typed.
  if (model_.apply_hex_input(text)) changed(true, false, window, cx);
}

// Ends an edit. A readable text sets the colour, and the field is then brought to the standard
// form: "abc" becomes "#AABBCC", while unreadable text gives way to the colour still held.
void ColorPicker::commit_hex_field(ui::Window& window, ui::Context<ColorPicker>& cx) {
  const ui::SharedString text = hex_field_.read(cx.app()).text(cx.app());
  if (model_.commit_hex(text.view())) changed(true, false, window, cx);
  // Compared after the commit, so a text that already has the standard form is left alone.
  if (text.view() != hex_text(model_.rgb())) sync_hex_field(window, cx);
}

// If the write comes back as a field event, the model finds the colour it already holds and
// reports no change, so the two cannot chase each other.
void ColorPicker::sync_hex_field(ui::Window& window, ui::Context<ColorPicker>& cx) {
  const std::string text = hex_text(model_.rgb());
  hex_field_.update(cx.app(), [&](TextField& f, ui::Context<TextField>& fcx) {
    f.set_value(text, window, fcx);
  });
}

void ColorPicker::emit_change(ui::Window& window, ui::Context<ColorPicker>& cx) {
  // Copied first, so the event carries the same colour as the callback even if the callback sets
  // another one.
  const Rgb rgb = model_.rgb();
  if (on_change_) (*on_change_)(rgb, window, cx.app());
  cx.emit(ColorChanged{rgb});
}

// Up is +1 here although screen y grows downwards, because it raises value. On the hue strip the
// model adds dx and dy, so up and right both raise the hue.
void ColorPicker::bind_surface(ui::Div& element, Surface surface, ui::WeakEntity<ColorPicker> picker) {
  bind_step<a::StepLeft>(element, surface, picker, -1, 0, false);
  bind_step<a::StepRight>(element, surface, picker, 1, 0, false);
  bind_step<a::StepUp>(element, surface, picker, 0, 1, false);
  bind_step<a::StepDown>(element, surface, picker, 0, -1, false);
  bind_step<a::StepLeftLarge>(element, surface, picker, -1, 0, true);
  bind_step<a::StepRightLarge>(element, surface, picker, 1, 0, true);
  bind_step<a::StepUpLarge>(element, surface, picker, 0, 1, true);
  bind_step<a::StepDownLarge>(element, surface, picker, 0, -1, true);
}

ui::Div ColorPicker::render(ui::Window& window, ui::Context<ColorPicker>& cx) {
  ui::App& app = cx.app();
  const theme::ThemeColors& t = theme::Theme::global(app).colors;
  const ui::WeakEntity<ColorPicker> weak = cx.weak_entity();
  // Thumb positions come from HSV and the preview from RGB. Working positions back from RGB would
  // lose the hue of a grey and the saturation of black.
  const Hsv hsv = model_.hsv();
  const Rgb rgb = model_.rgb();
  const ui::Hsla ring = t.primary.opacity(0.5f);
  const ui::Hsla tone = t.neutral_alpha_300;

  ui::Div root = ui::div();
  // Padding is added to the root's width, so the content stays 240 wide with or without the frame.
  const float padding = framed_ ? 12 : 0;
  root.id(id_).relative().flex_none().flex_col().gap(ui::px(10)).w(ui::px(kWidth + 2 * padding))
      .text_color(t.on_surface);
  if (framed_) {
    root.p(ui::px(padding))
        .bg(translucent_ ? color::mix_oklab(t.surface, ui::transparent_black(), 0.85f) : t.surface)
        .rounded(ui::px(8))
        .shadow(std::vector<ui::BoxShadow>{{ui::hsla(0, 0, 0, 0.2f), {0, 12}, 28, 0},
                                           {ui::hsla(0, 0, 0, 0.1f), {0, 2}, 4, 0}});
  }

  // The drag tracker sees every move and release in the window, so a drag goes on
  // outside the picker; a move without the button ends one whose release was missed.
  root.child(ui::canvas([](ui::Bounds, ui::Window&, ui::App&) {},
                        [weak](ui::Bounds, ui::Window& w, ui::App&) {
                          w.on_mouse_event<ui::MouseMoveEvent>(
                              [weak](const ui::MouseMoveEvent& e, ui::DispatchPhase phase,
                                     ui::Window& win, ui::App& a) {
                                // The same event is delivered in more than one phase; acting in
                                // one of them handles it once, and the capture phase comes before
                                // the bubble handlers.
                                if (phase != ui::DispatchPhase::Capture) return;
                                (void)weak.update(a, [&](ColorPicker& p, ui::Context<ColorPicker>& pcx) {
                                  if (p.drag_ == Drag::None) return;
                                  if (e.pressed_button == ui::MouseButton::Left) {
                                    // The position may lie outside the surface; the model clamps
                                    // it to the nearest edge.
                                    p.set_from_pointer(surface_of(p.drag_), e.position, win, pcx);
                                  } else {
                                    p.drag_ = Drag::None;
                                    pcx.notify();
                                  }
                                });
                              });
                          w.on_mouse_event<ui::MouseUpEvent>(
                              [weak](const ui::MouseUpEvent& e, ui::DispatchPhase phase,
                                     ui::Window& win, ui::App& a) {
                                if (phase != ui::DispatchPhase::Capture ||
                                    e.button != ui::MouseButton::Left)
                                  return;
                                (void)weak.update(a, [&](ColorPicker& p, ui::Context<ColorPicker>& pcx) {
                                  if (p.drag_ == Drag::None) return;
                                  // The release position counts too, and it must be applied before
                                  // drag_ is cleared, since the surface is derived from drag_.
                                  p.set_from_pointer(surface_of(p.drag_), e.position, win, pcx);
                                  p.drag_ = Drag::None;
                                  pcx.notify();
                                });
                              });
                        })
                 .absolute()
                 .size(ui::px(0)));

  // Makes the press handler for one surface. It moves focus there, so the arrow keys carry on from
  // the pressed spot, and applies the position at once, so a click without a move also picks a
  // colour.
  const auto press = [weak](Drag drag) {
    return [weak, drag](const ui::MouseDownEvent& e, ui::Window& w, ui::App& a) {
      (void)weak.update(a, [&](ColorPicker& p, ui::Context<ColorPicker>& pcx) {
        w.focus(drag == Drag::Area ? p.area_focus_ : p.hue_focus_);
        p.drag_ = drag;
        p.set_from_pointer(surface_of(drag), e.position, w, pcx);
      });
    };
  };

  // The pure hue lies at the bottom, white fades out to the right over it, and black fades out
  // upwards over both. At saturation 0.5 and value 0.5 on red, white gives (1, 0.5, 0.5) and black
  // then (0.5, 0.25, 0.25), the same as rgb_from_hsv. The order of the layers therefore matters.
  ui::Div area = ui::div();
  area.id("area")
      .key_context("ColorPickerSlider")
      .track_focus(area_focus_)
      .role(ui::Role::ColorWell)
      .a11y_label(labels_.area)
      .relative()
      .w_full()
      .h(ui::px(kAreaHeight))
      .flex_none()
      .rounded(ui::px(6))
      .bg(pure_hue(hsv.hue))
      .cursor_crosshair();
  if (focus::is_focus_visible(area_focus_, window, app))
    area.shadow(ui::BoxShadow{ring, {0, 0}, 0, 3});
  // Half the thumb's 14 pixels is taken off to centre it: saturation 0.5 gives left 113 and a
  // centre at 120. At the edges it hangs over by half.
  ui::Div area_thumb = ui::div();
  area_thumb.id("area-thumb")
      .absolute()
      .left(ui::px(hsv.saturation * kWidth - 7))
      .top(ui::px((1 - hsv.value) * kAreaHeight - 7))
      .size(ui::px(14))
      .rounded(ui::px(9999))
      .bg(to_hsla(rgb));
  thumb_decoration(area_thumb);
  area.child(overlay::bounds_probe(area_bounds_))
      .child(ui::div().absolute().inset(ui::px(0)).rounded(ui::px(6)).bg(ui::linear_gradient(
          90, ui::stop(ui::white(), 0), ui::stop(ui::white().opacity(0), 1))))
      .child(ui::div().absolute().inset(ui::px(0)).rounded(ui::px(6)).bg(ui::linear_gradient(
          0, ui::stop(ui::black(), 0), ui::stop(ui::black().opacity(0), 1))))
      .child(std::move(area_thumb))
      .on_mouse_down(ui::MouseButton::Left, press(Drag::Area));
  bind_surface(area, Surface::Area, weak);

  // The segments are added before the thumb so that it is drawn over them, and their outer radius
  // of 6 matches the strip's own rounding.
  ui::Div hue = ui::div();
  hue.id("hue")
      .key_context("ColorPickerSlider")
      .track_focus(hue_focus_)
      .role(ui::Role::Slider)
      .a11y_label(labels_.hue)
      .relative()
      .w_full()
      .h(ui::px(12))
      .flex_none()
      .flex_row()
      .rounded(ui::px(6))
      .cursor_pointer();
  if (focus::is_focus_visible(hue_focus_, window, app)) hue.shadow(ui::BoxShadow{ring, {0, 0}, 0, 3});
  hue.child(overlay::bounds_probe(hue_bounds_)).children(hue_segments(6));
  // Six pixels taller than the strip, hence the top of -3. It shows the pure hue, so it stays
  // colourful when the picked colour is grey or black.
  ui::Div hue_thumb = ui::div();
  hue_thumb.id("hue-thumb")
      .absolute()
      .top(ui::px(-3))
      .left(ui::px(hsv.hue / 360 * kWidth - 4))
      .w(ui::px(8))
      .h(ui::px(18))
      .rounded(ui::px(4))
      .bg(pure_hue(hsv.hue));
  thumb_decoration(hue_thumb);
  hue.child(std::move(hue_thumb)).on_mouse_down(ui::MouseButton::Left, press(Drag::Hue));
  bind_surface(hue, Surface::HueStrip, weak);

  // The preview keeps its size while the field takes the rest of the row; the zero minimum width
  // lets the field shrink below its content.
  ui::Div value_row = ui::div();
  value_row.flex_row().items_center().gap(ui::px(8))
      .child(ui::div()
                 .id("preview")
                 .size(ui::px(32))
                 .flex_none()
                 .rounded(ui::px(6))
                 .border(1)
                 .border_color(tone)
                 .bg(to_hsla(rgb)))
      .child(ui::div().flex_1().min_w(ui::px(0)).child(hex_field_));

  root.child(std::move(area)).child(std::move(hue)).child(std::move(value_row));

  // With no swatches the row is left out, so the root adds no gap for it.
  if (!swatches_.empty()) {
    ui::Div row = ui::div();
    row.flex_row().flex_wrap().gap(ui::px(8));
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
      const Rgb colour = swatches_[i];
      // Ids follow the position, not the colour, so two equal swatches still have separate focus.
      const auto index = static_cast<std::int64_t>(i);
      const ui::FocusHandle focus =
          use_focus_handle(ui::ElementId("swatch-focus", index), window, app).read(app);
      ui::Div swatch = ui::div();
      swatch.id(ui::ElementId("swatch", index))
          .role(ui::Role::Button)
          .a11y_label(ui::SharedString(hex_text(colour)))
          .track_focus(focus)
          .size(ui::px(20))
          .flex_none()
          .rounded(ui::px(9999))
          .border(1)
          .border_color(tone)
          .bg(to_hsla(colour))
          .cursor_pointer()
          .on_click([weak, colour](const ui::ClickEvent&, ui::Window& w, ui::App& a) {
            (void)weak.update(a, [&](ColorPicker& p, ui::Context<ColorPicker>& pcx) {
              // Pressing the swatch of the current colour reports nothing.
              if (p.model_.set_rgb(colour)) {
                p.emit_change(w, pcx);
                pcx.notify();
              }
              // Runs even when the colour is unchanged, to replace half-typed text. It reads the
              // model after the callback, so a colour set there is the one displayed.
              p.sync_hex_field(w, pcx);
            });
          });
      // The focus ring takes the place of the selection ring; both are shadows of the same size.
      if (focus::is_focus_visible(focus, window, app))
        swatch.shadow(ui::BoxShadow{ring, {0, 0}, 0, 3});
      else if (colour == rgb)
        swatch.shadow(ui::BoxShadow{t.on_surface, {0, 0}, 0, 3});
      row.child(std::move(swatch));
    }
    root.child(std::move(row));
  }
  return root;
}

} // namespace kelvane::color_picker
