// The default-player part of the settings dialog's general tab: whether this program
// opens MP3 files on this desktop, and a button to the desktop's own page for choosing.
//
// The panel never changes the default itself. Both system operations block (they read
// files and may start a program), so they run on background threads; each answer comes
// back in a foreground task and is applied only when it belongs to the latest check.
// The check runs at each opening of the dialog, after an attempt to open the desktop's
// page, and whenever the main window becomes active again. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include <tembro/platform/default_player.hpp>
#include <ui/elements/div.hpp>
#include <ui/entity.hpp>
#include <ui/subscription.hpp>
#include <ui/task.hpp>
#include <ui/window.hpp>

namespace tembro::views::settings::default_player {

using tembro::platform::default_player::DefaultPlayerStatus;

enum class OpenOutcome : std::uint8_t { Opened, Failed };

// What one check found: the status, and whether this desktop has a settings page for
// default applications that the program knows how to open.
struct DefaultPlayerAnswer {
  DefaultPlayerStatus status = DefaultPlayerStatus::Unknown;
  bool settings_page = false;
  friend bool operator==(const DefaultPlayerAnswer&, const DefaultPlayerAnswer&) = default;
};

struct DefaultPlayerOps {
  // Blocking; run on a background thread.
  std::function<DefaultPlayerAnswer()> check;
  std::function<tl::expected<void, std::string>()> open;

  // The process's own desktop: the XDG files and the desktop's known settings tools.
  static DefaultPlayerOps system();
};

class DefaultPlayerPanel {
 public:
  using Cx = ui::Context<DefaultPlayerPanel>;

  // Observes the activation of `window` for the panel's whole life.
  static ui::Entity<DefaultPlayerPanel> create(DefaultPlayerOps ops, ui::Window& window,
                                               ui::App& app);

  // Starts a check; the answer on screen stays until the new one arrives.
  void refresh(Cx& cx);
  void apply_status(std::uint64_t request, DefaultPlayerAnswer answer, Cx& cx);
  // The button: one attempt at a time.
  void open_settings(Cx& cx);
  void apply_open_outcome(tl::expected<void, std::string> result, Cx& cx);
  void on_window_activation(bool active, Cx& cx);

  ui::Div render(ui::Window& window, Cx& cx);

  std::uint64_t request() const { return request_; }
  const std::optional<DefaultPlayerAnswer>& answer() const { return answer_; }
  const std::optional<OpenOutcome>& outcome() const { return outcome_; }
  bool opening() const { return opening_; }

 private:
  explicit DefaultPlayerPanel(DefaultPlayerOps ops) : ops_(std::move(ops)) {}

  ui::Subscription activation_;
  DefaultPlayerOps ops_;
  std::uint64_t request_ = 0;
  std::optional<DefaultPlayerAnswer> answer_;
  std::optional<OpenOutcome> outcome_;
  bool opening_ = false;
};

} // namespace tembro::views::settings::default_player
