// The taskbar's thumbnail buttons: previous, play or pause, and next, kept in step with
// the player by a "taskbar" thread of their own.
//
// The thread owns the desktop's side (the TaskbarBackend) and the icons. Other threads
// reach it only through its command channel: the player observer sends the two flags the
// buttons show when they change, and the main window's hook sends a new taskbar button or
// a new scale. After each command the thread rebuilds the three buttons and hands them to
// the backend, adding them the first time and updating them after. A click comes back
// through the hook as a command on the click channel, which a foreground task runs. The
// thread's owner (ThreadOwner) stops it and waits for it.
//
// Linux desktops have no thumbnail toolbar, so the program's backend records what it was
// asked to show and draws nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <base/channel.hpp>
#include <tembro/platform/media_session.hpp>
#include <tembro_core/keymap/keymap.hpp>
#include <ui/app.hpp>
#include <ui/task.hpp>

namespace tembro::platform::taskbar {

inline constexpr const char* kLogTarget = "tembro::platform::taskbar";

struct TaskbarCommand {
  struct SetState {
    bool has_song = false;
    bool playing = false;
    friend bool operator==(const SetState&, const SetState&) = default;
  };
  // The desktop made a new taskbar entry for the window: the buttons go on again.
  struct EntryCreated {
    friend bool operator==(const EntryCreated&, const EntryCreated&) = default;
  };
  struct ScaleChanged {
    float scale = 1; // the window's scale factor
    friend bool operator==(const ScaleChanged&, const ScaleChanged&) = default;
  };
  // The owner's last word: the thread ends.
  struct Stop {
    friend bool operator==(const Stop&, const Stop&) = default;
  };
  std::variant<SetState, EntryCreated, ScaleChanged, Stop> value;
};

struct ThreadReady {
  bool has_list = false;
};

enum class Glyph : std::uint8_t { Previous, Play, Pause, Next };

// One button of the toolbar in the window's taskbar preview.
struct ToolbarButton {
  std::uint32_t id = 0; // 1 previous, 2 play/pause, 3 next
  Glyph icon = Glyph::Play;
  std::uint32_t icon_size = 16; // pixels
  std::string tooltip;          // the current language's text
  bool enabled = true;
  friend bool operator==(const ToolbarButton&, const ToolbarButton&) = default;
};

// The icons' size in pixels for a window scale: 16 at 1 and below, 24 at 1.5, 32 at 2.
std::uint32_t icon_size(float scale);

// The three buttons for the state, with the tooltips of the current language.
std::vector<ToolbarButton> build_buttons(bool has_song, bool playing, std::uint32_t icon_size);

// The desktop's side of the toolbar. Called on the taskbar thread only.
class TaskbarBackend {
 public:
  virtual ~TaskbarBackend() = default;
  // Whether the desktop offers a toolbar; the reason is logged when not.
  virtual bool create_list() = 0;
  // Makes the four icons at this size, dropping the ones made before.
  virtual void create_icons(std::uint32_t size) = 0;
  virtual bool add_buttons(std::span<const ToolbarButton> buttons) = 0;
  virtual bool update_buttons(std::span<const ToolbarButton> buttons) = 0;
};

// What a recording backend was asked, in order.
struct TaskbarCall {
  enum class Kind : std::uint8_t { CreateList, CreateIcons, Add, Update, Release };
  Kind kind = Kind::CreateList;
  std::uint32_t icon_size = 0;
  std::vector<ToolbarButton> buttons;
  bool succeeded = true;
};

class TaskbarLog {
 public:
  void add(TaskbarCall call);
  std::vector<TaskbarCall> calls() const;
  // The buttons of the last add or update; empty before the first.
  std::vector<ToolbarButton> last_buttons() const;

 private:
  mutable std::mutex mutex_;
  std::vector<TaskbarCall> calls_;
};

// Records every request in a log and shows nothing. `has_list` false stands for a
// desktop without a toolbar; `fail_add` makes every add fail, as a busy shell does.
class RecordingTaskbar final : public TaskbarBackend {
 public:
  explicit RecordingTaskbar(std::shared_ptr<TaskbarLog> log, bool has_list = true,
                            bool fail_add = false)
      : log_(std::move(log)), has_list_(has_list), fail_add_(fail_add) {}
  ~RecordingTaskbar() override;

  bool create_list() override;
  void create_icons(std::uint32_t size) override;
  bool add_buttons(std::span<const ToolbarButton> buttons) override;
  bool update_buttons(std::span<const ToolbarButton> buttons) override;

 private:
  std::shared_ptr<TaskbarLog> log_;
  bool has_list_;
  bool fail_add_;
};

// The taskbar thread's address: its command channel. Dropping the last reference closes
// the channel, which ends the thread.
class TaskbarHandle {
 public:
  explicit TaskbarHandle(base::Sender<TaskbarCommand> commands) : commands_(std::move(commands)) {}
  // A closed channel drops the command silently.
  void send(TaskbarCommand command) const { commands_.send(std::move(command)); }

 private:
  base::Sender<TaskbarCommand> commands_;
};

// The body of "taskbar": reports ready, then serves commands until Stop comes or the
// channel closes.
void run_thread(base::Sender<ThreadReady> ready, base::Receiver<TaskbarCommand> commands,
                std::unique_ptr<TaskbarBackend> backend, float scale);

// Owns the running thread: its destructor sends Stop and waits for the thread to end.
class ThreadOwner {
 public:
  ThreadOwner(base::Sender<TaskbarCommand> commands, std::thread thread)
      : commands_(std::move(commands)), thread_(std::move(thread)) {}
  ThreadOwner(const ThreadOwner&) = delete;
  ThreadOwner& operator=(const ThreadOwner&) = delete;
  ~ThreadOwner();

 private:
  base::Sender<TaskbarCommand> commands_;
  std::thread thread_;
};

// The main window's side of the buttons: their clicks, and what the desktop tells the
// window about its taskbar entry.
struct TaskbarHook {
  std::shared_ptr<TaskbarHandle> handle;
  base::Sender<tembro_core::keymap::Command> clicks;

  // A click on button 1, 2 or 3 queues its command; any other id is not ours (false).
  bool on_button_click(std::uint32_t id) const;
  // The desktop made a new taskbar entry for the window: the buttons go on again.
  void on_entry_created() const;
  void on_scale_changed(float scale) const;
};

// Runs each clicked command until the click channel ends.
ui::Task<void> button_task(base::Receiver<tembro_core::keymap::Command> clicks,
                           media_session::CommandRunner run, ui::AsyncApp cx);

// The player observer's memory: the pair last sent.
struct PlayerObserver {
  std::shared_ptr<TaskbarHandle> handle;
  TaskbarCommand::SetState sent;

  // Sends SetState when either flag differs from what was sent.
  void on_player_changed(const player::Player& player);
};

// The two flags the buttons show: a current song, and sound being produced.
TaskbarCommand::SetState player_state(const player::Player& player);

} // namespace tembro::platform::taskbar
