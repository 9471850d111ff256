/*
 * Shows the library's root folders and lets the user add, rescan and remove them through the
 * library controller. Reads are asynchronous: reload starts one under a new number, and
 * apply_roots takes the answer only if that number is still the latest. The controller arrives
 * through attach_library_ctl, which subscribes to it so that a notice leads to a new read and
 * other changes to a redraw. Removal takes two clicks on the same root, and render draws whatever
 * roots_ and confirm_remove_ hold at that moment.
 */
#include <tembro/views/settings/roots.hpp>

#include <algorithm>
#include <utility>

#include <base/utf8.hpp>
#include <kelvane/button/button.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/logging/log.hpp>
#include <ui/task.hpp>

#include "views/settings/text.hpp"

namespace tembro::views::settings::roots {
namespace {

constexpr const char* kLogTarget = "tembro::views::settings::roots";

using Paths = std::vector<std::filesystem::path>;

} // namespace

// Compares the text of the paths and never touches the disk: "/music/" equals "/music" and
// "/music//a" equals "/music/a", but "/music/../music" or a symbolic link to the folder counts as
// different.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Iterating a path yields its components; an empty one stands for a trailing or
  // repeated separator, which does not count.
  auto components = [](const std::filesystem::path& p) {
    std::vector<std::filesystem::path> parts;
    for (const std::filesystem::path& part : p) {
      if (!part.empty()) parts.push_back(part);
    }
    return parts;
  };
  return components(a) == components(b);
}

ui::Entity<RootsPanel> RootsPanel::create(LibrarySource library, ui::App& app) {
  return app.new_entity<RootsPanel>([&](Cx&) { return RootsPanel(std::move(library)); });
}

// Replaces the controller, or takes it away when ctl is empty. The old subscriptions go first so
// that the former controller can no longer trigger this panel, and reload comes last because it
// looks at library_ctl_.
void RootsPanel::attach_library_ctl(std::optional<ui::Entity<LibraryCtl>> ctl, Cx& cx) {
  subscriptions_.clear();
  if (ctl) {
    subscriptions_.push_back(cx.subscribe<tembro::library_ctl::Notice>(
        *ctl, [](RootsPanel& p, ui::Entity<LibraryCtl>, const tembro::library_ctl::Notice&,
                 Cx& pcx) { p.reload(pcx); }));
    // A plain redraw is enough here: render asks busy for the import and rescan state each time.
    subscriptions_.push_back(
        cx.observe(*ctl, [](RootsPanel&, ui::Entity<LibraryCtl>, Cx& pcx) { pcx.notify(); }));
  }
  library_ctl_ = std::move(ctl);
  confirm_remove_.reset();
  reload(cx);
}

// Needs both a controller and a source that yields a library; otherwise the list falls back to the
// default state.
void RootsPanel::reload(Cx& cx) {
  std::optional<tembro_library::actor::Library> library;
  if (library_ctl_ && library_) library = library_(cx.app());
  if (!library) {
    roots_ = RootsState{};
    cx.notify();
    return;
  }
  // Numbers the read so that a late answer can be told apart. If reads 4 and 5 overlap, the answer
  // to 4 is dropped whether it comes before or after that to 5.
  const std::uint64_t request = ++request_;
  // A list already on screen stays there while it is read again, instead of giving way to the
  // loading state.
  if (roots_.kind != RootsState::Kind::Loaded) roots_ = RootsState{RootsState::Kind::Loading, {}};
  cx.spawn([library = std::move(*library), request](ui::WeakEntity<RootsPanel> self,
                                                    ui::AsyncApp cx) -> ui::Task<void> {
      std::optional<tembro_library::LibraryResult<Paths>> reply =
          co_await ui::recv(library.roots());
      // No reply at all is treated as a closed library, so apply_roots has a single failure path.
      tembro_library::LibraryResult<Paths> result =
          reply ? std::move(*reply) : tl::unexpected(tembro_library::LibraryError::closed());
      (void)cx.update(
          self, [&](RootsPanel& p, Cx& pcx) { p.apply_roots(request, std::move(result), pcx); });
    }).detach();
  cx.notify();
}

void RootsPanel::apply_roots(std::uint64_t request, tembro_library::LibraryResult<Paths> result,
                             Cx& cx) {
  if (request != request_) return;
  if (result) {
    roots_ = RootsState{RootsState::Kind::Loaded, std::move(*result)};
  } else {
    TEMBRO_LOG_WARN(kLogTarget, "settings: cannot read the library roots: {}",
                    result.error().full_text());
    // A failed refresh keeps the last list that was read; only a panel that has none falls back to
    // the default state.
    if (roots_.kind != RootsState::Kind::Loaded) roots_ = RootsState{};
  }
  cx.notify();
}

bool RootsPanel::busy(const ui::App& app) const {
  if (!library_ctl_) return false;
  const LibraryCtl& ctl = library_ctl_->read(app);
  return ctl.importing() || ctl.rescanning();
}

void RootsPanel::on_add_click(Cx& cx) {
  if (!library_ctl_) return;
  library_ctl_->update(cx.app(),
                       [](LibraryCtl& c, LibraryCtl::Cx& ccx) { c.pick_folder_to_import(ccx); });
}

