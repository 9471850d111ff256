// The desktop-settings thread against a fake portal on a private session bus, against a
// bus with no portal (GSettings answers), and with no bus at all.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <ui/platform/desktop_settings.hpp>
#include <ui/test/test_app.hpp>
#include <ui/ui.hpp>

#include "private_bus.hpp"

namespace {

using namespace ui;
using bus_test::PrivateBus;

// The portal's Settings interface, serving Read from a table and emitting SettingChanged.
class FakePortal {
 public:
  explicit FakePortal(const std::string& address)
      : service_(address, kXml, &FakePortal::on_call, this) {}

  ~FakePortal() {
    // Stopping comes before the unrefs because on_call answers from these same variants.
    service_.stop();
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : values_)
      g_variant_unref(value);
  }

  bool ok() const { return service_.ok(); }

  // Takes the floating reference of `value`.
  void set(const std::string& ns, const std::string& key, GVariant* value) {
    std::lock_guard lock(mutex_);
    // operator[] creates a null slot for a new key, hence the null test before the old value is
    // released.
    GVariant*& slot = values_[{ns, key}];
    if (slot) g_variant_unref(slot);
    // Sinking turns the floating reference of a fresh g_variant_new_* value into one that the map
    // owns until it is replaced or the portal is destroyed.
    slot = g_variant_ref_sink(value);
  }

  // Stores the value before announcing it, so a client that answers the signal with a Read gets
  // the new value.
  void change(const std::string& ns, const std::string& key, GVariant* value) {
    set(ns, key, value);
    GVariant* stored = nullptr;
    {
      std::lock_guard lock(mutex_);
      // An extra reference keeps the value alive outside the lock, even if another set() replaces
      // it. The signal is then sent without holding the mutex that on_call needs.
      stored = g_variant_ref(values_[{ns, key}]);
    }
    // The null destination broadcasts to subscribers. The signal carries the value in one variant,
    // where Read uses two.
    g_dbus_connection_emit_signal(service_.connection(), nullptr, kPath, "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", ns.c_str(), key.c_str(), stored), nullptr);
    g_variant_unref(stored);
    // Blocks until the signal has been written out, so it does not linger in the connection's
    // queue after change() returns.
    g_dbus_connection_flush_sync(service_.connection(), nullptr, nullptr);
  }

 private:
  static constexpr const char* kPath = bus_test::PortalService::kPath;
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    // The & in the format borrows the strings from `parameters`, so they must not be freed.
    g_variant_get(parameters, "(&s&s)", &ns, &key);
    std::lock_guard lock(self->mutex_);
    auto it = self->values_.find({ns, key});
    // A setting that the test did not set gets an error reply, not silence: an unanswered call
    // would leave the caller waiting for its timeout.
    if (std::string_view(method) != "Read" || it == self->values_.end()) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "no such setting");
      return;
    }
    // The portal's Read wraps the value in a second variant.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(it->second)));
  }

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, GVariant*> values_;
  // Last: it serves calls as soon as it stands, and stops first.
  bus_test::PortalService service_;
};

struct Page {
  int appearance_changes = 0;
  std::optional<Appearance> seen;
  // Kept in the page so that the observer lives as long as the entity it updates.
  Subscription watch;
  Div render(Window&, Context<Page>&) { return div().size_full(); }
};

test::TestWindow<Page> open_page(test::TestApp& app) {
  return app.open_window<Page>({100, 100}, [](Window& window, App& cx) {
    return cx.new_entity<Page>([&](Context<Page>& pcx) {
      Page page;
      // The callback gets the page as an argument. Capturing the local `page` would leave a
      // dangling reference, since it is returned by value into the entity.
      page.watch = pcx.observe_window_appearance(window, [](Page& p, Window& w, Context<Page>&) {
        ++p.appearance_changes;
        p.seen = w.appearance();
      });
      return page;
    });
  });
}

test::TestOptions real_threads() {
  test::TestOptions options;
  options.real_background = true;
  return options;
}

class DesktopSettingsTest : public ::testing::Test {
 protected:
  // GSettings answers from memory, so the desktop of the machine does not reach tests.
  base::testing::ScopedEnv backend_{"GSETTINGS_BACKEND", "memory"};
};

