// The bridge's task: the bus check, ATK's utility class (the root and the global event
// listeners atk-bridge asks for), atk-bridge itself, and the loop that applies new trees.
#include "internal/toolkit/access/bridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "internal/toolkit/access/bus.hpp"
#include "internal/toolkit/access/objects.hpp"

namespace vell::toolkit::access {

struct Bridge::Shared {
  std::string appName;
  std::function<Node()> makeTree;
  std::function<frame::Point()> windowOrigin;

  mutable std::mutex mu;  // guards what follows; never held across a call into a library
  State state = State::NotStarted;
  bool treeWanted = false;
  GMainContext* context = nullptr;  // set once connected, never freed

  void setState(State s) {
    std::lock_guard lock(mu);
    state = s;
  }
  bool takeTreeWanted() {
    std::lock_guard lock(mu);
    return std::exchange(treeWanted, false);
  }
};

namespace {

// ATK asks for its root and its listeners through class functions that carry no data, so
// what they answer is kept here; only the one connected bridge's task touches it.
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
  auto* klass = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  klass->get_root = Root;
  klass->get_toolkit_name = ToolkitName;
  klass->get_toolkit_version = ToolkitVersion;
  klass->add_global_event_listener = AddGlobalListener;
  klass->remove_global_event_listener = RemoveGlobalListener;
  // Kept: the class functions must stay in place.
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

// Only the first bridge of the process connects.
std::atomic<bool> claimed{false};

void RunTask(const std::shared_ptr<Bridge::Shared>& s) {
  bool expected = false;
  if (!HasAccessibilityBus(SessionBusAddress()) ||
      !claimed.compare_exchange_strong(expected, true)) {
    s->setState(Bridge::State::GaveUp);
    return;
  }
  SilenceLibraryLogs();
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // The session bus connection GDBus shares would end the process (SIGTERM) if the bus went
  // away; losing the accessibility bus must not close the editor.
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
  }
  // Lives as long as the process, like the task.
  auto* objects = new Objects(s->appName, s->windowOrigin);
  s->takeTreeWanted();
  objects->Apply(s->makeTree());
  InstallAtkUtil(objects->Application(), s->appName);
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
    s->setState(Bridge::State::GaveUp);
    return;
  }
  atk_bridge_set_event_context(context);
  {
    std::lock_guard lock(s->mu);
    s->state = Bridge::State::Connected;
    s->context = context;
  }
  for (;;) {
    g_main_context_iteration(context, TRUE);
    if (s->takeTreeWanted()) objects->Apply(s->makeTree());
  }
}

}  // namespace

Bridge::Bridge(std::string appName, std::function<Node()> makeTree,
               std::function<frame::Point()> windowOrigin)
    : shared_(std::make_shared<Shared>()) {
  shared_->appName = std::move(appName);
  shared_->makeTree = std::move(makeTree);
  shared_->windowOrigin = std::move(windowOrigin);
}

Bridge::~Bridge() = default;

void Bridge::Start() {
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->state != State::NotStarted) return;
    shared_->state = State::Starting;
  }
  std::thread([s = shared_] { RunTask(s); }).detach();
}

void Bridge::Update() {
  GMainContext* context = nullptr;
  {
    std::lock_guard lock(shared_->mu);
    shared_->treeWanted = true;
    context = shared_->context;
  }
  if (context != nullptr) g_main_context_wakeup(context);
}

Bridge::State Bridge::Current() const {
  std::lock_guard lock(shared_->mu);
  return shared_->state;
}

}  // namespace vell::toolkit::access
