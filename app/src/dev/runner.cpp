// The input script's runner: one step at a time on the main window, each followed by its
// pause on the application's clock.
#include <tembro/dev/keys.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include <tembro_core/logging/log.hpp>
#include <ui/render/headless.hpp>
#include <ui/render/png.hpp>
#include <ui/window.hpp>

namespace tembro::dev {

namespace {

constexpr const char* kLogTarget = "tembro::dev";

// How often a pointer step looks whether the frame it must act on is drawn.
constexpr ui::Duration kFramePoll = std::chrono::microseconds(1000);

// Steps that act on what lies under the pointer. A wheel is left out: a wheel turned
// notch after notch does not wait for the frames between its notches.
bool is_pointer_step(const KeyAction& action) {
  return std::holds_alternative<PointerPress>(action) ||
         std::holds_alternative<PointerRelease>(action) || std::holds_alternative<PointerMove>(action);
}

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // A program reading our output follows the run line by line.
  std::fflush(stdout);
}

// The window's last frame, drawn again off screen, as NAME.png in the folder.
void write_shot(ui::Window& window, const std::filesystem::path& folder, const std::string& name) {
  static std::unique_ptr<ui::HeadlessRenderer> renderer;
  if (!renderer) {
    auto created = ui::HeadlessRenderer::create();
    if (!created) {
      TEMBRO_LOG_WARN(kLogTarget, "shot {}: no renderer: {}", name, created.error().full_text());
      return;
    }
    renderer = std::move(*created);
  }
  auto pixels = renderer->render(window.last_scene(), window.viewport_size(), window.scale_factor(),
                                 ui::black());
  if (!pixels) {
    TEMBRO_LOG_WARN(kLogTarget, "shot {}: {}", name, pixels.error().full_text());
    return;
  }
  const std::filesystem::path file = folder / (name + ".png");
  if (!ui::write_png(*pixels, file))
    TEMBRO_LOG_WARN(kLogTarget, "shot {}: cannot write {}", name, file.string());
}

} // namespace

