// ui/elements/img.hpp: an image filling its element's box.
//
// img(source) is sized by its style and paints the image over its box as object_fit
// says (Fill by default: stretched to the box), clipped to the box's corner radii;
// .grayscale(true) paints its luminance only. The source is a decoded RenderImage or an
// EncodedImage, which is decoded in the background on its first paint: the box stays
// empty until the decode is ready, and the window then draws again. An image that
// cannot be painted (a null source, a picture that does not decode) is logged and
// leaves the box empty; the frame goes on. Its own background, border and shadows paint
// under the image.
#pragma once

#include <memory>

#include <optional>
#include <utility>

#include <ui/element.hpp>
#include <ui/geometry.hpp>
#include <ui/image.hpp>
#include <ui/interactive.hpp>
#include <ui/style.hpp>

namespace ui {

// Where an image of `image_size` lands in `box` under `fit`; Cover may reach past the
// box, which the element clips.
Bounds fit_image(const Bounds& box, Size image_size, ObjectFit fit);

class Img : public Element, public Styled<Img>, public Interactive<Img> {
 public:
  explicit Img(ImageSource source) : source_(std::move(source)) {}

  StyleRefinement& style() { return style_; }
  Interactivity& interactivity() {
    if (!interactivity_) interactivity_ = std::make_unique<Interactivity>();
    return *interactivity_;
  }

  Img&& id(ElementId id) && { return std::move(this->id(std::move(id))); }
  Img& id(ElementId id) & {
    id_ = std::move(id);
    return *this;
  }
  Img&& object_fit(ObjectFit fit) && { return std::move(object_fit(fit)); }
  Img& object_fit(ObjectFit fit) & {
    fit_ = fit;
    return *this;
  }
  Img&& grayscale(bool grayscale) && { return std::move(this->grayscale(grayscale)); }
  Img& grayscale(bool grayscale) & {
    grayscale_ = grayscale;
    return *this;
  }

  std::optional<ElementId> id() const override { return id_; }
  LayoutId request_layout(Window& window, App& app) override;
  void prepaint(const Bounds& bounds, Window& window, App& app) override;
  void paint(const Bounds& bounds, Window& window, App& app) override;

 private:
  ImageSource source_;
  StyleRefinement style_;
  std::optional<ElementId> id_;
  ObjectFit fit_ = ObjectFit::Fill;
  bool grayscale_ = false;
  Style computed_;
  std::unique_ptr<Interactivity> interactivity_;
  std::optional<Hitbox> hitbox_;
};

inline Img img(ImageSource source) {
  return Img(std::move(source));
}

} // namespace ui
