// The module: GLib's logs silenced, ATK's utility class (the root, and the global event and
// key listeners atk-bridge asks for), atk-bridge itself, and the loop that applies new trees,
// focus changes and keys.
#include "internal/toolkit/access/atk_task.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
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
  guint nextKeyListener = 0;
  std::map<guint, std::pair<AtkKeySnoopFunc, gpointer>> keyListeners;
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
    // An interface's signals (AtkWindow's activate...) exist once its default is made.
    if (type != 0 && G_TYPE_IS_INTERFACE(type)) g_type_default_interface_ref(type);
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

guint AddKeyListener(AtkKeySnoopFunc listener, gpointer data) {
  const guint id = ++Globals().nextKeyListener;
  Globals().keyListeners[id] = {listener, data};
  return id;
}

void RemoveKeyListener(guint id) { Globals().keyListeners.erase(id); }

// X's modifier mask of the key event's modifier bits.
guint XModifiers(std::uint32_t modifiers) {
  guint state = 0;
  if (modifiers & 1) state |= 1u << 0;   // Shift
  if (modifiers & 16) state |= 1u << 1;  // Lock
  if (modifiers & 2) state |= 1u << 2;   // Control
  if (modifiers & 4) state |= 1u << 3;   // Mod1: Alt
  if (modifiers & 32) state |= 1u << 4;  // Mod2: Num Lock
  if (modifiers & 8) state |= 1u << 6;   // Mod4: Super
  return state;
}

// Hands `key` to every key listener (atk-bridge's asks the registry, and through it the
// screen reader); consumed when one of them says so.
bool DispatchKey(const KeyEvent& key) {
  // atk-bridge's listener moves libatspi's own connection to the accessibility bus between
  // main contexts, and libdbus ends the process (an assertion) where libatspi has none to
  // give; no connection, no screen reader to ask.
  if (atspi_get_a11y_bus() == nullptr) return false;
  AtkKeyEventStruct event{};
  event.type = key.Pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
  event.state = XModifiers(key.Modifiers);
  event.keyval = key.Keysym;
  event.length = static_cast<gint>(key.Text.size());
  std::string text = key.Text;
  event.string = text.data();
  event.keycode = static_cast<guint16>(key.Keycode);
  event.timestamp = key.TimeMs;
  bool consumed = false;
  // A copy: a listener may remove itself.
  const auto listeners = Globals().keyListeners;
  for (const auto& [id, listener] : listeners) {
    consumed = listener.first(&event, listener.second) != 0 || consumed;
  }
  return consumed;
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
  klass->add_key_event_listener = AddKeyListener;
  klass->remove_key_event_listener = RemoveKeyListener;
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
  if (std::optional<bool> focused = task.TakeFocus()) objects->SetActive(*focused);
  InstallAtkUtil(objects->Application(), task.AppName);
  // atk-bridge hands libatspi's connection to the bus from context to context, which ends the
  // process where there is none (see DispatchKey): made first, or no bridge at all.
  if (atspi_get_a11y_bus() == nullptr) return;
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return;
  atk_bridge_set_event_context(context);
  task.Connected(context);
  for (;;) {
    g_main_context_iteration(context, TRUE);
    if (task.TakeTreeWanted()) objects->Apply(task.MakeTree());
    if (std::optional<bool> focused = task.TakeFocus()) objects->SetActive(*focused);
    while (std::shared_ptr<KeyQuery> query = task.TakeKey())
      query->Answer(DispatchKey(query->Event));
  }
}

}  // namespace

}  // namespace vell::toolkit::access

extern "C" __attribute__((visibility("default"))) void vell_access_atk_run(
    const vell::toolkit::access::AtkTask& task) {
  vell::toolkit::access::Run(task);
}
