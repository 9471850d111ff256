// What App keeps for the platform services beside the runtime. Private to ui.
#pragma once

#include <memory>
#include <optional>

#include <ui/app.hpp>
#include <ui/platform.hpp>

#include "input/app_input.hpp"
#include "runtime/subscriber_set.hpp"

namespace ui::detail {

struct AppServices;
void init_motion(AppServices& services);

struct AppServices {
  SubscriberSet<int, const AudioDeviceChange&, App&> audio_observers;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  AppInput input;

  // Motion and appearance (App::reduced_motion, App::system_appearance).
  std::optional<bool> reduced_motion_override;
  std::optional<bool> reduced_motion_from_env; // read once, when the app starts
  std::optional<bool> animations_enabled;      // the desktop's setting, once known
  Appearance system_appearance = Appearance::Light;
  std::shared_ptr<void> desktop_settings;      // the desktop-settings thread, when running
};

} // namespace ui::detail
