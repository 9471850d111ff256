// A desktop portal's file chooser for the program tests, started by their private bus
// when the program asks for org.freedesktop.portal.Desktop.
//
//   file_chooser_stub <answers> <log>
//
// Each OpenFile call takes the next line of <answers>: "cancel" answers as a person who
// closed the dialog, any other line is the path chosen; with no line left it cancels. The
// answer comes as the portal's does, in a Response signal of the request object the
// caller's handle_token names, after the call's reply. Each call is written to <log> as
// "OpenFile directory=<0|1> multiple=<0|1> answer=<line>". It ends with its bus. Started
// by a test rather than by a bus, it serves the session bus.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";

constexpr const char* kChooserXml =
    "<node><interface name='org.freedesktop.portal.FileChooser'>"
    "<method name='OpenFile'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

struct Stub {
  std::vector<std::string> answers;
  std::size_t next = 0;
  std::string log;
  GMainLoop* loop = nullptr;
};

struct Pending {
  GDBusConnection* connection;
  std::string caller;
  std::string path;
  std::string answer;
};

bool flag(GVariant* options, const char* key) {
  gboolean value = FALSE;
  return g_variant_lookup(options, key, "b", &value) && value;
}

// The request's path for the caller's token, as the portal makes it.
std::string request_path(std::string caller, const std::string& token) {
  if (!caller.empty() && caller.front() == ':') caller.erase(0, 1);
  for (char& c : caller)
    if (c == '.') c = '_';
  return std::string(kPath) + "/request/" + caller + "/" + token;
}

gboolean respond(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
  guint32 response = 1;
  if (pending->answer != "cancel" && !pending->answer.empty()) {
    gchar* uri = g_filename_to_uri(pending->answer.c_str(), nullptr, nullptr);
    if (uri) {
      const gchar* uris[] = {uri, nullptr};
      g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, -1));
      response = 0;
      g_free(uri);
    }
  }
  g_dbus_connection_emit_signal(pending->connection, pending->caller.c_str(), pending->path.c_str(),
                                "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(ua{sv})", response, &results), nullptr);
  g_dbus_connection_flush_sync(pending->connection, nullptr, nullptr);
  delete pending;
  return G_SOURCE_REMOVE;
}

void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
             gpointer data) {
  auto* stub = static_cast<Stub*>(data);
  if (std::string(method) != "OpenFile") {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "only OpenFile is served here");
    return;
  }
  GVariant* options = g_variant_get_child_value(parameters, 2);
  const gchar* token = "stub";
  g_variant_lookup(options, "handle_token", "&s", &token);
  const std::string answer =
      stub->next < stub->answers.size() ? stub->answers[stub->next++] : "cancel";
  std::ofstream(stub->log, std::ios::app)
      << "OpenFile directory=" << flag(options, "directory")
      << " multiple=" << flag(options, "multiple") << " answer=" << answer << "\n";
  auto* pending = new Pending{connection, sender, request_path(sender, token), answer};
  g_variant_unref(options);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", pending->path.c_str()));
  // After the reply has gone, as the portal answers once the dialog closes.
  g_idle_add(&respond, pending);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                 gpointer) {
  return g_variant_new_uint32(3);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_chooser_stub <answers> <log>\n");
    return 2;
  }
  Stub stub;
  stub.log = argv[2];
  std::ifstream in(argv[1]);
  for (std::string line; std::getline(in, line);)
    stub.answers.push_back(line);

  GError* error = nullptr;
  // The bus that started it, else the session bus; the connection ends the process when
  // the bus goes.
  const GBusType bus = std::getenv("DBUS_STARTER_ADDRESS") ? G_BUS_TYPE_STARTER : G_BUS_TYPE_SESSION;
  GDBusConnection* connection = g_bus_get_sync(bus, nullptr, &error);
  if (!connection) {
    std::fprintf(stderr, "file_chooser_stub: %s\n", error ? error->message : "no bus");
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kChooserXml, nullptr);
  const GDBusInterfaceVTable vtable{&on_call, &on_get, nullptr, {}};
  g_dbus_connection_register_object(connection, kPath, info->interfaces[0], &vtable, &stub, nullptr,
                                    nullptr);
  stub.loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      connection, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop)); // another holds the name
      },
      stub.loop, nullptr);
  g_main_loop_run(stub.loop);
  g_main_loop_unref(stub.loop);
  g_dbus_node_info_unref(info);
  g_object_unref(connection);
  return 0;
}

// GLib is not built for ThreadSanitizer: its locks are futexes the sanitizer cannot see,
// so in the ThreadSanitizer tree it reports races inside GLib that those locks prevent.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libgobject-2.0.so\n";
}
