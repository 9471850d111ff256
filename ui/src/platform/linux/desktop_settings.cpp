// The desktop-settings thread: the portal's Settings interface over GIO's D-Bus client,
// GSettings when no portal answers, posted to the main thread.
#include <ui/platform/desktop_settings.hpp>

#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include <gio/gio.h>

#include <base/thread.hpp>

#include <ui/app.hpp>
#include <ui/platform/bus_connection.hpp>

#include "log.hpp"
#include "runtime/services.hpp"

namespace ui {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
// Serves both as the portal's namespace and as the GSettings schema id, just as the two keys are
// shared by both sources.
constexpr const char* kInterfaceNamespace = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";
// A portal that does not answer a read within this time counts as absent.
constexpr int kReadTimeoutMs = 3000;

// The portal's colour scheme: 1 prefers dark, 0 (no preference) and 2 light.
Appearance scheme_from_portal(guint32 value) {
  return value == 1 ? Appearance::Dark : Appearance::Light;
}

// GSettings' colour scheme: "prefer-dark", "prefer-light" or "default".
Appearance scheme_from_gsettings(std::string_view value) {
  return value == "prefer-dark" ? Appearance::Dark : Appearance::Light;
}

// Settings values arrive wrapped in one or more variants (Read wraps twice).
GVariant* unwrap(GVariant* value) {
  // Takes a reference of its own, so each round can drop the outer value in the same way. The
  // caller keeps `value` and must unref the result. A uint32 inside two variants takes two rounds.
  GVariant* current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  return current;
}

// What one setting says, or nothing when it is not one of ours or has the wrong type.
DesktopSettingsValues values_of(std::string_view ns, std::string_view key, GVariant* raw) {
  // At most one field gets set; a setting that is not recognised leaves the values empty, and
  // post() drops those.
  DesktopSettingsValues values;
  GVariant* value = unwrap(raw);
  if (ns == kAppearanceNamespace && key == kColorSchemeKey &&
      g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    values.color_scheme = scheme_from_portal(g_variant_get_uint32(value));
  } else if (ns == kInterfaceNamespace && key == kAnimationsKey &&
             g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    values.enable_animations = g_variant_get_boolean(value) != FALSE;
  }
  g_variant_unref(value);
  return values;
}

} // namespace

// The state of the settings thread. run() connects, subscribes to changes and starts two reads;
// their replies and later signals arrive as callbacks on this thread's loop, which posts what they
// say to the main thread. Callbacks get a raw pointer to this object, so it must live until the
// thread has been joined.
struct DesktopSettings::Thread {
  Poster poster;
  std::string address;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancellable = nullptr;
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  GSettings* gsettings = nullptr;
  // Together with `portal_answered` this decides on the GSettings fallback. Both are touched only
  // by the settings thread, so they need no lock.
  int reads_pending = 0;
  bool portal_answered = false;
  std::thread thread;

  // The context, loop and cancellable exist before the thread starts, so the owner can cancel or
  // queue a quit at any moment after that.
  Thread(Poster p, std::string a) : poster(std::move(p)), address(std::move(a)) {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    cancellable = g_cancellable_new();
  }
  ~Thread() {
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void post(DesktopSettingsValues values) {
    if (values == DesktopSettingsValues{}) return;
    // The values are captured by copy, because the task runs later on another thread.
    poster.post([values](App& app) { apply_desktop_settings(app, values); });
  }

  void run() {
    base::name_current_thread({"ui-desktop", "ui-desktop"});
    // GIO delivers replies and signals to the context that is the thread's default when a call or
    // subscription is made, so this must come before connect().
    g_main_context_push_thread_default(context);
    connect();
    // Runs even when there is no connection; the quit queued by the owner's destructor ends it.
    g_main_loop_run(loop);
    if (connection && subscription) g_dbus_connection_signal_unsubscribe(connection, subscription);
    if (gsettings) g_object_unref(gsettings);
    if (connection) {
      // The connection belongs to this thread alone, so it can be closed here without cutting off
      // other users.
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    // Let callbacks of cancelled calls run, so nothing they hold outlives the context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  void connect() {
    tl::expected<GDBusConnection*, std::string> bus = connect_bus(address, cancellable);
    if (!bus) {
      UI_LOG_DEBUG("no session bus for desktop settings: {}", bus.error());
      return;
    }
    connection = *bus;
    // Only the portal's own signals count: the bus delivers those of its name's owner.
    subscription = g_dbus_connection_signal_subscribe(
        connection, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Thread::on_signal, this, nullptr);
    // The subscription comes first, so a change made between reading and subscribing cannot slip
    // by.
    read(kAppearanceNamespace, kColorSchemeKey);
    read(kInterfaceNamespace, kAnimationsKey);
  }

  // Asynchronous: on_read() gets the outcome and lowers the counter again. Without auto-start, a
  // portal that is not running makes the call fail rather than being launched.
  void read(const char* ns, const char* key) {
    ++reads_pending;
    g_dbus_connection_call(connection, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", ns, key), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs, cancellable,
                           &Thread::on_read, this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Thread*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Counted down on failure too, or the fallback below would never be reached.
    --self->reads_pending;
    if (reply) {
      self->portal_answered = true;
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      // The reply does not say which read it answers; the value's type does.
      DesktopSettingsValues values;
      GVariant* inner = unwrap(value);
      // The two settings differ in type: only the colour scheme is a uint32 and only the
      // animations flag is a boolean.
      if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
        values.color_scheme = scheme_from_portal(g_variant_get_uint32(inner));
      } else if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) {
        values.enable_animations = g_variant_get_boolean(inner) != FALSE;
      }
      g_variant_unref(inner);
      g_variant_unref(value);
      g_variant_unref(reply);
      self->post(values);
    } else {
      const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      g_error_free(error);
      // Cancelled means the owner is shutting down, so there is no point in opening GSettings now.
      if (cancelled) return;
    }
    // Waits for both reads. A single success rules the fallback out: if the colour scheme is
    // answered and the animations read fails, GSettings stays unused.
    if (self->reads_pending == 0 && !self->portal_answered) self->use_gsettings();
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    auto* self = static_cast<Thread*>(data);
    // g_variant_get needs a matching type, so a signal of another shape is dropped first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The & forms borrow the strings from `parameters`, so only `value` has to be released.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
    self->post(values_of(ns, key, value));
    g_variant_unref(value);
  }

  // No portal: the desktop's own schema, when it is installed.
  void use_gsettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    // Checked up front because g_settings_new aborts the process when the schema is not installed.
    // Reading a key the schema lacks is just as fatal, hence the two key checks.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceNamespace, TRUE);
    if (!schema) return;
    const bool scheme = g_settings_schema_has_key(schema, kColorSchemeKey);
    const bool animations = g_settings_schema_has_key(schema, kAnimationsKey);
    g_settings_schema_unref(schema);
    gsettings = g_settings_new(kInterfaceNamespace);
    // Connected before the first reads: GSettings promises the signal only for keys that were read
    // while a handler was attached.
    g_signal_connect(gsettings, "changed", G_CALLBACK(&Thread::on_gsettings_changed), this);
    DesktopSettingsValues values;
    if (scheme) values.color_scheme = gsettings_scheme();
    if (animations) values.enable_animations = g_settings_get_boolean(gsettings, kAnimationsKey);
    post(values);
  }

