// ui/platform/bus_connection.hpp: a private connection to a D-Bus message bus over GIO.
//
// The desktop-settings thread, the file chooser portal and the program's media session
// each talk on a connection of their own, in their own GLib main context, so that none
// shares GIO's process-wide session bus singleton with another thread.
#pragma once

#include <string>

#include <gio/gio.h>
#include <tl/expected.hpp>

namespace ui {

// Connects to the message bus at `address` (a D-Bus address such as
// DBUS_SESSION_BUS_ADDRESS holds): authenticated as a client, registered with the bus,
// and not ending the process when the bus goes away. The caller owns the returned
// reference, closes the connection and unrefs it. Fails with the error's text, or with
// the cancellation when `cancellable` is cancelled meanwhile.
tl::expected<GDBusConnection*, std::string> connect_bus(const std::string& address,
                                                        GCancellable* cancellable = nullptr);

} // namespace ui
