// The portal's file chooser: one private connection per prompt, a Request object whose
// Response signal carries the answer as file URIs, and Request.Close when the prompt is
// given up.
#include "platform/linux/file_portal.hpp"

#include <atomic>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gio/gio.h>

#include <ui/platform/bus_connection.hpp>

#include "log.hpp"

namespace ui {

namespace detail {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
// For the method calls only: the person answering the dialog takes the time they need.
constexpr int kCallTimeoutMs = 10000;

// The portal's Response codes.
constexpr guint32 kResponseSuccess = 0;
constexpr guint32 kResponseCancelled = 1;

struct Exchange {
  GMainContext* context = nullptr;
  std::string portal_owner; // the unique name the answer must come from
  bool answered = false;
  bool released = false; // the subscription's data is no longer used
  guint32 response = 2;
  GVariant* results = nullptr;
};

void on_response(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* exchange = static_cast<Exchange*>(data);
  // Any peer can address a signal to us: only the portal's own answer counts.
  if (exchange->answered || !sender || exchange->portal_owner != sender) return;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  g_variant_get(parameters, "(u@a{sv})", &exchange->response, &exchange->results);
  exchange->answered = true;
}

void on_subscription_released(gpointer data) {
  static_cast<Exchange*>(data)->released = true;
}

// Wakes the prompt's loop, which checks the cancellable, from the thread that gives the
// prompt up. A cancellable source would wake it too, but one dropped while a cancel ran on
// the other thread was now and then never freed (the leak check found it at exit).
void wake_context(GCancellable*, gpointer context) {
  g_main_context_wakeup(static_cast<GMainContext*>(context));
}

// The request object's path the portal will use for `token`, from our unique name.
std::string request_path(GDBusConnection* connection, std::string_view token) {
  std::string sender = g_dbus_connection_get_unique_name(connection);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + std::string(token);
}

std::string next_token() {
  static std::atomic<unsigned> counter{0};
  return "ui_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

std::string name_owner(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (!reply) return {};
  const gchar* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string result = owner ? owner : "";
  g_variant_unref(reply);
  return result;
}

GVariant* call_options(const PortalRequest& request, const std::string& token) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&builder, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (request.kind == PortalRequest::Kind::Open) {
    const PathPromptOptions& o = request.options;
    g_variant_builder_add(&builder, "{sv}", "multiple", g_variant_new_boolean(o.multiple));
    g_variant_builder_add(&builder, "{sv}", "directory",
                          g_variant_new_boolean(o.directories && !o.files));
  } else {
    g_variant_builder_add(&builder, "{sv}", "current_name", g_variant_new_string(request.name.c_str()));
    // The folder goes as bytes with a final NUL, since file names need not be UTF-8.
    g_variant_builder_add(&builder, "{sv}", "current_folder",
                          g_variant_new_bytestring(request.folder.c_str()));
  }
  return g_variant_builder_end(&builder);
}

void close_request(GDBusConnection* connection, const std::string& path) {
  GVariant* closed = g_dbus_connection_call_sync(connection, kPortalName, path.c_str(),
                                                 kRequestInterface, "Close", nullptr, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                 nullptr);
  if (closed) g_variant_unref(closed);
}

PromptedPaths cancelled() {
  return std::optional<std::vector<std::filesystem::path>>();
}

PromptedPaths answer_of(const Exchange& exchange, const PortalRequest& request) {
  using Paths = std::vector<std::filesystem::path>;
  if (exchange.response == kResponseCancelled) return std::optional<Paths>();
  if (exchange.response != kResponseSuccess) {
    return tl::unexpected(Error::platform("file chooser portal: the dialog ended without an answer (" +
                                          std::to_string(exchange.response) + ")"));
  }
  Paths paths;
  std::size_t offered = 0;
  if (exchange.results) {
    const gchar** uris = nullptr;
    if (g_variant_lookup(exchange.results, "uris", "^a&s", &uris) && uris) {
      for (const gchar** uri = uris; *uri; ++uri) {
        ++offered;
        if (std::optional<std::filesystem::path> path = path_from_file_uri(*uri))
          paths.push_back(std::move(*path));
      }
      g_free(uris);
    }
  }
  if (paths.empty()) {
    if (offered == 0) return std::optional<Paths>();
    return tl::unexpected(Error::platform("file chooser portal: the chosen items are not local files"));
  }
  const bool one = request.kind == PortalRequest::Kind::Save || !request.options.multiple;
  if (one) paths.resize(1);
  return std::optional<Paths>(std::move(paths));
}

} // namespace

PromptCancel::PromptCancel()
    : cancellable_(g_cancellable_new()),
      fd_(g_cancellable_get_fd(static_cast<GCancellable*>(cancellable_))) {}

PromptCancel::~PromptCancel() {
  if (fd_ >= 0) g_cancellable_release_fd(static_cast<GCancellable*>(cancellable_));
  g_object_unref(static_cast<GCancellable*>(cancellable_));
}

void PromptCancel::cancel() {
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
}

bool PromptCancel::cancelled() const {
  return g_cancellable_is_cancelled(static_cast<GCancellable*>(cancellable_)) != FALSE;
}

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
  const std::string text(uri);
  if (text.find('\0') != std::string::npos) return std::nullopt;
  gchar* host = nullptr;
  GError* error = nullptr;
  // GLib takes the file scheme only, decodes the escapes and refuses an escaped NUL or "/".
  gchar* file = g_filename_from_uri(text.c_str(), &host, &error);
  if (error) g_error_free(error);
  const bool local = !host || std::string_view(host).empty() || std::string_view(host) == "localhost";
  g_free(host);
  if (!file) return std::nullopt;
  std::filesystem::path path(file);
  g_free(file);
  if (!local || !path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<PromptedPaths> ask_portal(const std::string& bus_address, const PortalRequest& request,
                                        const PromptCancel& cancel) {
  auto* cancellable = static_cast<GCancellable*>(cancel.gcancellable());
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Exchange exchange;
  exchange.context = context;
  std::optional<PromptedPaths> result;

  tl::expected<GDBusConnection*, std::string> bus = connect_bus(bus_address, cancellable);
  if (!bus) {
    UI_LOG_DEBUG("file chooser portal: no session bus: {}", bus.error());
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // A prompt given up meanwhile asks no other chooser.
    if (g_cancellable_is_cancelled(cancellable)) return cancelled();
    return std::nullopt;
  }
  GDBusConnection* connection = *bus;

  const std::string token = next_token();
  std::string path = request_path(connection, token);
  // Subscribed before the call, so that an answer that comes at once is not missed.
  guint subscription = g_dbus_connection_signal_subscribe(
      connection, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &on_response, &exchange, &on_subscription_released);

  const char* method = request.kind == PortalRequest::Kind::Open ? "OpenFile" : "SaveFile";
  const std::string title = request.kind == PortalRequest::Kind::Open
                                ? request.options.prompt.value_or(std::string())
                                : std::string();
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kPortalName, kPortalPath, kChooserInterface, method,
      g_variant_new("(ss@a{sv})", "", title.c_str(), call_options(request, token)),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable, &error);
  if (!reply) {
    // No portal, or one without a file chooser: another chooser may serve.
    UI_LOG_DEBUG("file chooser portal: {} failed: {}", method, error ? error->message : "");
    if (error) g_error_free(error);
    if (g_cancellable_is_cancelled(cancellable)) {
      // Given up while the portal was still answering: its dialog may be open already,
      // at the path it makes from our token.
      close_request(connection, path);
      result = cancelled();
    }
  } else {
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (handle && path != handle) {
      // An older portal that chose its own path: follow that one instead.
      path = handle;
      g_dbus_connection_signal_unsubscribe(connection, subscription);
      subscription = g_dbus_connection_signal_subscribe(
          connection, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &on_response, &exchange, nullptr);
    }
    g_variant_unref(reply);
    exchange.portal_owner = name_owner(connection);

    // Connected after a cancel, it runs at once (and returns 0, which disconnects nothing);
    // a wake-up that comes before the loop polls makes that poll return at once.
    const gulong woken =
        g_cancellable_connect(cancellable, G_CALLBACK(wake_context), context, nullptr);
    while (!exchange.answered && !g_cancellable_is_cancelled(cancellable))
      g_main_context_iteration(context, TRUE);
    g_cancellable_disconnect(cancellable, woken);

    if (exchange.answered) {
      result = answer_of(exchange, request);
    } else {
      // Given up: the dialog goes away; the answer is a cancel nobody waits for.
      close_request(connection, path);
      result = cancelled();
    }
  }

  g_dbus_connection_signal_unsubscribe(connection, subscription);
  // The first subscription's data is released through the context; the second has none.
  while (!exchange.released)
    g_main_context_iteration(context, TRUE);
  if (exchange.results) g_variant_unref(exchange.results);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return result;
}

} // namespace detail

} // namespace ui
