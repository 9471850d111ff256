// What App keeps for the platform services beside the runtime. Private to ui.
#pragma once

#include <memory>

#include <ui/app.hpp>
#include <ui/platform.hpp>

#include "input/app_input.hpp"
#include "runtime/subscriber_set.hpp"

namespace ui::detail {

struct AppServices {
  SubscriberSet<int, const AudioDeviceChange&, App&> audio_observers;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  AppInput input;
};

} // namespace ui::detail
