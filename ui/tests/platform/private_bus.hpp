// What the bus tests share: a session bus of the test's own, and GLib's frames kept out
// of ThreadSanitizer's reports.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/types.h>

#include <gio/gio.h>

#include <base/testing/temp_dir.hpp>

namespace ui::bus_test {

// dbus-daemon, forked, stopped at the end. Its configuration is the test's own, without
// a service folder: what the machine has installed (a desktop's portal above all, which
// would take the fake portal's name) is never started on it.
class PrivateBus {
 public:
  PrivateBus() : dir_("tembro-bus") {
    const std::filesystem::path config = dir_ / "bus.conf";
    std::ofstream(config) << "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << dir_.path().string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    const std::string command = "dbus-daemon --config-file='" + config.string() +
                                "' --fork --print-address=1 --print-pid=1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return;
    char line[512];
    if (std::fgets(line, sizeof line, pipe)) address_ = trimmed(line);
    if (std::fgets(line, sizeof line, pipe)) pid_ = std::atoi(line);
    pclose(pipe);
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool ok() const { return !address_.empty() && pid_ > 0; }
  const std::string& address() const { return address_; }

 private:
  static std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
      s.pop_back();
    return s;
  }
  base::testing::TempDir dir_;
  std::string address_;
  int pid_ = 0;
};

// A new connection to the bus at address, as a client of the message bus.
inline GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The desktop portal's side of a private bus: a connection of its own that owns the
// portal's name and serves the first interface of `xml` at the portal's path, on a
// thread of its own. A fake portal holds one and answers the calls in on_call.
class PortalService {
 public:
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";

  PortalService(const std::string& address, const char* xml, GDBusInterfaceMethodCallFunc on_call,
                gpointer data)
      : vtable_{on_call, nullptr, nullptr, {}} {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    connection_ = connect_to(address);
    if (!connection_) return;
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Calls are served on the portal's own thread: register with its context current.
    g_main_context_push_thread_default(context_);
    registration_ = g_dbus_connection_register_object(connection_, kPath, info_->interfaces[0],
                                                      &vtable_, data, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owned_ = result == 1;
      g_variant_unref(reply);
    }
  }
  ~PortalService() {
    stop();
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (info_) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  PortalService(const PortalService&) = delete;
  PortalService& operator=(const PortalService&) = delete;

  // No call is served after this returns; the connection stays open.
  void stop() {
    if (!connection_ || !thread_.joinable()) return;
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    registration_ = 0;
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
  }

  bool ok() const { return owned_; }
  GDBusConnection* connection() const { return connection_; }
  GMainContext* context() const { return context_; }
  GDBusNodeInfo* info() const { return info_; }

 private:
  GDBusInterfaceVTable vtable_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  bool owned_ = false;
  std::thread thread_;
};

} // namespace ui::bus_test

// GLib is not built for ThreadSanitizer: its locks are futexes the sanitizer cannot see,
// so it reports races inside GLib that those locks prevent. Races whose stacks stay in our
// own code are still reported. Weak, as the bus tests of one program each include this.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libgobject-2.0.so\n";
}
