/*
 * Turns texts from the command line or the desktop into audio paths and feeds them to the player
 * in batches. on_open_urls resolves the texts and sends them as a request; the task begun by start
 * receives requests, applies their window flags at once and holds their paths until arrivals
 * settle. Files that reach the program as several quick requests are thus opened together. The
 * task ends when the request channel is closed and no paths are pending.
 */
#include <tembro/open_paths/open_paths.hpp>

#include <utility>

#include <base/ascii.hpp>
#include <tembro/cli/resolve.hpp>
#include <tembro/instance/message.hpp>
#include <tembro/player/player.hpp>
#include <tembro/state/globals.hpp>
#include <tembro/views/pip/pip.hpp>
#include <tembro_core/logging/log.hpp>
#include <ui/window.hpp>

namespace tembro::open_paths {

namespace {

// Gives -1 for a character that is no hex digit, which arg_to_path uses to leave a malformed
// escape as it stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_file_scheme(std::string_view text) {
  if (text.size() < 8) return false;
  // The scheme's letters in any case; the slashes as they stand.
  return base::ascii::iequals(text.substr(0, 4), "file") && text.substr(4, 3) == "://";
}

} // namespace

std::vector<std::filesystem::path> arg_to_path(const std::vector<std::string>& texts) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& text : texts) {
    if (!starts_with_file_scheme(text)) continue;
    std::string_view rest = std::string_view(text).substr(7);
    if (rest.size() >= 9 && rest.starts_with("localhost")) rest.remove_prefix(9);
    // What follows the optional "localhost" must be an absolute path; a URL that names another
    // host fails here.
    if (rest.empty() || rest.front() != '/') continue;
    std::string decoded;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // Both digits must lie inside the text, so a trailing "%4" is copied as it is, and so is
      // "%zz".
      if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
          hex_value(rest[i + 2]) >= 0) {
        // For "%41" this is 4 * 16 + 1 = 65, the letter A; the loop's own step then passes the
        // last digit.
        decoded += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
        i += 2;
      } else {
        decoded += rest[i];
      }
    }
    // "%00" would cut the path short for the system's calls and name another file. Any
    // other byte stands: a Linux file name is bytes, and a Latin-1 name is still a file.
    if (decoded.find('\0') != std::string::npos) continue;
    paths.emplace_back(std::move(decoded));
  }
  return paths;
}

// Takes URLs and plain paths mixed, keeping their order. A file URL that cannot be decoded adds
// nothing, and is not tried as a plain path.
std::vector<std::filesystem::path> system_paths(const std::vector<std::string>& texts,
                                                const std::filesystem::path& working_dir) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& text : texts) {
    if (starts_with_file_scheme(text)) {
      std::vector<std::filesystem::path> one = arg_to_path({text});
      paths.insert(paths.end(), one.begin(), one.end());
    } else {
      paths.emplace_back(text);
    }
  }
  return cli::resolve_audio_paths(paths, working_dir);
}

void on_open_urls(const std::vector<std::string>& texts,
                  const base::Sender<instance::OpenRequest>& requests,
                  const std::filesystem::path& working_dir) {
  // The receiver may be gone already; a failed send is normal then.
  (void)requests.send(instance::OpenRequest{system_paths(texts, working_dir), true, false});
}

// The task's loop: wait for paths, let them settle, open them as one batch. The arguments are
// taken by value because the coroutine's frame must own them across its suspensions.
ui::Task<void> run(std::vector<std::filesystem::path> pending,
                   base::Receiver<instance::OpenRequest> requests, ui::AsyncApp cx,
                   TaskOptions options) {
  // Called as soon as a request is received, so the window does not wait for the paths to settle.
  // The hooks in options replace the real actions when they are set.
  auto flags = [&](const instance::OpenRequest& request) {
    (void)cx.update([&](ui::App& app) {
      if (request.activate) {
        if (options.activate)
          options.activate(app);
        else
          state::activate_main_window(app);
      }
      if (!request.pip) return;
      if (options.open_pip)
        options.open_pip(app);
      else
        views::pip::open_window(app);
    });
  };
  for (;;) {
    // Skipped at first when the command line gave paths. A request that carries only flags leaves
    // pending empty, and the wait goes on.
    while (pending.empty()) {
      std::optional<instance::OpenRequest> request = co_await ui::next(requests);
      if (!request) co_return;
      flags(*request);
      pending = std::move(request->paths);
    }
    // Each round waits once and then drains the channel. A round that took nothing ends the
    // settling; settle_waits caps the rounds, so a steady stream of requests cannot hold the batch
    // back for good. With a cap of 3, the batch opens after the third wait at the latest.
    for (int waits = 1;; ++waits) {
      co_await cx.timer(options.settle);
      bool took = false;
      while (auto request = requests.try_recv()) {
        took = true;
        flags(*request);
        pending.insert(pending.end(), request->paths.begin(), request->paths.end());
      }
      if (!took || waits >= options.settle_waits) break;
    }
    // Leaves pending empty, which the wait at the top of the loop relies on.
    std::vector<std::filesystem::path> batch = std::exchange(pending, {});
    TEMBRO_LOG_INFO(kLogTarget, "open: {} paths", batch.size());
    (void)cx.update([&](ui::App& app) {
      if (options.open) {
        options.open(std::move(batch), app);
        return;
      }
      // Without a player in the app's globals the batch is dropped.
      if (!app.has_global<player::PlayerHandle>()) return;
      player::PlayerHandle::get(app).update(app, [&](player::Player& p, player::Player::Cx& pcx) {
        p.open_paths(std::move(batch), pcx);
      });
    });
  }
}

void start(std::vector<std::filesystem::path> command_line_paths,
           base::Receiver<instance::OpenRequest> requests, ui::App& app, TaskOptions options) {
  // The lambda is mutable so that its captures can be moved on into run's own parameters.
  app.spawn([paths = std::move(command_line_paths), requests = std::move(requests),
             options = std::move(options)](ui::AsyncApp cx) mutable {
       return run(std::move(paths), std::move(requests), cx, std::move(options));
     })
      .detach();
}

} // namespace tembro::open_paths
