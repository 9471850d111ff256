// The files handed to the running program: file addresses from the desktop, and the
// open-paths task that gathers every request of the open-request channel into batches
// for the player.
//
// The channel has many senders (the desktop's address handler on the main thread, the
// single-instance server's connection threads) and the task as its one receiver. A
// request's flags act at once (bring the main window forward, open the picture-in-
// picture window); its paths join the pending batch, which is opened after requests stop
// arriving for one settle wait, or after the fifth settle wait at the latest. Main thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <base/channel.hpp>
#include <tembro/instance/instance.hpp>
#include <ui/app.hpp>
#include <ui/task.hpp>

namespace tembro::open_paths {

inline constexpr const char* kLogTarget = "tembro::open_paths";

// The path of each usable "file://" address (optional host "localhost"), percent-decoded
// to the file name's bytes (UTF-8 or not), in input order; other texts, other hosts and
// decodes that hold a NUL are left out.
std::vector<std::filesystem::path> arg_to_path(const std::vector<std::string>& texts);

// The paths in what the desktop hands over: file addresses decoded, every other text
// taken as a path, then resolved against the working folder.
std::vector<std::filesystem::path> system_paths(const std::vector<std::string>& texts,
                                                const std::filesystem::path& working_dir);

// Sends one request (activate, no picture-in-picture) with the paths of one call of the
// desktop's address handler, also when none is left; a failed send is ignored.
void on_open_urls(const std::vector<std::string>& texts,
                  const base::Sender<instance::OpenRequest>& requests,
                  const std::filesystem::path& working_dir);

struct TaskOptions {
  std::chrono::milliseconds settle{200};
  int settle_waits = 5;
  // What a batch is handed to; none: Player::open_paths through PlayerHandle.
  std::function<void(std::vector<std::filesystem::path>, ui::App&)> open;
  // What activate and pip do; none: raise the main window, open the picture-in-picture
  // window (or bring the open one forward).
  std::function<void(ui::App&)> activate;
  std::function<void(ui::App&)> open_pip;
};

// The task's body; ends when every sender is gone.
ui::Task<void> run(std::vector<std::filesystem::path> pending,
                   base::Receiver<instance::OpenRequest> requests, ui::AsyncApp cx,
                   TaskOptions options = {});

// Starts the task, detached, with the command-line paths as its first batch.
void start(std::vector<std::filesystem::path> command_line_paths,
           base::Receiver<instance::OpenRequest> requests, ui::App& app, TaskOptions options = {});

} // namespace tembro::open_paths
