/*
 * Opens a connection of its own to the message bus at a given address, blocking until it is ready,
 * fails or is cancelled. The caller owns the returned reference; a failure comes back as text.
 */
#include <ui/platform/bus_connection.hpp>

namespace ui {

tl::expected<GDBusConnection*, std::string> connect_bus(const std::string& address,
                                                        GCancellable* cancellable) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, &error);
  if (!connection) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return tl::unexpected(std::move(text));
  }
  // Losing the bus must not end the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

} // namespace ui
