/*
 * Shows previous, play or pause, and next buttons on a taskbar entry and turns clicks on them into
 * player commands. State flows one way: PlayerObserver reduces the player to two flags and queues
 * them when they differ, and run_thread rebuilds the buttons from the latest flags and icon size.
 * Clicks flow back through TaskbarHook and button_task, which runs them on the UI side. The
 * backend belongs to the taskbar thread alone, while the recording backend writes its calls to a
 * locked log that other threads can read.
 */
#include <tembro/platform/taskbar.hpp>

#include <cmath>

#include <tembro/player/player.hpp>
#include <tembro_core/i18n/translate.hpp>
#include <tembro_core/logging/log.hpp>

namespace tembro::platform::taskbar {
// A scale of 1.3 gives 20.8 and so 21 pixels; scales below 1 still give 16.
std::uint32_t icon_size(float scale) {
  // Rounded up, so that an icon is never drawn smaller than its design.
  return static_cast<std::uint32_t>(std::ceil(16.0 * std::max(static_cast<double>(scale), 1.0)));
}

// The ids 1 to 3 must match those in on_button_click. The count and order stay fixed, so an update
// fits the buttons added earlier; without a song the outer two are only disabled.
std::vector<ToolbarButton> build_buttons(bool has_song, bool playing, std::uint32_t size) {
  using tembro_core::i18n::t;
  return {
      {1, Glyph::Previous, size, std::string(t("platform.previous")), has_song},
      {2, playing ? Glyph::Pause : Glyph::Play, size,
       std::string(t(playing ? "platform.pause" : "platform.play")), true},
      {3, Glyph::Next, size, std::string(t("platform.next")), has_song},
  };
}

void TaskbarLog::add(TaskbarCall call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so the caller can read it while the taskbar thread goes on
// adding.
std::vector<TaskbarCall> TaskbarLog::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Searches from the newest call backwards. Failed adds count too, as the log holds what was asked
// for.
std::vector<ToolbarButton> TaskbarLog::last_buttons() const {
  std::lock_guard lock(mutex_);
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    if (it->kind == TaskbarCall::Kind::Add || it->kind == TaskbarCall::Kind::Update)
      return it->buttons;
  }
  return {};
}

RecordingTaskbar::~RecordingTaskbar() {
  log_->add({TaskbarCall::Kind::Release, 0, {}, true});
}

// Returning false makes run_thread skip every later add and update.
bool RecordingTaskbar::create_list() {
  log_->add({TaskbarCall::Kind::CreateList, 0, {}, has_list_});
  if (!has_list_)
    TEMBRO_LOG_WARN(kLogTarget,
                    "cannot create the taskbar list: this desktop has no thumbnail toolbar");
  return has_list_;
}

void RecordingTaskbar::create_icons(std::uint32_t size) {
  log_->add({TaskbarCall::Kind::CreateIcons, size, {}, true});
}

bool RecordingTaskbar::add_buttons(std::span<const ToolbarButton> buttons) {
  log_->add({TaskbarCall::Kind::Add,
             buttons.empty() ? 0 : buttons[0].icon_size,
             {buttons.begin(), buttons.end()},
             !fail_add_});
  return !fail_add_;
}

bool RecordingTaskbar::update_buttons(std::span<const ToolbarButton> buttons) {
  log_->add({TaskbarCall::Kind::Update,
             buttons.empty() ? 0 : buttons[0].icon_size,
             {buttons.begin(), buttons.end()},
             true});
  return true;
}

// Owns the backend and, on return, destroys it on this thread. Without a list it keeps taking
// commands, so Stop still works.
void run_thread(base::Sender<ThreadReady> ready, base::Receiver<TaskbarCommand> commands,
                std::unique_ptr<TaskbarBackend> backend, float scale) {
  const bool has_list = backend->create_list();
  std::uint32_t size = icon_size(scale);
  backend->create_icons(size);
  ready.send({has_list});
  // Only one answer is sent; dropping the sender lets go of the channel early.
  ready.reset();

  TaskbarCommand::SetState state;
  bool buttons_added = false;
  while (std::optional<TaskbarCommand> command = commands.recv()) {
    if (std::holds_alternative<TaskbarCommand::Stop>(command->value)) break;
    if (const auto* set = std::get_if<TaskbarCommand::SetState>(&command->value)) {
      state = *set;
    } else if (std::holds_alternative<TaskbarCommand::EntryCreated>(command->value)) {
      // A new taskbar entry has no buttons yet. The last state is kept, so they are added again
      // below without a new SetState.
      buttons_added = false;
    } else if (const auto* changed = std::get_if<TaskbarCommand::ScaleChanged>(&command->value)) {
      size = icon_size(changed->scale);
      backend->create_icons(size);
    }
    if (!has_list) continue;
    const std::vector<ToolbarButton> buttons = build_buttons(state.has_song, state.playing, size);
    if (!buttons_added) {
      // A failed add falls through to an update in the same round, and if that works the buttons
      // count as present.
      if (backend->add_buttons(buttons)) {
        buttons_added = true;
        continue;
      }
      TEMBRO_LOG_DEBUG(kLogTarget, "taskbar add buttons: failed");
    }
    if (backend->update_buttons(buttons))
      buttons_added = true;
    else
      TEMBRO_LOG_DEBUG(kLogTarget, "taskbar update buttons: failed");
  }
}

// Stop has to be queued before the join, or the thread would stay blocked waiting for a command.
ThreadOwner::~ThreadOwner() {
  commands_.send({TaskbarCommand::Stop{}});
  if (thread_.joinable()) thread_.join();
}

// Returns false for an unknown id, so the caller can tell that the click was not handled here.
bool TaskbarHook::on_button_click(std::uint32_t id) const {
  using tembro_core::keymap::Command;
  switch (id) {
  case 1:
    clicks.send(Command::PrevTrack);
    return true;
  case 2:
    clicks.send(Command::TogglePlay);
    return true;
  case 3:
    clicks.send(Command::NextTrack);
    return true;
  default:
    return false;
  }
}

void TaskbarHook::on_entry_created() const {
  handle->send({TaskbarCommand::EntryCreated{}});
}

void TaskbarHook::on_scale_changed(float scale) const {
  handle->send({TaskbarCommand::ScaleChanged{scale}});
}

ui::Task<void> button_task(base::Receiver<tembro_core::keymap::Command> clicks,
                           media_session::CommandRunner run, ui::AsyncApp cx) {
  while (std::optional<tembro_core::keymap::Command> command = co_await ui::next(clicks)) {
    const tembro_core::keymap::Command c = *command;
    UI_CO_TRY(cx.update([&](ui::App& app) { run(c, app); }));
  }
}

TaskbarCommand::SetState player_state(const player::Player& player) {
  return {player.queue().current.has_value(), !player.silence()};
}

// Player changes that leave both flags alone, such as a moving position, cause no taskbar work.
void PlayerObserver::on_player_changed(const player::Player& player) {
  const TaskbarCommand::SetState now = player_state(player);
  if (now == sent) return;
  sent = now;
  handle->send({now});
}

} // namespace tembro::platform::taskbar
