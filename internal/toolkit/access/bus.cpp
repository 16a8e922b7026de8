// The bus check on libdbus, with a private connection of its own that is closed again.
// libdbus is opened only here, once a window is on screen: linked, it and the libraries it
// brings (systemd's, gcrypt, three compressors) would be loaded and relocated at every start.
#include "internal/toolkit/access/bus.hpp"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace vell::toolkit::access {

namespace {

// How long the accessibility bus may take to start when asked for.
constexpr int kAddressTimeoutMs = 10000;

// The libdbus calls the check makes, from the library opened at run time.
struct Dbus {
  decltype(&dbus_error_init) errorInit = nullptr;
  decltype(&dbus_error_free) errorFree = nullptr;
  decltype(&dbus_connection_open_private) openPrivate = nullptr;
  decltype(&dbus_connection_close) close = nullptr;
  decltype(&dbus_connection_unref) unrefConnection = nullptr;
  decltype(&dbus_bus_register) registerOnBus = nullptr;
  decltype(&dbus_message_new_method_call) newMethodCall = nullptr;
  decltype(&dbus_connection_send_with_reply_and_block) sendAndWait = nullptr;
  decltype(&dbus_message_get_args) getArgs = nullptr;
  decltype(&dbus_message_unref) unrefMessage = nullptr;

  // Null when the library or one of its calls is missing. Never closed: the accessibility
  // module uses the same library later.
  static const Dbus* Open() {
    static const Dbus* const opened = [] () -> const Dbus* {
      void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) return nullptr;
      static Dbus calls;
      bool complete = true;
      auto find = [&](auto& call, const char* name) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
        complete = complete && call != nullptr;
      };
      find(calls.errorInit, "dbus_error_init");
      find(calls.errorFree, "dbus_error_free");
      find(calls.openPrivate, "dbus_connection_open_private");
      find(calls.close, "dbus_connection_close");
      find(calls.unrefConnection, "dbus_connection_unref");
      find(calls.registerOnBus, "dbus_bus_register");
      find(calls.newMethodCall, "dbus_message_new_method_call");
      find(calls.sendAndWait, "dbus_connection_send_with_reply_and_block");
      find(calls.getArgs, "dbus_message_get_args");
      find(calls.unrefMessage, "dbus_message_unref");
      return complete ? &calls : nullptr;
    }();
    return opened;
  }
};

struct ConnectionCloser {
  const Dbus* dbus;
  void operator()(DBusConnection* c) const {
    dbus->close(c);
    dbus->unrefConnection(c);
  }
};
struct MessageUnref {
  const Dbus* dbus;
  void operator()(DBusMessage* m) const { dbus->unrefMessage(m); }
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
  const Dbus* dbus = Dbus::Open();
  if (dbus == nullptr) return false;
  DBusError error;
  dbus->errorInit(&error);
  std::unique_ptr<DBusConnection, ConnectionCloser> connection(
      dbus->openPrivate(sessionAddress.c_str(), &error), ConnectionCloser{dbus});
  bool found = false;
  if (connection && dbus->registerOnBus(connection.get(), &error)) {
    std::unique_ptr<DBusMessage, MessageUnref> call(
        dbus->newMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
        MessageUnref{dbus});
    if (call) {
      std::unique_ptr<DBusMessage, MessageUnref> reply(
          dbus->sendAndWait(connection.get(), call.get(), kAddressTimeoutMs, &error),
          MessageUnref{dbus});
      const char* address = nullptr;
      found = reply &&
              dbus->getArgs(reply.get(), &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) &&
              address != nullptr && address[0] != '\0';
    }
  }
  dbus->errorFree(&error);
  return found;
}

}  // namespace vell::toolkit::access
