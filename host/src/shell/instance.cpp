/*
 * Uses a lock on a file in the data directory to decide which process is the primary one, and a
 * Unix socket to let later starts wake it. acquire must come first, since it sets the socket path
 * that listen binds and stop_listening removes. The lock outlasts the socket: it is held until the
 * destructor closes the descriptor or the process ends.
 */
#include "shell/instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace zv::shell {

namespace {

// LOCK_NB makes the call return at once when another process holds the lock. The kernel drops the
// lock with its holder, so a leftover lock file blocks nobody.
bool try_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// True when a running instance accepted the request.
bool ask_running_instance(const std::string& path) {
  sockaddr_un addr{};
  // Leaves room for the terminating zero, which the copy below includes.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                  send(fd, "activate\n", 9, MSG_NOSIGNAL) == 9;
  close(fd);
  return ok;
}

}  // namespace

Instance::Role Instance::acquire(const std::string& data_dir, int wait_ms, std::string* error) {
  const std::string lock_path = data_dir + "/instance.lock";
  socket_path_ = data_dir + "/instance.sock";
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    *error = "cannot open " + lock_path + ": " + std::strerror(errno);
    return Role::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // Each round tries the lock, then the socket, so even a wait of 0 tries both once. With wait_ms
  // 120 the rounds fall at about 0, 50, 100 and 150 ms, and the last one gives up.
  while (!try_lock(lock_fd_)) {
    if (ask_running_instance(socket_path_)) return Role::Forwarded;
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "another instance is running on " + data_dir + " and does not answer";
      return Role::Failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Role::Primary;
}

void Instance::listen(std::function<void()> on_activate) {
  on_activate_ = std::move(on_activate);
  // Binding fails on a path that exists. Only the lock holder may do this, or it would cut off a
  // running instance.
  unlink(socket_path_.c_str());  // left over from an instance that did not end cleanly
  service_.reset(g_socket_service_new());
  GPtr<GSocketAddress> addr(g_unix_socket_address_new(socket_path_.c_str()));
  GError* raw = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), addr.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw)) {
    GErr err(raw);
    g_printerr("zentrovia-viewer: second starts cannot reach this instance: %s\n", err->message);
    service_.reset();
    return;
  }
  chmod(socket_path_.c_str(), 0600);
  g_signal_connect(service_.get(), "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*, gpointer self) -> gboolean {
                     auto* inst = static_cast<Instance*>(self);
                     if (inst->on_activate_) inst->on_activate_();
                     return TRUE;
                   }),
                   this);
  g_socket_service_start(service_.get());
}

void Instance::stop_listening() {
  // A process that never listened, such as a forwarded one, returns here and so does not unlink
  // the running instance's socket.
  if (!service_) return;
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  service_.reset();
  unlink(socket_path_.c_str());
}

Instance::~Instance() {
  stop_listening();
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace zv::shell
