// kelvane/overlay/dialog/dialog.hpp: the kit's modal dialog.
//
// The owning view keeps a shared DialogState for as long as the dialog can be shown and
// builds a Dialog from it every frame. While open it covers the window: a dimmed
// backdrop and a panel (centred, near the top, or a sheet at the right edge) that fades
// in and out over 160 ms, keeps Tab inside itself, closes on Escape and on a press on the
// backdrop outside every layer above it, and hands focus back when it closes. Each
// opening registers a layer on the modal stack, so overlays opened from inside close
// with it and paint above it. A view that must react when the dialog closes itself
// (Escape, a press outside, its parent closing) gives it a close hook; otherwise it reads
// `is_open` when it next renders. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <kelvane/overlay/dialog/modal_stack.hpp>
#include <ui/element.hpp>
#include <ui/element_id.hpp>
#include <ui/entity_id.hpp>
#include <ui/fn.hpp>
#include <ui/focus.hpp>
#include <ui/shared_string.hpp>

namespace ui {
class App;
class Window;
} // namespace ui

namespace kelvane::overlay::dialog {

class DialogState : public std::enable_shared_from_this<DialogState> {
 public:
  static std::shared_ptr<DialogState> create(ui::App& app);

  bool is_open() const { return open_; }
  // Opens the dialog over the window's open layers and moves focus into it.
  void on_open(ui::Window& window, ui::App& app);
  // Closes it and the layers opened from it; focus goes back when it was still inside.
  void on_close(ui::Window& window, ui::App& app);

  int layer() const { return layer_; }
  std::optional<LayerId> layer_id() const;
  const ui::FocusHandle& focus_handle() const { return focus_; }

 private:
  friend class Dialog;
  explicit DialogState(ui::FocusHandle focus) : focus_(std::move(focus)) {}
  // The dialog closing itself: the owner's hook first, then on_close (which does nothing
  // when the hook closed it already).
  void close_itself(ui::Window& window, ui::App& app);

  std::optional<LayerId> parent_;
  std::optional<ui::FocusHandle> restore_focus_;
  std::optional<std::pair<OwnerToken, LayerId>> registration_;
  int layer_ = 100;
  bool close_on_escape_ = true;
  bool close_on_outside_press_ = true;
  bool rendered_ = false; // whether a render has published the parent yet
  std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>> close_hook_; // from the last render
  ui::FocusHandle focus_;
  bool open_ = false;
};

class Dialog {
 public:
  Dialog(ui::ElementId id, std::shared_ptr<DialogState> state)
      : id_(std::move(id)), state_(std::move(state)) {}

  Dialog&& title(ui::SharedString text) && {
    title_ = std::move(text);
    return std::move(*this);
  }
  Dialog&& title_weight(float weight) && {
    title_weight_ = weight;
    return std::move(*this);
  }
  Dialog&& width(float px) && {
    width_ = px;
    return std::move(*this);
  }
  Dialog&& height_ratio(float ratio) && {
    height_ratio_ = ratio;
    return std::move(*this);
  }
  template <ui::IntoElement E> Dialog&& child(E&& element) && {
    children_.push_back(ui::into_any_element(std::forward<E>(element)));
    return std::move(*this);
  }
  template <ui::IntoElement E> Dialog&& action(E&& element) && {
    actions_.push_back(ui::into_any_element(std::forward<E>(element)));
    return std::move(*this);
  }
  Dialog&& close_on_escape(bool on) && {
    close_on_escape_ = on;
    return std::move(*this);
  }
  Dialog&& close_on_outside_press(bool on) && {
    close_on_outside_press_ = on;
    return std::move(*this);
  }
  // Runs when the dialog closes itself, before it is marked closed; the hook may run
  // the state's on_close itself. The state keeps it until the next render: a hook that
  // held the state strongly would keep it alive for good.
  Dialog&& on_close(ui::Fn<void(ui::Window&, ui::App&)> hook) && {
    close_hook_ = std::make_shared<ui::Fn<void(ui::Window&, ui::App&)>>(std::move(hook));
    return std::move(*this);
  }
  Dialog&& align_top(bool on = true) && {
    align_top_ = on;
    return std::move(*this);
  }
  Dialog&& sheet(bool on = true) && {
    sheet_ = on;
    return std::move(*this);
  }
  Dialog&& sectioned(bool on) && {
    sectioned_ = on;
    return std::move(*this);
  }
  Dialog&& flush_body(bool on = true) && {
    flush_body_ = on;
    return std::move(*this);
  }

  ui::AnyElement render(ui::Window& window, ui::App& app) &&;

 private:
  ui::ElementId id_;
  std::shared_ptr<DialogState> state_;
  std::optional<ui::SharedString> title_;
  std::optional<float> title_weight_;
  std::optional<float> width_;
  std::optional<float> height_ratio_;
  std::vector<ui::AnyElement> children_;
  std::vector<ui::AnyElement> actions_;
  bool close_on_escape_ = true;
  bool close_on_outside_press_ = true;
  std::shared_ptr<ui::Fn<void(ui::Window&, ui::App&)>> close_hook_;
  bool align_top_ = false;
  bool sheet_ = false;
  bool sectioned_ = true;
  bool flush_body_ = false;
};

// The panel sizes for a window of `viewport`: the width asked for (or the default) and
// the caps on width and height.
struct DialogSizes {
  float width;
  float max_width;
  float max_height;
};
DialogSizes dialog_sizes(ui::Size viewport, std::optional<float> width,
                         std::optional<float> height_ratio, bool sheet);

// The focus a dialog gave back last; a tooltip whose anchor receives exactly this focus
// does not open. And the one tooltip of the application that may be open.
struct OverlayFocus {
  std::optional<ui::FocusHandle> restore_focus;
  std::optional<ui::EntityId> active_tooltip;
};
void set_restore_focus(const ui::FocusHandle& handle, ui::App& app);

} // namespace kelvane::overlay::dialog

namespace kelvane::overlay {
using dialog::OverlayFocus;
} // namespace kelvane::overlay
