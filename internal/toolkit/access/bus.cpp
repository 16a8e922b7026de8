// The bus check on libdbus, with a private connection of its own that is closed again.
#include "internal/toolkit/access/bus.hpp"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace vell::toolkit::access {

namespace {

// How long the accessibility bus may take to start when asked for.
constexpr int kAddressTimeoutMs = 10000;

// A private connection has to be closed by its owner before the last reference is dropped, so the
// deleter closes first and then unrefs.
struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};

}  // namespace

// A variable that is set wins even when its value is empty, and the runtime directory is then not
// looked at. With only XDG_RUNTIME_DIR=/run/user/1000 set and a socket there, the result is
// "unix:path=/run/user/1000/bus".
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return address;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir == nullptr || runtimeDir[0] == '\0') return "";
  const std::string socketPath = std::string(runtimeDir) + "/bus";
  struct stat info {};
  if (stat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return "";
  return "unix:path=" + socketPath;
}

bool HasAccessibilityBus(const std::string& sessionAddress) {
  if (sessionAddress.empty()) return false;
  DBusError error;
  dbus_error_init(&error);
  std::unique_ptr<DBusConnection, ConnectionCloser> connection(
      dbus_connection_open_private(sessionAddress.c_str(), &error));
  bool found = false;
  // A privately opened connection has not yet said hello to the bus, and the bus accepts no other
  // call before that.
  if (connection && dbus_bus_register(connection.get(), &error)) {
    std::unique_ptr<DBusMessage, MessageUnref> call(dbus_message_new_method_call(
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (call) {
      std::unique_ptr<DBusMessage, MessageUnref> reply(dbus_connection_send_with_reply_and_block(
          connection.get(), call.get(), kAddressTimeoutMs, &error));
      // The string stays inside the reply's memory, so it is read while the reply is still held.
      const char* address = nullptr;
      found = reply &&
              dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &address,
                                    DBUS_TYPE_INVALID) &&
              address != nullptr && address[0] != '\0';
    }
  }
  // One error serves the whole chain, because each call is reached only when the one before it
  // succeeded and left it unset.
  dbus_error_free(&error);
  return found;
}

}  // namespace vell::toolkit::access
