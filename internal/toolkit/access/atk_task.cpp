// The module: GLib's logs silenced, ATK's utility class (the root and the global event
// listeners atk-bridge asks for), atk-bridge itself, and the loop that applies new trees.
#include "internal/toolkit/access/atk_task.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

#include <map>
#include <utility>

#include "internal/toolkit/access/objects.hpp"

namespace vell::toolkit::access {

namespace {

// ATK asks for its root and its listeners through class functions that carry no data, so
// what they answer is kept here; only the task touches it.
struct AtkGlobals {
  AtkObject* root = nullptr;
  std::string toolkitName;
  guint nextListener = 0;
  std::map<guint, std::pair<guint, gulong>> listeners;  // id -> (signal, emission hook)
};
AtkGlobals& Globals() {
  static AtkGlobals globals;
  return globals;
}

AtkObject* Root() { return Globals().root; }
const gchar* ToolkitName() { return Globals().toolkitName.c_str(); }
const gchar* ToolkitVersion() { return "1"; }

// "Toolkit:Type:signal" (atk-bridge asks for "Gtk:AtkObject:property-change", ...): an
// emission hook on that signal of that type. 0 for anything else, as ATK expects.
guint AddGlobalListener(GSignalEmissionHook listener, const gchar* eventType) {
  gchar** parts = g_strsplit(eventType, ":", 3);
  guint id = 0;
  if (g_strv_length(parts) == 3) {
    const GType type = g_type_from_name(parts[1]);
    const guint signal = type != 0 ? g_signal_lookup(parts[2], type) : 0;
    if (signal != 0) {
      const gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
      id = ++Globals().nextListener;
      Globals().listeners[id] = {signal, hook};
    }
  }
  g_strfreev(parts);
  return id;
}

void RemoveGlobalListener(guint id) {
  auto it = Globals().listeners.find(id);
  if (it == Globals().listeners.end()) return;
  g_signal_remove_emission_hook(it->second.first, it->second.second);
  Globals().listeners.erase(it);
}

void InstallAtkUtil(AtkObject* root, const std::string& toolkitName) {
  Globals().root = root;
  Globals().toolkitName = toolkitName;
  // Kept referenced: the class functions must stay in place.
  auto* klass = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  klass->get_root = Root;
  klass->get_toolkit_name = ToolkitName;
  klass->get_toolkit_version = ToolkitVersion;
  klass->add_global_event_listener = AddGlobalListener;
  klass->remove_global_event_listener = RemoveGlobalListener;
}

void Discard(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput DiscardStructured(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

// GLib, ATK and atk-bridge warn on standard error about buses that go away, registries that
// are not there and the like; the program's standard error is its own log's, so their
// messages go nowhere. Nothing else in the process logs through GLib.
void SilenceLibraryLogs() {
  g_log_set_default_handler(Discard, nullptr);
  g_log_set_writer_func(DiscardStructured, nullptr, nullptr);
}

void Run(const AtkTask& task) {
  SilenceLibraryLogs();
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // The session bus connection GDBus shares would end the process (SIGTERM) if the bus went
  // away; losing the accessibility bus must not close the editor.
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
  }
  // Lives as long as the process, like the task: atk-bridge keeps its objects.
  auto* objects = new Objects(task.AppName, task.WindowOrigin);
  task.TakeTreeWanted();
  objects->Apply(task.MakeTree());
  InstallAtkUtil(objects->Application(), task.AppName);
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return;
  atk_bridge_set_event_context(context);
  task.Connected(context);
  for (;;) {
    g_main_context_iteration(context, TRUE);
    if (task.TakeTreeWanted()) objects->Apply(task.MakeTree());
  }
}

}  // namespace

}  // namespace vell::toolkit::access

extern "C" __attribute__((visibility("default"))) void vell_access_atk_run(
    const vell::toolkit::access::AtkTask& task) {
  vell::toolkit::access::Run(task);
}
