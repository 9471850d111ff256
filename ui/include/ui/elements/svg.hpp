// ui/elements/svg.hpp: an icon from the app's asset source.
//
// svg().path("icons/close.svg") is sized by its style (it has no size of its own) and
// paints the icon over its box in the inherited text colour, so .text_color(...) on it
// or an ancestor tints it. .with_transformation(...) rotates, scales or moves the icon
// about the centre of its box without changing its layout. Its own background, border
// and shadows paint under the icon. An icon that cannot be painted (no such asset, no
// usable SVG) is logged and leaves the box empty; the frame goes on.
#pragma once

#include <memory>

#include <optional>
#include <utility>

#include <ui/element.hpp>
#include <ui/interactive.hpp>
#include <ui/scene.hpp>
#include <ui/shared_string.hpp>
#include <ui/style.hpp>

namespace ui {

class Svg : public Element, public Styled<Svg>, public Interactive<Svg> {
 public:
  Svg() = default;

  StyleRefinement& style() { return style_; }
  Interactivity& interactivity() {
    if (!interactivity_) interactivity_ = std::make_unique<Interactivity>();
    return *interactivity_;
  }

  Svg&& id(ElementId id) && { return std::move(this->id(std::move(id))); }
  Svg& id(ElementId id) & {
    id_ = std::move(id);
    return *this;
  }
  // The asset's path in the app's asset source; without one nothing is painted.
  Svg&& path(SharedString asset_path) && { return std::move(path(std::move(asset_path))); }
  Svg& path(SharedString asset_path) & {
    path_ = std::move(asset_path);
    return *this;
  }
  Svg&& with_transformation(Transformation transformation) && {
    return std::move(with_transformation(transformation));
  }
  Svg& with_transformation(Transformation transformation) & {
    transformation_ = transformation;
    return *this;
  }

  std::optional<ElementId> id() const override { return id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  StyleRefinement style_;
  std::optional<ElementId> id_;
  SharedString path_;
  Transformation transformation_;
  Style computed_;
  std::unique_ptr<Interactivity> interactivity_;
  std::optional<Hitbox> hitbox_;
};

inline Svg svg() {
  return Svg();
}

} // namespace ui
