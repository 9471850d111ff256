#include <base/channel.hpp>

namespace base::detail {

std::optional<std::size_t> select_cores(const std::vector<ChannelCore*>& cores,
                                        std::optional<Clock::time_point> deadline) {
  auto signal = std::make_shared<SelectSignal>();
  // Register before the first readiness check: a send that lands between the check and
  // the wait then still fires the signal, so no wake-up is lost.
  for (ChannelCore* core : cores)
    core->add_signal(signal);
  std::optional<std::size_t> ready;
  for (;;) {
    for (std::size_t i = 0; i < cores.size(); ++i) {
      if (cores[i]->ready()) {
        ready = i;
        break;
      }
    }
    if (ready) break;
    std::unique_lock lock(signal->mutex);
    if (deadline) {
      if (!signal->cv.wait_until(lock, *deadline, [&] { return signal->fired; })) break;
    } else {
      signal->cv.wait(lock, [&] { return signal->fired; });
    }
    signal->fired = false;
  }
  for (ChannelCore* core : cores)
    core->remove_signal(signal);
  return ready;
}

} // namespace base::detail