  Appearance gsettings_scheme() const {
    gchar* text = g_settings_get_string(gsettings, kColorSchemeKey);
    const Appearance scheme = scheme_from_gsettings(text ? text : "");
    g_free(text);
    return scheme;
  }

  // A change to some other key leaves the values empty, and post() then sends nothing.
  static void on_gsettings_changed(GSettings* settings, const gchar* key, gpointer data) {
    auto* self = static_cast<Thread*>(data);
    DesktopSettingsValues values;
    const std::string_view name(key);
    if (name == kColorSchemeKey) {
      values.color_scheme = self->gsettings_scheme();
    } else if (name == kAnimationsKey) {
      values.enable_animations = g_settings_get_boolean(settings, kAnimationsKey) != FALSE;
    }
    self->post(values);
  }

  // Runs on the settings thread as a one-shot idle callback.
  static gboolean quit(gpointer data) {
    g_main_loop_quit(static_cast<Thread*>(data)->loop);
    return G_SOURCE_REMOVE;
  }
};

DesktopSettings::DesktopSettings(std::unique_ptr<Thread> thread) : thread_(std::move(thread)) {}

// Shuts down in a fixed order: cancel, so that a blocked connect or an open read ends early; queue
// the quit; then join. Only after the join is the Thread object freed, so the raw pointers held by
// its callbacks stay valid until then.
DesktopSettings::~DesktopSettings() {
  g_cancellable_cancel(thread_->cancellable);
  // Queued on the thread's context rather than invoked: a quit before the loop runs
  // would be lost, and the loop would never end.
  GSource* stop = g_idle_source_new();
  g_source_set_callback(stop, &Thread::quit, thread_.get(), nullptr);
  g_source_attach(stop, thread_->context);
  g_source_unref(stop);
  if (thread_->thread.joinable()) thread_->thread.join();
}

// An address passed in takes precedence over the environment. Returns null when neither gives an
// address or the thread cannot be started.
std::unique_ptr<DesktopSettings> DesktopSettings::start(Poster poster,
                                                        std::optional<std::string> bus_address) {
  if (!bus_address) {
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!env || !*env) return nullptr;
    bus_address = env;
  }
  auto thread = std::make_unique<Thread>(std::move(poster), std::move(*bus_address));
  // Moving the unique_ptr later does not move the object, so this pointer stays good for the
  // thread's whole run.
  Thread* body = thread.get();
  auto spawned = base::spawn_thread({"ui-desktop", "ui-desktop"}, [body] { body->run(); });
  if (!spawned) {
    UI_LOG_WARN("cannot start the desktop-settings thread: {}", spawned.error().message());
    return nullptr;
  }
  // Stored while the thread may already be running, so run() and its callbacks must not use this
  // member.
  thread->thread = std::move(*spawned);
  return std::unique_ptr<DesktopSettings>(new DesktopSettings(std::move(thread)));
}

bool start_desktop_settings(App& app, std::optional<std::string> bus_address) {
  std::unique_ptr<DesktopSettings> settings =
      DesktopSettings::start(app.main_thread_poster(), std::move(bus_address));
  if (!settings) return false;
  // The app's services take over ownership; once they let go of it, the destructor stops and joins
  // the thread.
  detail::AppAccess::services(app).desktop_settings = std::shared_ptr<DesktopSettings>(std::move(settings));
  return true;
}

} // namespace ui
