// The X protocol relayed in both directions, parsed just enough to find each QueryExtension
// request and its reply: requests by their length field, replies and events by theirs.
// Little-endian clients only (a big-endian one is relayed untouched).
#include "tests/e2e/x_extension_filter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace vell::e2e {
namespace {

// Moves bytes on one thread between each client and a connection of its own to the real server.
// The constructor claims a display number and starts the thread; run() polls the sockets, and a
// Relay buffers each direction until a whole protocol unit is there, then forwards it. A request
// counter ties the directions together: the client side notes the sequence numbers of queries to
// falsify, the server side edits the replies that carry them. Relay state belongs to that thread
// alone, so it has no locks; the destructor ends the thread before it closes the descriptors
// polled there.
constexpr std::uint8_t kQueryExtension = 98;
constexpr std::uint8_t kReply = 1;
constexpr std::uint8_t kGenericEvent = 35;

// The casts keep a byte such as 0xff from being sign-extended: bytes 34 ff give 0xff34. Callers
// check the buffer's size first.
std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  return le16(bytes, at) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}
// The protocol pads variable fields to four bytes: 5 becomes 8, 8 stays 8.
std::size_t padded(std::size_t bytes) { return (bytes + 3) / 4 * 4; }

// An abstract name starts after a zero byte, which the zeroed struct already holds.
sockaddr_un unixAddress(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(),
              std::min(path.size(), sizeof address.sun_path - 2));
  return address;
}
// For an abstract socket the length is part of the name, so it must be exact:
// "/tmp/.X11-unix/X100" is 19 bytes, 20 with the leading zero.
socklen_t lengthOf(const std::string& path, bool abstract) {
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
}

// MSG_NOSIGNAL turns a closed peer into a false result; otherwise SIGPIPE could end the whole test
// process.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// One client's connection and the server's for it.
class Relay {
 public:
  // Takes over both descriptors, but only refers to `hidden`, which has to outlive the relay.
  Relay(int client, int server, const std::vector<std::string>& hidden)
      : client_(client), server_(server), hidden_(hidden) {}
  ~Relay() {
    close(client_);
    close(server_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int Client() const { return client_; }
  int Server() const { return server_; }

  // False once either side has closed.
  bool FromClient() {
    if (!receive(client_, toServer_)) return false;
    // One read may bring half a request or several. requestLength() counts a request once it is
    // complete, so each complete unit must be erased before the next call or it would be counted
    // twice.
    for (std::size_t unit; (unit = requestLength()) != 0 && toServer_.size() >= unit;) {
      if (!sendAll(server_, toServer_.data(), unit)) return false;
      toServer_.erase(0, unit);
    }
    return true;
  }
  bool FromServer() {
    if (!receive(server_, toClient_)) return false;
    for (std::size_t unit; (unit = responseLength()) != 0 && toClient_.size() >= unit;) {
      hideIfAsked(unit);
      if (!sendAll(client_, toClient_.data(), unit)) return false;
      toClient_.erase(0, unit);
    }
    return true;
  }

 private:
  static bool receive(int fd, std::string& into) {
    char buffer[65536];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  // The length of the unit at the head of toServer_, once that much is known; 0 before.
  // Each request counted, and a QueryExtension for a hidden extension remembered.
  std::size_t requestLength() {
    const std::string& b = toServer_;
    if (!setupSent_) {
      if (b.size() < 12) return 0;
      // Two padded strings follow the 12 fixed bytes: an 18-byte authorization name and 16 bytes
      // of data make 12 + 20 + 16 = 48.
      const std::size_t bytes = 12 + padded(le16(b, 6)) + padded(le16(b, 8));
      if (b.size() >= bytes) {
        transparent_ = b[0] != 'l';
        setupSent_ = true;
      }
      return bytes;
    }
    if (transparent_) return b.size();
    if (b.size() < 4) return 0;
    std::size_t words = le16(b, 2);
    if (words == 0) {  // BIG-REQUESTS: the length follows
      if (b.size() < 8) return 0;
      words = le32(b, 4);
    }
    const std::size_t bytes = words * 4;
    if (b.size() < bytes) return bytes;
    // Each request counts, with or without a reply, and the setup does not: the first request is
    // number 1. The 16 bits wrap just as the sequence numbers in replies do.
    ++sequence_;
    if (static_cast<std::uint8_t>(b[0]) == kQueryExtension && bytes >= 8) {
      // The name starts at byte 8; the minimum keeps a name length larger than the request from
      // reaching into the next one.
      const std::string name = b.substr(8, std::min<std::size_t>(le16(b, 4), bytes - 8));
      if (std::find(hidden_.begin(), hidden_.end(), name) != hidden_.end()) {
        hiddenReplies_.push_back(sequence_);
      }
    }
    return bytes;
  }

  std::size_t responseLength() const {
    const std::string& b = toClient_;
    if (!setupReplied_) {
      if (b.size() < 8) return 0;
      return 8 + static_cast<std::size_t>(le16(b, 6)) * 4;
    }
    if (transparent_) return b.size();
    if (b.size() < 32) return 0;
    const std::uint8_t type = static_cast<std::uint8_t>(b[0]);
    // The top bit only marks an event sent by another client. Replies and generic events can
    // exceed 32 bytes and give the excess in four-byte words.
    if (type == kReply || (type & 0x7f) == kGenericEvent) {
      return 32 + static_cast<std::size_t>(le32(b, 4)) * 4;
    }
    return 32;
  }

  // A QueryExtension reply for a hidden extension says it is not there.
  void hideIfAsked(std::size_t unit) {
    // A successful setup reply also begins with byte 1, so it has to be set apart before the type
    // is looked at.
    if (!setupReplied_) {
      setupReplied_ = true;
      return;
    }
    if (transparent_ || unit < 32 || static_cast<std::uint8_t>(toClient_[0]) != kReply) return;
    const std::uint16_t sequence = le16(toClient_, 2);
    // Replies arrive in request order, so only the oldest remembered number can match.
    if (hiddenReplies_.empty() || hiddenReplies_.front() != sequence) return;
    hiddenReplies_.pop_front();
    std::fill(toClient_.begin() + 8, toClient_.begin() + 12, '\0');  // present, opcode, codes
  }

  int client_, server_;
  const std::vector<std::string>& hidden_;
  std::string toServer_, toClient_;
  bool setupSent_ = false, setupReplied_ = false, transparent_ = false;
  std::uint16_t sequence_ = 0;
  std::deque<std::uint16_t> hiddenReplies_;
};

}  // namespace

ExtensionFilter::ExtensionFilter(const std::string& serverDisplay, std::vector<std::string> hidden)
    : serverSocket_("/tmp/.X11-unix/X" + serverDisplay.substr(1)), hidden_(std::move(hidden)) {
  // A display number no server holds: its lock taken the way servers take it, then the socket.
  for (int number = 100; number < 1000 && listen_ < 0; ++number) {
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // O_EXCL makes the claim atomic: a number whose lock file exists is passed over.
    const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) continue;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(fd, pid, static_cast<std::size_t>(length)) == length;
    close(fd);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path, true);
    if (written && socketFd >= 0 &&
        bind(socketFd, reinterpret_cast<const sockaddr*>(&address), lengthOf(path, true)) == 0 &&
        listen(socketFd, 16) == 0) {
      listen_ = socketFd;
      lock_ = lock;
      display_ = ":" + std::to_string(number);
    } else {
      if (socketFd >= 0) close(socketFd);
      // Gives the number back before the next one is tried.
      unlink(lock.c_str());
    }
  }
  if (listen_ < 0) throw std::runtime_error("no free display number for the filter");
  stop_ = eventfd(0, EFD_CLOEXEC);
  // Started last, since run() uses the members set above.
  relay_ = std::thread([this] { run(); });
}

