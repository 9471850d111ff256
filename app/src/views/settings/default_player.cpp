/*
 * Shows whether the program is the system's default player and offers a button that opens the
 * desktop's default-apps settings. The slow calls run as background tasks; each coroutine then
 * hands its result back to the panel through a weak handle, and apply_status or apply_open_outcome
 * stores it for render to draw. A check starts when the window becomes active and again after each
 * attempt to open the settings. Requests are numbered so that a late answer cannot replace a newer
 * one.
 */
#include <tembro/views/settings/default_player.hpp>

#include <utility>

#include <kelvane/button/button.hpp>
#include <kelvane/theme/theme.hpp>
#include <tembro_core/logging/log.hpp>

#include "views/settings/text.hpp"

namespace tembro::views::settings::default_player {
namespace {

namespace platform = tembro::platform::default_player;

constexpr const char* kLogTarget = "tembro::views::settings::default_player";

// Maps the stored answer to a text key; an empty optional means that no check has finished yet,
// which differs from a finished check that came back Unknown.
std::string_view status_key(const std::optional<DefaultPlayerAnswer>& answer) {
  if (!answer) return "settings.default_player.checking";
  switch (answer->status) {
  case DefaultPlayerStatus::IsDefault:
    return "settings.default_player.is_default";
  case DefaultPlayerStatus::NotDefault:
    return "settings.default_player.not_default";
  case DefaultPlayerStatus::NotInstalled:
    return "settings.default_player.not_installed";
  case DefaultPlayerStatus::Unknown:
    return "settings.default_player.unknown";
  }
  // Reached only for a value outside the listed enumerators, which is shown like Unknown.
  return "settings.default_player.unknown";
}

} // namespace

// Builds the operations that ask the real desktop. The check reads the process environment on each
// call, and settings_page is true when that desktop has a command for its default-apps page.
DefaultPlayerOps DefaultPlayerOps::system() {
  return DefaultPlayerOps{
      .check =
          [] {
            const platform::DesktopEnvironment env = platform::DesktopEnvironment::from_process();
            return DefaultPlayerAnswer{platform::check_default(env),
                                       platform::default_apps_command(env).has_value()};
          },
      .open = [] { return platform::sys::open_default_apps(); },
  };
}

ui::Entity<DefaultPlayerPanel> DefaultPlayerPanel::create(DefaultPlayerOps ops, ui::Window& window,
                                                          ui::App& app) {
  return app.new_entity<DefaultPlayerPanel>([&](Cx& cx) {
    DefaultPlayerPanel panel(std::move(ops));
    // The panel owns the observation, so the callback stays registered as long as the panel holds
    // it.
    panel.activation_ =
        cx.observe_window_activation(window, [](DefaultPlayerPanel& p, ui::Window& w, Cx& pcx) {
          p.on_window_activation(w.is_window_active(), pcx);
        });
    return panel;
  });
}

void DefaultPlayerPanel::refresh(Cx& cx) {
  // Each refresh takes the next number, and the coroutine carries it along as the mark of its
  // request. The old answer stays on screen meanwhile, because answer_ is not cleared here.
  const std::uint64_t request = ++request_;
  // The check is copied into the coroutine, so the background job never touches the panel. The
  // weak handle keeps a pending check from holding the panel alive.
  cx.spawn([check = ops_.check, request](ui::WeakEntity<DefaultPlayerPanel> self,
                                         ui::AsyncApp cx) -> ui::Task<void> {
      // Named before it is awaited: GCC 12 destroys a co_await's temporaries twice.
      ui::Task<DefaultPlayerAnswer> job = cx.background().spawn([check] { return check(); });
      DefaultPlayerAnswer answer = co_await std::move(job);
      (void)cx.update(
          self, [&](DefaultPlayerPanel& p, Cx& pcx) { p.apply_status(request, answer, pcx); });
    }).detach();
}

void DefaultPlayerPanel::apply_status(std::uint64_t request, DefaultPlayerAnswer answer, Cx& cx) {
  // Drops an overtaken answer: if request 1 finishes after request 2 was started, request_ is 2
  // and the result of 1 is ignored.
  if (request != request_) return;
  answer_ = answer;
  cx.notify();
}

void DefaultPlayerPanel::open_settings(Cx& cx) {
  // One attempt at a time; opening_ stays set until apply_open_outcome clears it, and render shows
  // the button as loading and disabled while it is set.
  if (opening_) return;
  // Removes the line about the previous attempt, so it is not shown next to the new one.
  outcome_.reset();
  opening_ = true;
  cx.spawn([open = ops_.open](ui::WeakEntity<DefaultPlayerPanel> self,
                              ui::AsyncApp cx) -> ui::Task<void> {
      ui::Task<tl::expected<void, std::string>> job =
          cx.background().spawn([open] { return open(); });
      tl::expected<void, std::string> result = co_await std::move(job);
      (void)cx.update(self, [&](DefaultPlayerPanel& p, Cx& pcx) {
        p.apply_open_outcome(std::move(result), pcx);
      });
    }).detach();
  cx.notify();
}

void DefaultPlayerPanel::apply_open_outcome(tl::expected<void, std::string> result, Cx& cx) {
  // Cleared on success and failure alike, otherwise the button would stay disabled after a failed
  // attempt.
  opening_ = false;
  if (result) {
    outcome_ = OpenOutcome::Opened;
  } else {
    TEMBRO_LOG_WARN(kLogTarget, "default player: {}", result.error());
    outcome_ = OpenOutcome::Failed;
  }
  // Asks again after either outcome, as the stored status dates from before the attempt.
  refresh(cx);
  cx.notify();
}

void DefaultPlayerPanel::on_window_activation(bool active, Cx& cx) {
  // The user may have changed the default in another window, so returning to this one triggers a
  // new check; losing focus does nothing.
  if (active) refresh(cx);
}

ui::Div DefaultPlayerPanel::render(ui::Window&, Cx& cx) {
  const auto& colors = kelvane::theme::Theme::global(cx.app()).colors;
  // Until the first answer the button stays usable; afterwards it needs an installed
  // program and a page that this desktop has.
  const bool no_page = answer_ && !answer_->settings_page;
  const bool disabled =
      opening_ || no_page || (answer_ && answer_->status == DefaultPlayerStatus::NotInstalled);
  ui::WeakEntity<DefaultPlayerPanel> weak = cx.weak_entity();

  ui::Div root = ui::div();
  root.flex_col().gap(ui::rems(0.5f));
  root.child(ui::text(tr("settings.default_player.title")));
  root.child(ui::text(tr(status_key(answer_))));
  root.child(
      std::move(ui::div()
                    .flex_row()
                    .items_center()
                    .gap(ui::rems(0.75f))
                    .child(kelvane::button::Button("settings-default-player",
                                                   tr("settings.default_player.open_settings"))
                               .kind(kelvane::button::ButtonKind::Outlined)
                               .loading(opening_)
                               .disabled(disabled)
                               .on_click([weak](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                                 (void)weak.update(a, [](DefaultPlayerPanel& p, Cx& pcx) {
                                   p.open_settings(pcx);
                                 });
                               }))));
  if (outcome_) {
    root.child(ui::text(tr(*outcome_ == OpenOutcome::Opened ? "settings.default_player.opened"
                                                            : "settings.default_player.failed"))
                   .text_size(ui::px(12)));
  }
  root.child(ui::text(tr(no_page ? "settings.default_player.no_settings_page"
                                 : "settings.default_player.hint_settings"))
                 .text_size(ui::px(12))
                 .text_color(colors.on_surface_variant));
  return root;
}

} // namespace tembro::views::settings::default_player