ui::Task<void> run_keys(std::vector<KeyStep> steps, ui::AnyWindowHandle window, ui::AsyncApp cx,
                        RunOptions options) {
  auto write = [&](std::string_view line) {
    if (options.write_line)
      options.write_line(line);
    else
      print_line(line);
  };
  std::optional<std::filesystem::path> shot_dir = options.shot_dir;
  if (!shot_dir) {
    if (const char* env = std::getenv("TEMBRO_SHOT_DIR"); env && *env) shot_dir = env;
  }
  std::optional<std::filesystem::path> hold_dir = options.hold_dir;
  if (!hold_dir) {
    if (const char* env = std::getenv("TEMBRO_HOLD_DIR"); env && *env) hold_dir = env;
  }

  // The text after a STATE line's label.
  auto describe = [&](ui::Window& w, ui::App& app) {
    std::string own = options.describe ? options.describe(w, app) : std::string();
    return fmt::format("maximized={} bounds={}{}", w.is_maximized() ? "true" : "false",
                       ui::to_string(w.bounds()), own);
  };

  // The framework counts a click on its release, as the platform reports it: the release
  // after a double press carries the press's count, or a scripted double click would
  // arrive as a single one.
  int press_count = 1;
  co_await cx.timer(options.lead);
  for (KeyStep& step : steps) {
    // Pointer input is tested against the last frame drawn: what the steps before it
    // changed is drawn first, as a person sees it before acting. A window draws no two
    // frames closer than a frame interval, so a step right after another may find the
    // frame that shows it still waiting.
    if (is_pointer_step(step.action)) {
      auto pending = [&] {
        bool waiting = false;
        (void)cx.update([&](ui::App& outer) {
          (void)window.update(outer, [&](ui::Window& w, ui::App&) { waiting = w.frame_pending(); });
        });
        return waiting;
      };
      for (int polls = 0; polls < 1000 && pending(); ++polls)
        co_await cx.timer(kFramePoll);
    }
    write("KEY " + step.text);
    // The window may be gone: the step is then skipped, and the run goes on.
    (void)cx.update([&](ui::App& outer) {
      (void)window.update(outer, [&](ui::Window& w, ui::App& app) {
        std::visit(
            [&](auto& action) {
              using A = std::decay_t<decltype(action)>;
              if constexpr (std::is_same_v<A, PointerPress>) {
                press_count = action.click_count;
                w.inject_input(
                    ui::MouseDownEvent{action.button, action.position, {}, action.click_count});
              } else if constexpr (std::is_same_v<A, PointerRelease>) {
                w.inject_input(ui::MouseUpEvent{action.button, action.position, {}, press_count});
                press_count = 1;
              } else if constexpr (std::is_same_v<A, PointerMove>) {
                std::optional<ui::MouseButton> held;
                if (action.left_held) held = ui::MouseButton::Left;
                w.inject_input(ui::MouseMoveEvent{action.position, held, {}});
              } else if constexpr (std::is_same_v<A, PointerWheel>) {
                w.inject_input(ui::ScrollWheelEvent{
                    action.position,
                    ui::ScrollDelta{ui::ScrollDelta::Unit::Lines, {0, action.lines}},
                    {}});
              } else if constexpr (std::is_same_v<A, Keystroke>) {
                w.inject_input(ui::KeyDownEvent{action.chord, false});
                if (action.chord.key_char && !action.chord.modifiers.chords())
                  w.inject_input(ui::TextInputEvent{*action.chord.key_char});
                w.inject_input(ui::KeyUpEvent{action.chord});
              } else if constexpr (std::is_same_v<A, Shot>) {
                // The line comes once the file is written: a test that reads the picture
                // when it sees the line must find all of it.
                if (shot_dir) write_shot(w, *shot_dir, action.name);
                write("SHOT " + action.name);
              } else if constexpr (std::is_same_v<A, State>) {
                write(fmt::format("STATE {} {}", action.label, describe(w, app)));
              } else if constexpr (std::is_same_v<A, Hold> || std::is_same_v<A, Until>) {
                // Waits below, outside the update.
              }
            },
            step.action);
      });
    });
    if (const Hold* hold = std::get_if<Hold>(&step.action); hold && hold_dir) {
      const std::filesystem::path gate = *hold_dir / hold->name;
      std::error_code error;
      while (!std::filesystem::exists(gate, error))
        co_await cx.timer(options.hold_poll);
    }
    if (const Until* until = std::get_if<Until>(&step.action)) {
      const ui::Instant deadline = cx.now() + options.until_limit;
      std::optional<std::string> last;
      bool held = false;
      bool gone = false;
      for (;;) {
        bool shown = false;
        (void)cx.update([&](ui::App& outer) {
          (void)window.update(outer, [&](ui::Window& w, ui::App& app) {
            shown = true;
            last = state_field(describe(w, app), until->field);
          });
        });
        // A window that is gone has no state to wait for.
        if (!shown) {
          gone = true;
          break;
        }
        if (last == until->value) {
          held = true;
          break;
        }
        if (cx.now() >= deadline) break;
        co_await cx.timer(options.hold_poll);
      }
      if (held) {
        // Pointer input is tested against the last frame: the state just read must have
        // been drawn before the next step acts on it.
        auto drawn = std::make_shared<bool>(false);
        (void)cx.update([&](ui::App& outer) {
          (void)window.update(outer, [&](ui::Window& w, ui::App&) {
            w.on_next_frame([drawn](ui::Window&, ui::App&) { *drawn = true; });
            w.refresh();
          });
        });
        auto open = [&] {
          bool shown = false;
          (void)cx.update([&](ui::App& outer) {
            (void)window.update(outer, [&](ui::Window&, ui::App&) { shown = true; });
          });
          return shown;
        };
        while (!*drawn && cx.now() < deadline && open())
          co_await cx.timer(options.hold_poll);
        if (!*drawn && open()) {
          const std::string line =
              fmt::format("UNTIL {}={} held but no frame followed", until->field, until->value);
          TEMBRO_LOG_WARN(kLogTarget, "{}", line);
          write(line);
        }
      } else if (!gone) {
        const std::string line = fmt::format("UNTIL {}={} never held ({}={})", until->field,
                                             until->value, until->field, last.value_or("none"));
        TEMBRO_LOG_WARN(kLogTarget, "{}", line);
        write(line);
      }
    }
    const ui::Duration pause = pause_after(step.action);
    // Release what the step held before the pause.
    step = KeyStep{};
    co_await cx.timer(pause);
  }
  write("KEYS DONE");
}

} // namespace tembro::dev