// The join comes before the closes, so the thread never polls a closed descriptor, and the lock
// goes last, once the display no longer listens.
ExtensionFilter::~ExtensionFilter() {
  const std::uint64_t one = 1;
  (void)!write(stop_, &one, sizeof one);
  relay_.join();
  close(stop_);
  close(listen_);
  unlink(lock_.c_str());
}

void ExtensionFilter::run() {
  std::vector<std::unique_ptr<Relay>> relays;
  for (;;) {
    // Relay i sits at 2 + 2i and 3 + 2i, so relay 1 has entries 4 and 5.
    std::vector<pollfd> fds{{stop_, POLLIN, 0}, {listen_, POLLIN, 0}};
    for (const auto& relay : relays) {
      fds.push_back({relay->Client(), POLLIN, 0});
      fds.push_back({relay->Server(), POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    // Relays in the order polled; one that closes goes after the loop.
    std::vector<bool> open(relays.size(), true);
    for (std::size_t i = 0; i < relays.size(); ++i) {
      // Hang-ups and errors count as well as data: the read that follows finds the end of the
      // connection.
      const short fromClient = fds[2 + 2 * i].revents, fromServer = fds[3 + 2 * i].revents;
      if (fromClient != 0 && !relays[i]->FromClient()) open[i] = false;
      if (open[i] && fromServer != 0 && !relays[i]->FromServer()) open[i] = false;
    }
    // Backwards, so that an erase does not shift the indexes still to be visited.
    for (std::size_t i = relays.size(); i-- > 0;) {
      if (!open[i]) relays.erase(relays.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // New relays are added only here, after the loops that pair `relays` with the polled entries.
    if (fds[1].revents != 0) {
      const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_un address = unixAddress(serverSocket_, false);
      if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address),
                                lengthOf(serverSocket_, false)) != 0) {
        close(client);
        if (server >= 0) close(server);
        continue;
      }
      relays.push_back(std::make_unique<Relay>(client, server, hidden_));
    }
  }
}

}  // namespace vell::e2e
