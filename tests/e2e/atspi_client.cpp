// The libatspi client: every read goes to the application (its cache cleared first), events
// are handled on the default GLib main context, pumped by the caller.
#include "tests/e2e/atspi_client.hpp"

#include <atspi/atspi.h>

#include <memory>

namespace vell::e2e {

namespace {

// Turns libatspi's C calls into plain values that tests can compare. FindApplication yields the
// application pointer from which Walk copies a whole tree and Bounds reads one node's rectangle.
// Listen has to come before the change whose events are wanted, and those events reach Heard only
// while Pump runs, directly or through WaitFor. References needed within one function sit in Ref,
// while found applications and listeners stay with the client until its destructor.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// Takes ownership of the string and frees it; null, as from a failed read, becomes an empty
// string.
std::string Take(gchar* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// Copies depth first, so the result holds no references into the bus. A failed read leaves its
// field empty or at its default instead of ending the walk.
SeenNode Read(AtspiAccessible* a) {
  SeenNode n;
  n.Role = Take(atspi_accessible_get_role_name(a, nullptr));
  n.Name = Take(atspi_accessible_get_name(a, nullptr));
  n.Id = Take(atspi_accessible_get_accessible_id(a, nullptr));
  // A null interface means the node has no text, so HasText tells that apart from text that is
  // empty.
  if (Ref<AtspiText> text{atspi_accessible_get_text_iface(a)}) {
    n.HasText = true;
    n.Text = Take(atspi_text_get_text(text.get(), 0, -1, nullptr));
  }
  if (GHashTable* attributes = atspi_accessible_get_attributes(a, nullptr)) {
    if (auto* shown = static_cast<const char*>(g_hash_table_lookup(attributes, "shown-text"))) {
      // The table owns this string, so it is copied before the table is released.
      n.ShownText = shown;
    }
    g_hash_table_unref(attributes);
  }
  if (Ref<AtspiComponent> component{atspi_accessible_get_component_iface(a)}) {
    if (AtspiRect* r =
            atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr)) {
      n.HasBounds = true;
      n.X = r->x, n.Y = r->y, n.W = r->width, n.H = r->height;
      g_free(r);
    }
  }
  if (Ref<AtspiStateSet> states{atspi_accessible_get_state_set(a)}) {
    n.Showing = atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
  }
  const gint count = atspi_accessible_get_child_count(a, nullptr);
  for (gint i = 0; i < count; ++i) {
    // A child that cannot be fetched is skipped, so later siblings move down one index in
    // Children.
    if (Ref<AtspiAccessible> child{atspi_accessible_get_child_at_index(a, i, nullptr)}) {
      n.Children.push_back(Read(child.get()));
    }
  }
  return n;
}

// Runs inside Pump, with the client as its data. A source with id bottombar:0 is recorded as
// "bottombar:0 object:bounds-changed"; without a source the entry starts with the space.
void OnEvent(AtspiEvent* event, void* data) {
  std::string id = event->source != nullptr
                       ? Take(atspi_accessible_get_accessible_id(event->source, nullptr))
                       : "";
  static_cast<AtspiClient*>(data)->Heard.push_back(id + " " + event->type);
  // The callback owns the event it is given.
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

std::string Print(const SeenNode& n, int depth) {
  std::string out =
      std::string(static_cast<std::size_t>(depth) * 2, ' ') + n.Role + " \"" + n.Name + "\"";
  if (n.HasText) out += " text=\"" + n.Text + "\"";
  if (!n.ShownText.empty()) out += " shown=\"" + n.ShownText + "\"";
  if (n.HasBounds) {
    out += " @" + std::to_string(n.X) + "," + std::to_string(n.Y) + " " + std::to_string(n.W) +
           "x" + std::to_string(n.H);
  }
  out += "\n";
  for (const SeenNode& child : n.Children) out += Print(child, depth + 1);
  return out;
}

AtspiClient::AtspiClient() { atspi_init(); }

AtspiClient::~AtspiClient() {
  // Listeners go first, since OnEvent writes into this object.
  for (AtspiEventListener* listener : listeners_) {
    atspi_event_listener_deregister(listener, nullptr, nullptr);
    g_object_unref(listener);
  }
  for (AtspiAccessible* app : found_) g_object_unref(app);
}

AtspiAccessible* AtspiClient::FindApplication(const std::string& name, pid_t pid,
                                              std::chrono::milliseconds timeout) {
  AtspiAccessible* found = nullptr;
  WaitFor(
      [&] {
        Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
        // Without this, later attempts could see the same cached list and miss an application that
        // has just started.
        atspi_accessible_clear_cache(desktop.get());
        const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
        for (gint i = 0; i < count && found == nullptr; ++i) {
          Ref<AtspiAccessible> app{atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)};
          if (!app) continue;
          const bool ours =
              Take(atspi_accessible_get_name(app.get(), nullptr)) == name &&
              (pid == 0 || atspi_accessible_get_process_id(app.get(), nullptr) == guint(pid));
          // release() keeps the reference alive past this iteration; a non-null result also ends
          // the loop.
          if (ours) found = app.release();
        }
        return found != nullptr;
      },
      timeout);
  // The client keeps the reference, so callers must not unref the pointer or use it after the
  // client is gone.
  if (found != nullptr) found_.push_back(found);
  return found;
}

bool AtspiClient::Lists(const std::string& name, pid_t pid) {
  Ref<AtspiAccessible> desktop{atspi_get_desktop(0)};
  atspi_accessible_clear_cache(desktop.get());
  const gint count = atspi_accessible_get_child_count(desktop.get(), nullptr);
  for (gint i = 0; i < count; ++i) {
    Ref<AtspiAccessible> app{atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)};
    if (!app) continue;
    GError* error = nullptr;
    // An application may exit between being listed and being asked; its name then reads as empty
    // and does not match.
    const std::string appName = Take(atspi_accessible_get_name(app.get(), &error));
    const guint appPid = atspi_accessible_get_process_id(app.get(), nullptr);
    if (error != nullptr) g_error_free(error);
    if (appName == name && (pid == 0 || appPid == guint(pid))) return true;
  }
  return false;
}

SeenNode AtspiClient::Walk(AtspiAccessible* app) {
  atspi_accessible_clear_cache(app);
  return Read(app);
}

bool AtspiClient::Bounds(AtspiAccessible* app, const std::vector<int>& path, int& x, int& y, int& w,
                         int& h) {
  // The extra reference balances the one that Ref drops when it moves on to a child, leaving the
  // caller's intact.
  Ref<AtspiAccessible> node{ATSPI_ACCESSIBLE(g_object_ref(app))};
  // Path {0, 1} takes the first child, then that node's second child; an empty path stays at the
  // application. The outputs are written only on success.
  for (int i : path) {
    atspi_accessible_clear_cache(node.get());
    node.reset(atspi_accessible_get_child_at_index(node.get(), i, nullptr));
    if (!node) return false;
  }
  Ref<AtspiComponent> component{atspi_accessible_get_component_iface(node.get())};
  if (!component) return false;
  AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, nullptr);
  if (r == nullptr) return false;
  x = r->x, y = r->y, w = r->width, h = r->height;
  g_free(r);
  return true;
}

void AtspiClient::Listen(const std::string& type) {
  AtspiEventListener* listener = atspi_event_listener_new(OnEvent, this, nullptr);
  atspi_event_listener_register(listener, type.c_str(), nullptr);
  listeners_.push_back(listener);
}

void AtspiClient::Pump() {
  // Returns on the first thing to handle, or after a short while with nothing.
  GSource* tick = g_timeout_source_new(20);
  g_source_set_callback(
      tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(tick, nullptr);
  g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  // If something else woke the loop first, the timer is still attached and would fire in a later
  // call.
  g_source_destroy(tick);
  g_source_unref(tick);
}

}  // namespace vell::e2e
