// kelvane/color_picker/view.hpp: the kit's colour chooser.
//
// An entity view the owner creates once (with an initial colour), keeps and embeds. In
// one column it shows a saturation/value area, a hue strip, a preview chip beside a hex
// text field and, when given any, a row of preset swatches. The colour changes by
// dragging on the area or the strip (the drag follows the pointer outside the picker),
// by the arrow keys on them (Shift for large steps), by a swatch and by typing in the
// hex field: six digits apply while typing, three or six on Enter or when the field
// loses focus, which then shows the canonical "#RRGGBB". Every change of the RGB bytes
// made through the picker reaches the owner through on_change, then the ColorChanged
// event; set_rgb from the owner reports nothing. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <kelvane/color_picker/hue_strip.hpp>
#include <kelvane/color_picker/model.hpp>
#include <kelvane/field/input.hpp>
#include <kelvane/overlay/bounds_probe.hpp>
#include <ui/element_id.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/focus.hpp>
#include <ui/fn.hpp>
#include <ui/shared_string.hpp>
#include <ui/subscription.hpp>
#include <ui/window.hpp>

namespace kelvane::color_picker {

// The picker's change event.
struct ColorChanged {
  Rgb rgb;
};

struct ColorPickerLabels {
  ui::SharedString area;
  ui::SharedString hue;
  ui::SharedString hex;
};

using ChangeCallback = std::shared_ptr<ui::Fn<void(Rgb, ui::Window&, ui::App&)>>;

enum class Drag : std::uint8_t { Area = 0, Hue = 1, None = 2 };

class ColorPicker {
 public:
  // Call inside App::new_entity<ColorPicker>.
  static ColorPicker create(ui::ElementId id, Rgb initial, ui::Window& window,
                            ui::Context<ColorPicker>& cx);

  // Options, before the value becomes an entity.
  ColorPicker&& swatches(std::vector<Rgb> colours) &&;
  ColorPicker&& framed(bool on) &&;
  ColorPicker&& translucent(bool on) &&;
  ColorPicker&& on_change(ChangeCallback callback) &&;

  // The accessible labels; the hex one goes to the hex field.
  void set_labels(ColorPickerLabels labels, ui::Context<ColorPicker>& cx);
  // The owner's colour: stored when different, the hue kept for greys; no report.
  void set_rgb(Rgb rgb, ui::Window& window, ui::Context<ColorPicker>& cx);

  // The edits behind the picker's input, each reporting a change of the RGB bytes.
  void step(Surface surface, float dx, float dy, bool large, ui::Window& window,
            ui::Context<ColorPicker>& cx);
  // `point` in window coordinates, mapped through the surface's last laid-out bounds.
  void set_from_pointer(Surface surface, ui::Point point, ui::Window& window,
                        ui::Context<ColorPicker>& cx);
  void apply_hex_input(std::string_view text, ui::Window& window, ui::Context<ColorPicker>& cx);
  void commit_hex_field(ui::Window& window, ui::Context<ColorPicker>& cx);
  // Writes "#RRGGBB" into the hex field, silently.
  void sync_hex_field(ui::Window& window, ui::Context<ColorPicker>& cx);
  void emit_change(ui::Window& window, ui::Context<ColorPicker>& cx);
  // The eight step actions on `element`, acting on `surface`.
  static void bind_surface(ui::Div& element, Surface surface, ui::WeakEntity<ColorPicker> picker);

  Rgb rgb() const { return model_.rgb(); }
  Hsv hsv() const { return model_.hsv(); }
  Drag drag() const { return drag_; }
  const ui::Entity<field::input::TextField>& hex_field() const { return hex_field_; }
  const ColorPickerLabels& labels() const { return labels_; }

  ui::Div render(ui::Window& window, ui::Context<ColorPicker>& cx);

  // Hue strip segment k (0..5): an equal share of the strip's width and its full height,
  // a left-to-right gradient from boundary k to boundary k + 1; only the strip's outer
  // corners are rounded by `radius` px.
  static ui::Div hue_segment(int k, float radius);
  static std::vector<ui::Div> hue_segments(float radius);

 private:
  ColorPicker(ui::ElementId id, Rgb initial, ui::Entity<field::input::TextField> hex_field,
              ui::AnyWindowHandle window);
  void changed(bool rgb_changed, bool sync, ui::Window& window, ui::Context<ColorPicker>& cx);

  ui::ElementId id_;
  std::vector<Rgb> swatches_;
  ui::FocusHandle area_focus_;
  ui::FocusHandle hue_focus_;
  ColorPickerLabels labels_;
  ui::Entity<field::input::TextField> hex_field_;
  overlay::AnchorCell area_bounds_ = std::make_shared<ui::Bounds>();
  overlay::AnchorCell hue_bounds_ = std::make_shared<ui::Bounds>();
  ChangeCallback on_change_;
  ui::Subscription field_subscription_;
  ui::Subscription input_subscription_;
  ColorModel model_;
  bool framed_ = false;
  bool translucent_ = false;
  Drag drag_ = Drag::None;
  ui::AnyWindowHandle window_; // where the hex field's events are handled
};

} // namespace kelvane::color_picker
