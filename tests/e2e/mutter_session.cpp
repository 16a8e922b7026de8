// mutter headless beside pipewire, on a bus of its own, driven over one GDBus connection.
#include "tests/e2e/mutter_session.hpp"

#include <gio/gio.h>
#include <linux/input-event-codes.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "internal/toolkit/image/image.hpp"

namespace vell::e2e {
namespace {

// The name is used in three places that must agree: mutter is told to make this socket, the
// constructor waits for a file of this name in the runtime directory, and ClientEnv hands it to
// clients.
constexpr const char* kSocket = "wayland-mutter";
// Each of these two is both a bus name and the interface of the object first called under it, so
// one constant serves the wait in startCast and the CreateSession call.
constexpr const char* kScreenCast = "org.gnome.Mutter.ScreenCast";
constexpr const char* kRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
// mutter's name for its first virtual monitor.
constexpr const char* kMonitor = "Meta-0";

// Polls for the file, which is checked before the process on each round, so one that exists counts
// even if its process has since ended. A process that ends without making it fails at once instead
// of after the full 20 s. `log` is a function so that the logs are read at the failure, when they
// hold its cause.
void waitForFile(const std::string& path, Process& process, const std::string& what,
                 const std::function<std::string()>& log) {
  const auto deadline = Clock::now() + milliseconds(20000);
  while (!std::filesystem::exists(path)) {
    if (Clock::now() >= deadline || !process.Running()) {
      throw std::runtime_error(what + " did not start: " + log());
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// Runs on the caller's thread, from g_main_context_iteration in startCast. `node` points to node_,
// and "(u)" writes exactly 32 bits, so the field must stay a std::uint32_t.
void onStreamAdded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant* parameters, gpointer node) {
  g_variant_get(parameters, "(u)", static_cast<std::uint32_t*>(node));
}

}  // namespace

// Closed explicitly, because unref gives up this one reference while the sessions in mutter end
// with the connection itself. An error from closing is ignored: nothing more is sent on it.
void MutterSession::Unref::operator()(GDBusConnection* connection) const {
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}
void MutterSession::Unref::operator()(GMainContext* context) const {
  g_main_context_unref(context);
}
void MutterSession::Unref::operator()(GVariant* value) const { g_variant_unref(value); }

// Starts things in the order they depend on each other: bus, pipewire, wireplumber, mutter, cast.
// When a step throws, the destructor body does not run, but the members built so far are destroyed
// in reverse order, so no cleanup is needed here.
MutterSession::MutterSession(int widthPx, int heightPx) : widthPx_(widthPx), heightPx_(heightPx) {
  const std::string bus = runtime_.Path("bus");
  // The session bus's own policy (all allowed; mutter stalls at start without the receive
  // rule), but no services to start: what mutter asks for on it (the accessibility bus's
  // launcher among them) would otherwise start outside this directory, on paths every test
  // of the machine shares.
  std::ofstream(runtime_.Path("bus.conf"))
      << "<busconfig><type>session</type><listen>unix:path=" << bus
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/></policy></busconfig>\n";
  // --nofork keeps the daemon in the process started here, so that Running() tells of the daemon
  // itself and not of a parent that has exited.
  bus_ = std::make_unique<Process>(
      std::vector<std::string>{"dbus-daemon", "--nofork",
                               "--config-file=" + runtime_.Path("bus.conf")},
      std::vector<std::string>{}, "/dev/null", runtime_.Path("bus.log"));
  // Reads its own log and not Log(), which covers only the programs started later.
  waitForFile(bus, *bus_, "the session bus", [&] { return ReadFile(runtime_.Path("bus.log")); });
  // The shared runtime directory is how these programs find each other's sockets. The empty
  // display variables keep mutter off a desktop the test may be run from.
  const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime_.Path(""),
                                     "HOME=" + runtime_.Path(""),
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
                                     "WAYLAND_DISPLAY=",
                                     "DISPLAY=",
                                     "PIPEWIRE_REMOTE"};
  pipewire_ = std::make_unique<Process>(std::vector<std::string>{"pipewire"}, env, "/dev/null",
                                        runtime_.Path("pipewire.log"));
  waitForFile(runtime_.Path("pipewire-0"), *pipewire_, "pipewire", [&] { return Log(); });
  // The session manager: pipewire itself links no consumer's stream to the cast's node. It
  // links streams alone here, and leaves the machine's sound cards, cameras and Bluetooth to
  // the machine.
  const std::pair<const char*, const char*> monitorsOff[] = {
      {"main",
       "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
       "libcamera_monitor.enabled = false\n"},
      {"bluetooth", "bluez_monitor.enabled = false\n"}};
  // wireplumber runs the scripts of such a directory in order of file name: 60 comes after the 50-
  // defaults that set these tables and before the 90- script that acts on them. For "main" the
  // file is config/wireplumber/main.lua.d/60-vell-test.lua.
  for (const auto& [part, lua] : monitorsOff) {
    const std::filesystem::path dir = runtime_.Path("config/wireplumber/") + part + ".lua.d";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // wireplumber starts.
    std::ofstream(dir / "60-vell-test.lua") << lua;
  }
  std::vector<std::string> sessionManagerEnv = env;
  sessionManagerEnv.push_back("XDG_CONFIG_HOME=" + runtime_.Path("config"));
  // Not waited for here; the screenshot at the end of the constructor is what shows that it links
  // streams.
  wireplumber_ =
      std::make_unique<Process>(std::vector<std::string>{"wireplumber"}, sessionManagerEnv,
                                "/dev/null", runtime_.Path("wireplumber.log"));
  mutter_ = std::make_unique<Process>(
      std::vector<std::string>{"mutter", "--wayland", "--headless", "--no-x11", "--wayland-display",
                               kSocket, "--virtual-monitor",
                               std::to_string(widthPx) + "x" + std::to_string(heightPx)},
      env, "/dev/null", runtime_.Path("mutter.log"));
  waitForFile(runtime_.Path(kSocket), *mutter_, "mutter", [&] { return Log(); });
  startCast();
  // One frame needs the cast, the link and the conversion all to work, so a broken setup is
  // reported here and not as a wrong picture in a test.
  if (Screenshot().Width == 0) {
    throw std::runtime_error("mutter's screen cast gave no frame: " + Log());
  }
}

MutterSession::~MutterSession() = default;

std::vector<std::string> MutterSession::ClientEnv() const {
  return {"XDG_RUNTIME_DIR=" + runtime_.Path(""), std::string("WAYLAND_DISPLAY=") + kSocket,
          "DISPLAY="};
}

// `error_` is kept from the last call that failed, and a later success does not clear it, so it
// can be older than the failure being reported.
std::string MutterSession::Log() const {
  return "mutter: " + ReadFile(runtime_.Path("mutter.log")) +
         "; pipewire: " + ReadFile(runtime_.Path("pipewire.log")) +
         "; wireplumber: " + ReadFile(runtime_.Path("wireplumber.log")) +
         "; gst-launch: " + ReadFile(runtime_.Path("gst.log")) + "; " + error_;
}

// A method without results still replies with an empty tuple, so a non-null Reply means success
// and callers can test it as a bool. No reply type is checked: each caller must unpack with the
// format its method returns. The call blocks for at most 10 s.
MutterSession::Reply MutterSession::call(const std::string& name, const std::string& path,
                                         const std::string& interface, const std::string& method,
                                         GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_.get(), name.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    error_ = method + ": " + error->message;
    g_error_free(error);
  }
  return Reply(reply);
}

void MutterSession::startCast() {
  context_.reset(g_main_context_new());
  // Signals come to the context that is the thread's default when they are subscribed to.
  g_main_context_push_thread_default(context_.get());
  // Pops the context on each way out, the exceptions included; otherwise the thread would keep it
  // as its default after startCast.
  struct PopContext {
    GMainContext* context;
    ~PopContext() { g_main_context_pop_thread_default(context); }
  } pop{context_.get()};
  GError* error = nullptr;
  const std::string address = "unix:path=" + runtime_.Path("bus");
  // A connection of its own, not GLib's shared one for the process's session bus.
  // MESSAGE_BUS_CONNECTION makes GLib say Hello to the daemon, which must come before any other
  // call on a bus.
  connection_.reset(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection_) {
    const std::string why = error->message;
    g_error_free(error);
    throw std::runtime_error("no connection to mutter's bus: " + why);
  }
  // mutter takes its names on the bus one by one, after it has opened its Wayland socket.
  const auto deadline = Clock::now() + milliseconds(20000);
  for (const char* name : {kScreenCast, kRemoteDesktop}) {
    // `owned` is a gboolean because "b" writes an int-sized value, which would overrun a bool. A
    // failed call leaves it FALSE and is tried again until the deadline, which both names share.
    for (gboolean owned = FALSE; !owned;) {
      Reply reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", name));
      if (reply) g_variant_get(reply.get(), "(b)", &owned);
      if (owned) break;
      if (Clock::now() >= deadline || !mutter_->Running()) {
        throw std::runtime_error(std::string(name) + " never came on mutter's bus: " + Log());
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  // It throws, so the code after each check can use the reply without a further test.
  const auto fail = [&](const std::string& what) {
    throw std::runtime_error("mutter's screen cast: " + what + ": " + Log());
  };
  Reply desktop = call(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
                       "CreateSession", nullptr);
  if (!desktop) fail("no remote desktop session");
  const char* path = nullptr;
  // "&o" lends a pointer into the reply, so the path is copied before `path` is reused for the
  // next one.
  g_variant_get(desktop.get(), "(&o)", &path);
  remoteDesktop_ = path;
  // The cast session is created with this id, which is what ties it to the remote desktop session.
  Reply id = call(kRemoteDesktop, remoteDesktop_, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"));
  if (!id) fail("no session id");
  GVariant* idValue = nullptr;
  // Unlike "&o", "v" gives a new reference, which is released below once the string has been
  // copied.
  g_variant_get(id.get(), "(v)", &idValue);
  const std::string sessionId = g_variant_get_string(idValue, nullptr);
  g_variant_unref(idValue);

  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "remote-desktop-session-id",
                        g_variant_new_string(sessionId.c_str()));
  // g_variant_new ends the builder and takes its contents, so the builder needs no clearing.
  Reply cast = call(kScreenCast, "/org/gnome/Mutter/ScreenCast", kScreenCast, "CreateSession",
                    g_variant_new("(a{sv})", &properties));
  if (!cast) fail("no screen cast session");
  g_variant_get(cast.get(), "(&o)", &path);
  const std::string castSession = path;
  // Without the pointer in the frames: they are the windows' pixels alone.
  GVariantBuilder recording;
  g_variant_builder_init(&recording, G_VARIANT_TYPE("a{sv}"));
  constexpr std::uint32_t kCursorHidden = 0;
  g_variant_builder_add(&recording, "{sv}", "cursor-mode", g_variant_new_uint32(kCursorHidden));
  Reply stream = call(kScreenCast, castSession, "org.gnome.Mutter.ScreenCast.Session",
                      "RecordMonitor", g_variant_new("(sa{sv})", kMonitor, &recording));
  if (!stream) fail("no stream of " + std::string(kMonitor));
  g_variant_get(stream.get(), "(&o)", &path);
  stream_ = path;
  // Subscribed before Start, since the signal may follow at once and would be missed by a later
  // subscription. No sender is named; the stream's path narrows the match.
  const guint subscription = g_dbus_connection_signal_subscribe(
      connection_.get(), nullptr, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
      stream_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onStreamAdded, &node_, nullptr);
  // Declared after `pop`, so it is destroyed first, while the context is still the thread's
  // default.
  struct Unsubscribe {
    GDBusConnection* connection;
    guint id;
    ~Unsubscribe() { g_dbus_connection_signal_unsubscribe(connection, id); }
  } unsubscribe{connection_.get(), subscription};
  // Starting the remote desktop session starts the cast that belongs to it.
  if (!call(kRemoteDesktop, remoteDesktop_, "org.gnome.Mutter.RemoteDesktop.Session", "Start",
            nullptr)) {
    fail("the sessions did not start");
  }
  // Zero means that no node is known yet. The signal is delivered only while the context is
  // iterated, and the iteration does not block, so the deadline is still checked when nothing
  // arrives.
  for (const auto deadline = Clock::now() + milliseconds(10000); node_ == 0;) {
    if (Clock::now() >= deadline) fail("no pipewire stream");
    g_main_context_iteration(context_.get(), FALSE);
    std::this_thread::sleep_for(milliseconds(5));
  }
}

toolkit::image::Image MutterSession::Screenshot() const {
  const std::string raw = runtime_.Path("frame.rgbx");
  // Removes the previous frame, so that a failed run cannot pass it off as the new one.
  std::filesystem::remove(raw);
  // num-buffers=1 ends the stream after one frame, and gst-launch then exits by itself.
  Process gst(
      {"gst-launch-1.0", "-q", "pipewiresrc", "path=" + std::to_string(node_), "num-buffers=1", "!",
       "videoconvert", "!", "video/x-raw,format=RGBx", "!", "filesink", "location=" + raw},
      {"XDG_RUNTIME_DIR=" + runtime_.Path(""), "HOME=" + runtime_.Path(""),
       "GST_REGISTRY=" + runtime_.Path("gst-registry.bin"), "PIPEWIRE_REMOTE"},
      "/dev/null", runtime_.Path("gst.log"));
  if (gst.Wait(milliseconds(10000)) != 0) return {};
  const std::string pixels = ReadFile(raw);
  // Rejects a partial frame or one of another size: 600 × 960 must give 2,304,000 bytes. At four
  // bytes a pixel the rows have no padding, so the stride is 4 × width.
  if (static_cast<long>(pixels.size()) != 4L * widthPx_ * heightPx_) return {};
  return OpaquePicture(pixels, widthPx_, heightPx_, 4L * widthPx_, 0, 2);  // RGBx
}

// The position is relative to the stream named in the call, so it needs stream_ from startCast.
// True means that mutter took the call, not that a client has seen the motion yet.
bool MutterSession::MovePointer(double x, double y) {
  const Reply moved =
      call(kRemoteDesktop, remoteDesktop_, "org.gnome.Mutter.RemoteDesktop.Session",
           "NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream_.c_str(), x, y));
  return moved != nullptr;
}

// The release is sent only if the press was accepted. The button carries no position, so
// MovePointer must have placed the pointer first.
bool MutterSession::Click() {
  const std::string session = "org.gnome.Mutter.RemoteDesktop.Session";
  return call(kRemoteDesktop, remoteDesktop_, session, "NotifyPointerButton",
              g_variant_new("(ib)", BTN_LEFT, TRUE)) &&
         call(kRemoteDesktop, remoteDesktop_, session, "NotifyPointerButton",
              g_variant_new("(ib)", BTN_LEFT, FALSE));
}

}  // namespace vell::e2e