void RootsPanel::on_rescan_click(Cx& cx) {
  if (!library_ctl_) return;
  library_ctl_->update(cx.app(), [](LibraryCtl& c, LibraryCtl::Cx& ccx) { c.rescan(ccx); });
  cx.notify();
}

// The first click only marks the root, and a click on another root moves the mark: A, then B,
// removes nothing, and a second B removes B. The root argument must not refer into confirm_remove_
// or roots_, since both change while it is still in use; render's callback passes its own copy.
void RootsPanel::on_remove_click(const std::filesystem::path& root, Cx& cx) {
  if (!confirm_remove_ || !same_path(*confirm_remove_, root)) {
    confirm_remove_ = root;
    cx.notify();
    return;
  }
  confirm_remove_.reset();
  if (library_ctl_) {
    library_ctl_->update(cx.app(),
                         [&](LibraryCtl& c, LibraryCtl::Cx& ccx) { c.remove_root(root, ccx); });
  }
  // A read still under way must not bring the removed root back.
  ++request_;
  if (roots_.kind == RootsState::Kind::Loaded) {
    // Takes the row away at once rather than waiting for the next read.
    std::erase_if(roots_.roots, [&](const std::filesystem::path& p) { return same_path(p, root); });
  }
  cx.notify();
}

ui::Div RootsPanel::render(ui::Window&, Cx& cx) {
  ui::App& app = cx.app();
  const auto& colors = kelvane::theme::Theme::global(app).colors;
  const bool is_busy = busy(app);
  // The buttons need a controller but not a finished list, so they already work while the first
  // read is under way.
  const bool usable = library_ctl_.has_value() && roots_.kind != RootsState::Kind::Unavailable;
  ui::WeakEntity<RootsPanel> weak = cx.weak_entity();
  auto muted = [&](std::string_view key) {
    return ui::text(tr(key)).text_color(colors.on_surface_variant);
  };

  ui::Div root = ui::div();
  root.w_full().flex_col().gap(ui::rems(0.75f)).text_color(colors.on_surface);
  root.child(ui::text(tr("settings.roots.title")));
  root.child(muted("settings.roots.hint").text_size(ui::px(12)));

  switch (roots_.kind) {
  case RootsState::Kind::Unavailable:
    root.child(muted("settings.roots.unavailable"));
    break;
  case RootsState::Kind::Loading:
    // An empty element holds the place of the list, with no message for what is usually a brief
    // wait.
    root.child(ui::div());
    break;
  case RootsState::Kind::Loaded:
    if (roots_.roots.empty()) {
      root.child(muted("settings.roots.empty"));
      break;
    }
    {
      ui::Div list = ui::div();
      list.flex_col();
      for (std::size_t i = 0; i < roots_.roots.size(); ++i) {
        const std::filesystem::path& path = roots_.roots[i];
        // At most one mark exists, so arming another row turns this one back to its plain remove
        // button on the next render.
        const bool armed = confirm_remove_ && same_path(*confirm_remove_, path);
        // Only the label goes through to_valid, because a file name may hold bytes that are not
        // UTF-8. The click callback captures the untouched path by value, so removal names the
        // real folder and does not depend on the row's index, which may have shifted by then.
        list.child(std::move(
            ui::div()
                .flex_row()
                .items_center()
                .gap(ui::rems(0.75f))
                .p_y(ui::rems(0.25f))
                .border_b(1)
                .border_color(colors.neutral_alpha_200)
                .child(ui::div().flex_1().min_w(ui::px(0)).child(
                    ui::text(ui::SharedString(base::utf8::to_valid(path.native())))))
                .child(kelvane::button::Button(
                           ui::ElementId("settings-root-remove", static_cast<std::int64_t>(i)),
                           tr(armed ? "settings.roots.confirm_remove" : "settings.roots.remove"))
                           .size(kelvane::button::ButtonSize::Small)
                           .variant(kelvane::button::ButtonVariant{kelvane::button::Role::Error})
                           .kind(armed ? kelvane::button::ButtonKind::Filled
                                       : kelvane::button::ButtonKind::Outlined)
                           .on_click([weak, path](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                             (void)weak.update(
                                 a, [&](RootsPanel& p, Cx& pcx) { p.on_remove_click(path, pcx); });
                           }))));
      }
      root.child(std::move(list));
    }
    break;
  }

  ui::Div buttons = ui::div();
  buttons.flex_row().items_center().gap(ui::rems(0.5f));
  buttons.child(kelvane::button::Button("settings-root-add", tr("settings.roots.add"))
                    .disabled(!usable || is_busy)
                    .on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                      (void)weak.update(a, [](RootsPanel& p, Cx& pcx) { p.on_add_click(pcx); });
                    }));
  buttons.child(kelvane::button::Button("settings-root-rescan", tr("settings.roots.rescan"))
                    .kind(kelvane::button::ButtonKind::Outlined)
                    .disabled(!usable || is_busy)
                    .loading(is_busy)
                    .on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                      (void)weak.update(a, [](RootsPanel& p, Cx& pcx) { p.on_rescan_click(pcx); });
                    }));
  // The same flag that disables both buttons adds this note, so the user can see why they do not
  // respond.
  if (is_busy) buttons.child(muted("settings.roots.busy").text_size(ui::px(12)));
  root.child(std::move(buttons));
  root.child(muted("settings.roots.remove_note").text_size(ui::px(12)));
  return root;
}

} // namespace tembro::views::settings::roots
