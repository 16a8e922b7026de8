// Connecting: the screen, the atoms in one batch, the extensions queried once, all requests
// sent before the first reply is waited for.
#include "internal/toolkit/platform/x11/connection.hpp"
#include "internal/toolkit/platform/x11/xcb_xkb.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/sync.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace vell::toolkit::platform::x11 {
namespace {

constexpr const char* kAtomNames[] = {
#define VELL_X11_ATOM_NAME(name) #name,
    VELL_X11_ATOMS(VELL_X11_ATOM_NAME)
#undef VELL_X11_ATOM_NAME
};

xcb_atom_t* atomSlots(Atoms& atoms) { return reinterpret_cast<xcb_atom_t*>(&atoms); }
static_assert(sizeof(Atoms) == sizeof(kAtomNames) / sizeof(kAtomNames[0]) * sizeof(xcb_atom_t));

std::string connectionError(int code) {
  switch (code) {
    case 0:
      return "";
    case XCB_CONN_ERROR:
      return "the connection failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "an extension it needs is missing";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "a request too long for it";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "it has no such screen";
    default:
      return "error " + std::to_string(code);
  }
}

// xcb writes a server's refusal (its reason, as the server words it) to standard error
// itself while connecting. The refusal is the connection's error, said in its one line: for
// the moment of connecting, before the toolkit starts any other task, standard error is a
// pipe, and what xcb wrote there becomes part of the error.
class StderrCapture {
 public:
  StderrCapture() {
    // Nothing to keep clean where there is no standard error (and the pipe would take its
    // number).
    if (fcntl(STDERR_FILENO, F_GETFD) < 0) return;
    int fds[2];
    // Never blocks xcb: a reason longer than the pipe holds is cut short.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
      close(fds[0]);
      if (saved_ >= 0) close(saved_);
      saved_ = -1;
    } else {
      captured_ = fds[0];
    }
    close(fds[1]);
  }
  ~StderrCapture() { Release(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Standard error as it was; what was written meanwhile, on one line, trimmed.
  std::string Release() {
    if (captured_ < 0) return "";
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(captured_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(got));
    }
    close(captured_);
    captured_ = saved_ = -1;
    for (char& ch : text) {
      if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
  }

 private:
  int saved_ = -1, captured_ = -1;
};

}  // namespace

std::string ServerName(const char* display) {
  if (display == nullptr || *display == '\0') return "X server (DISPLAY unset)";
  return std::string("X server \"") + display + "\"";
}

Result<std::unique_ptr<Connection>> Connection::Open() {
  const char* display = std::getenv("DISPLAY");
  std::unique_ptr<Connection> self(new Connection);
  self->name_ = ServerName(display);
  if (display == nullptr || *display == '\0') {
    return Error{"no display: " + self->name_};
  }
  int screenNumber = 0;
  StderrCapture refusal;
  self->connection_.reset(xcb_connect(display, &screenNumber));
  const std::string reason = refusal.Release();
  xcb_connection_t* c = self->connection_.get();
  if (const int err = xcb_connection_has_error(c); err != 0) {
    if (!reason.empty()) return Error{"no display: " + self->name_ + " refused it: " + reason};
    return Error{"no display: " + self->name_ + " cannot be reached (" + connectionError(err) +
                 ")"};
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) {
    return Error{"no display: " + self->name_ + " has no screen " + std::to_string(screenNumber)};
  }
  self->screen_ = screens.data;

  // Everything asked at once: one round trip for all of it.
  for (xcb_extension_t* ext : {&xcb_shm_id, &xcb_sync_id, &xcb_randr_id, &xcb_xkb_id}) {
    xcb_prefetch_extension_data(c, ext);
  }
  constexpr std::size_t kAtomCount = std::size(kAtomNames);
  std::array<xcb_intern_atom_cookie_t, kAtomCount> atomCookies;
  for (std::size_t i = 0; i < kAtomCount; ++i) {
    atomCookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
  }
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  const xcb_query_extension_reply_t* sync = xcb_get_extension_data(c, &xcb_sync_id);
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
  // Versions, where present; the extensions need their version asked before use.
  xcb_shm_query_version_cookie_t shmVersion{};
  xcb_sync_initialize_cookie_t syncVersion{};
  xcb_randr_query_version_cookie_t randrVersion{};
  xcb_xkb_use_extension_cookie_t xkbVersion{};
  if (shm && shm->present) shmVersion = xcb_shm_query_version(c);
  if (sync && sync->present) syncVersion = xcb_sync_initialize(c, 3, 1);
  if (randr && randr->present) randrVersion = xcb_randr_query_version(c, 1, 5);
  if (xkb && xkb->present) xkbVersion = xcb_xkb_use_extension(c, 1, 0);

  for (std::size_t i = 0; i < kAtomCount; ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, atomCookies[i], nullptr));
    if (reply) atomSlots(self->atoms_)[i] = reply->atom;
  }
  Extensions& ext = self->extensions_;
  if (shm && shm->present) {
    Reply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, shmVersion, nullptr));
    ext.Shm = v != nullptr;
    ext.ShmCompletionEvent = shm->first_event + XCB_SHM_COMPLETION;
  }
  if (sync && sync->present) {
    Reply<xcb_sync_initialize_reply_t> v(xcb_sync_initialize_reply(c, syncVersion, nullptr));
    ext.Sync = v != nullptr;
  }
  if (randr && randr->present) {
    Reply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(c, randrVersion, nullptr));
    ext.RandR = v != nullptr && (v->major_version > 1 || v->minor_version >= 2);
    ext.RandRMonitors = v != nullptr && (v->major_version > 1 || v->minor_version >= 5);
    ext.RandRFirstEvent = randr->first_event;
  }
  if (xkb && xkb->present) {
    Reply<xcb_xkb_use_extension_reply_t> v(xcb_xkb_use_extension_reply(c, xkbVersion, nullptr));
    ext.Xkb = v != nullptr && v->supported;
    ext.XkbFirstEvent = xkb->first_event;
  }
  if (std::string err = self->Failure(); !err.empty()) {
    return Error{err};
  }
  return self;
}

std::string Connection::Failure() const {
  const int err = xcb_connection_has_error(connection_.get());
  if (err == 0) return "";
  if (err == XCB_CONN_ERROR) return LostText();
  return "display connection lost: " + name_ + " closed it (" + connectionError(err) + ")";
}

std::uint32_t Connection::NewId() const {
  const std::uint32_t id = xcb_generate_id(connection_.get());
  return id == static_cast<std::uint32_t>(-1) ? 0 : id;
}

}  // namespace vell::toolkit::platform::x11