TEST_F(DesktopSettingsTest, ThePortalsColourSchemeReachesEveryWindowsAppearanceObservers) {
  // Declared first and so destroyed last, after the portal and the app that use the bus.
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "cannot start dbus-daemon";
  FakePortal portal(bus.address());
  ASSERT_TRUE(portal.ok());
  // Set before the settings thread starts, so that its first read finds them. 1 means dark, 2
  // light and 0 no preference, which ends up light.
  portal.set("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  portal.set("org.gnome.desktop.interface", "enable-animations", g_variant_new_boolean(FALSE));

  test::TestApp app(real_threads());
  app.cx().set_reduced_motion_override(std::nullopt);
  // Opened before the thread starts, so the switch from the default to dark counts as the first
  // change.
  auto page = open_page(app);
  ASSERT_TRUE(start_desktop_settings(app.cx(), bus.address()));
  auto changes = [&] {
    return page.update([](Page& p, Window&, Context<Page>&) { return p.appearance_changes; });
  };
  // The answer comes from another thread, so the test runs the app until the change shows instead
  // of checking at once.
  ASSERT_TRUE(app.run_until([&] { return changes() == 1; }));
  EXPECT_EQ(app.cx().system_appearance(), Appearance::Dark);
  EXPECT_EQ(page.window().appearance(), Appearance::Dark);
  // The sense is inverted: enable-animations set to false means reduced motion.
  ASSERT_TRUE(app.run_until([&] { return app.cx().reduced_motion(); }));

  portal.change("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2));
  ASSERT_TRUE(app.run_until([&] { return changes() == 2; }));
  EXPECT_EQ(page.update([](Page& p, Window&, Context<Page>&) { return p.seen; }),
            Appearance::Light);
  // A window opened now starts in the desktop's scheme.
  portal.change("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  ASSERT_TRUE(app.run_until([&] { return changes() == 3; }));
  auto later = open_page(app);
  EXPECT_EQ(later.window().appearance(), Appearance::Dark);
  // Unrelated settings change nothing.
  portal.change("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(5));
  // D-Bus keeps the order of signals from one connection, so accent-color arrives first. Had it
  // counted as a change, four changes would not go together with the light scheme expected below.
  portal.change("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0));
  ASSERT_TRUE(app.run_until([&] { return changes() == 4; }));
  EXPECT_EQ(app.cx().system_appearance(), Appearance::Light);
}

TEST_F(DesktopSettingsTest, WithoutAPortalGSettingsAnswers) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "cannot start dbus-daemon";
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
             : nullptr;
  // The check has to come before g_settings_new, which aborts the process when the schema is not
  // installed.
  if (!schema || !g_settings_schema_has_key(schema, "color-scheme")) {
    if (schema) g_settings_schema_unref(schema);
    GTEST_SKIP() << "the desktop interface schema is not installed";
  }
  g_settings_schema_unref(schema);
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  g_settings_set_string(settings, "color-scheme", "prefer-dark");

  test::TestApp app(real_threads());
  ASSERT_TRUE(start_desktop_settings(app.cx(), bus.address()));
  // EXPECT and not ASSERT, so that after a failure the reset and the unref below still run.
  EXPECT_TRUE(app.run_until([&] { return app.cx().system_appearance() == Appearance::Dark; }));
  // The memory backend lives as long as the process, so prefer-dark would otherwise leak into
  // later tests that expect the light default.
  g_settings_reset(settings, "color-scheme");
  g_object_unref(settings);
}

TEST_F(DesktopSettingsTest, WithoutABusTheDefaultsApplyAndNothingWaits) {
  test::TestApp app(real_threads());
  app.cx().set_reduced_motion_override(std::nullopt);
  {
    // Unset for this block alone: with neither an address argument nor the variable there is no
    // bus to try, and the start reports false.
    const base::testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    EXPECT_FALSE(start_desktop_settings(app.cx()));
  }

  // A bus that is not there: the thread starts, fails to connect on its own, and the
  // main thread goes on with the defaults.
  ASSERT_TRUE(start_desktop_settings(app.cx(), "unix:path=/nonexistent/bus"));
  auto page = open_page(app);
  // There is no change to wait for here, so the test drains the pending work and then checks that
  // the defaults still stand.
  app.run_until_parked();
  EXPECT_EQ(app.cx().system_appearance(), Appearance::Light);
  EXPECT_EQ(page.window().appearance(), Appearance::Light);
  EXPECT_FALSE(app.cx().reduced_motion());
}

} // namespace
