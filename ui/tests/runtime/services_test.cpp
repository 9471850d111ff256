// The platform services reached through App on the headless platform: displays, the text
// clipboard and audio device changes.
#include <vector>

#include <gtest/gtest.h>

#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

namespace {

using namespace ui;

TEST(Services, DisplaysComeFromThePlatformWithThePrimaryFirst) {
  const Display laptop{display_id("eDP-1", 0), {{0, 0}, {1920, 1200}}, "eDP-1"};
  const Display monitor{display_id("HDMI-1", 0), {{1920, 0}, {2560, 1440}}, "HDMI-1"};
  test::TestApp app({.displays = {laptop, monitor}});
  EXPECT_EQ(app.cx().displays(), (std::vector<Display>{laptop, monitor}));
  EXPECT_EQ(app.cx().primary_display(), laptop);

  // The new list is visible at once, with no turn of the loop in between. With no displays, the
  // primary one is nullopt.
  app.platform().set_displays({});
  EXPECT_TRUE(app.cx().displays().empty());
  EXPECT_EQ(app.cx().primary_display(), std::nullopt);
}

TEST(Services, ClipboardTextRoundTrips) {
  test::TestApp app;
  // Before anything is written, the read gives nullopt and not an empty string.
  EXPECT_EQ(app.cx().read_clipboard_text(), std::nullopt);
  app.cx().write_clipboard_text("Tiếng Việt ♪");
  EXPECT_EQ(app.cx().read_clipboard_text(), "Tiếng Việt ♪");
}

TEST(Services, AudioDeviceChangesReachObserversInOrderUntilDropped) {
  test::TestApp app;
  std::vector<AudioDeviceChange> seen;
  Subscription subscription = app.cx().observe_audio_devices(
      [&](const AudioDeviceChange& change, App&) { seen.push_back(change); });

  // The two changes differ, so the comparison below also catches a swapped order.
  const AudioDeviceChange lost{false, 7, false};
  const AudioDeviceChange found{true, 0, false};
  app.platform().simulate_audio_device_change(lost);
  app.platform().simulate_audio_device_change(found);
  EXPECT_TRUE(seen.empty()); // they arrive with the next turn's events
  app.run_until_parked();
  EXPECT_EQ(seen, (std::vector<AudioDeviceChange>{lost, found}));

  // Replacing the subscription ends the observation, so the change sent next must leave the count
  // at two.
  subscription = Subscription();
  app.platform().simulate_audio_device_change(lost);
  app.run_until_parked();
  EXPECT_EQ(seen.size(), 2u);
}

// An observer may update entities; their effects flush as after any other update.
TEST(Services, AudioObserverUpdatesFlush) {
  struct Devices {
    int changes = 0;
  };
  test::TestApp app;
  Entity<Devices> devices =
      app.cx().new_entity<Devices>([](Context<Devices>&) { return Devices{}; });
  int notified = 0;
  // The int's value is not used. The entity exists to own an observation of devices.
  Entity<int> watcher = app.cx().new_entity<int>([](Context<int>&) { return 0; });
  // update() returns what its closure returns, which brings the subscription out to the test.
  // Dropping it would end the observation.
  Subscription observer = watcher.update(app.cx(), [&](int&, Context<int>& cx) {
    return cx.observe(devices, [&](int&, Entity<Devices>, Context<int>&) { ++notified; });
  });
  Subscription audio = app.cx().observe_audio_devices([&](const AudioDeviceChange&, App& cx) {
    // The callback is handed the App, so it can update an entity directly. The notify is queued as
    // an effect, and notified reaches 1 only if that effect is flushed after the callback.
    devices.update(cx, [](Devices& d, Context<Devices>& dcx) {
      ++d.changes;
      dcx.notify();
    });
  });
  app.platform().simulate_audio_device_change({true, 1, false});
  app.run_until_parked();
  EXPECT_EQ(devices.read(app.cx()).changes, 1);
  EXPECT_EQ(notified, 1);
}

} // namespace
