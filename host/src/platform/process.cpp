/*
 * Locates, replaces and starts the program's executable, and prepares or probes the surroundings
 * of the web view's processes. The allocator and painting settings travel as environment
 * variables, so they must be set before the processes that read them start; start_detached passes
 * them on as well. Functions that can fail return the cause as text, and the sandbox probe returns
 * its reason the same way.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <sched.h>
#include <glib.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace zv::platform {

std::optional<std::string> running_executable(std::string* error) {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) {
    if (error) *error = std::string("/proc/self/exe: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::string path(buf, static_cast<size_t>(n));
  // A file replaced by a rename reads "<path> (deleted)"; the new version is at <path>.
  constexpr std::string_view kReplaced = " (deleted)";
  if (path.ends_with(kReplaced)) path.resize(path.size() - kReplaced.size());
  return path;
}

std::optional<std::string> replace_file(const std::string& target, std::string_view bytes) {
  auto slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
  // The temporary file shares the target's folder because rename cannot cross file systems.
  std::string tmpl = target + ".update-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return "install: cannot write beside " + target + ": " + std::strerror(errno);
  // Builds the message first, since close and unlink may overwrite errno. Only for use while fd is
  // still open.
  auto fail = [&](const char* what) {
    std::string msg = std::string("install: ") + what + ": " + std::strerror(errno);
    close(fd);
    unlink(name.data());
    return msg;
  };
  size_t off = 0;
  // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
  // remaining 6 from offset 4.
  while (off < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    off += static_cast<size_t>(n);
  }
  // mkstemp creates the file with mode 0600, which could not be executed.
  if (fchmod(fd, 0755) != 0) return fail("chmod");
  // The contents must reach the disk before the rename, or a crash could leave the target's name
  // on an incomplete file.
  if (fsync(fd) != 0) return fail("fsync");
  // Linux releases the descriptor even when close reports an error, so it is not closed again
  // here.
  if (close(fd) != 0) {
    unlink(name.data());
    return std::string("install: close: ") + std::strerror(errno);
  }
  if (rename(name.data(), target.c_str()) != 0) {
    std::string msg = std::string("install: rename: ") + std::strerror(errno);
    unlink(name.data());
    return msg;
  }
  // Make the rename itself durable.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // The new file is already in place, so a failure from here on is not reported.
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return std::nullopt;
}

std::optional<std::string> start_detached(const std::string& path, const char* unset_env) {
  std::string file = path;
  char* argv[] = {file.data(), nullptr};
  char** envp = g_get_environ();
  // Edits the copied list, so this process keeps the variable itself.
  if (unset_env) envp = g_environ_unsetenv(envp, unset_env);
  GError* err = nullptr;
  const bool spawned = g_spawn_async(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err);
  g_strfreev(envp);
  if (spawned) return std::nullopt;
  std::string cause = err ? err->message : "cannot start";
  if (err) g_error_free(err);
  return cause;
}

void limit_malloc_arenas(int n) {
  if (g_getenv("MALLOC_ARENA_MAX")) return;  // the user's own setting stands
  const std::string value = std::to_string(n);
  g_setenv("MALLOC_ARENA_MAX", value.c_str(), FALSE);
  // glibc read the variable when this process started, so setting it now reaches only children;
  // mallopt applies the cap here.
  mallopt(M_ARENA_MAX, n);
}

bool plain_painting_without_gpu(const char* dri_dir) {
  constexpr const char* kCpu = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  constexpr const char* kNoDmabuf = "WEBKIT_DISABLE_DMABUF_RENDERER";
  // A user who set either has chosen how WebKit paints here.
  if (g_getenv(kCpu) || g_getenv(kNoDmabuf)) return false;
  // A folder that cannot be opened counts as having no render node. An entry such as "renderD128"
  // is enough to stop, while "card0" is not.
  if (GDir* dir = g_dir_open(dri_dir, 0, nullptr)) {
    bool render_node = false;
    for (const char* name; !render_node && (name = g_dir_read_name(dir));)
      render_node = g_str_has_prefix(name, "renderD");
    g_dir_close(dir);
    if (render_node) return false;
  }
  g_setenv(kCpu, "1", FALSE);
  g_setenv(kNoDmabuf, "1", FALSE);
  return true;
}

}  // namespace zv::platform

namespace zv::platform {

bool can_replace(const std::string& executable) {
  const size_t slash = executable.rfind('/');
  // "/viewer" gives "/", "viewer" gives ".", and "/opt/app/viewer" gives "/opt/app".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : executable.substr(0, slash);
  // A rename needs write permission on the folder rather than on the file, which only has to
  // exist. AT_EACCESS checks with the effective user, as the rename itself would.
  return faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0 &&
         faccessat(AT_FDCWD, executable.c_str(), F_OK, AT_EACCESS) == 0;
}

namespace {

// The socket files a D-Bus address names ("unix:path=/run/user/1000/bus;…").
std::vector<std::string> bus_socket_paths(std::string_view address) {
  std::vector<std::string> paths;
  while (!address.empty()) {
    // Without a further separator find returns npos, and min turns that into the length, so the
    // last piece is taken whole and remove_prefix stays in range.
    const size_t end = std::min(address.find(';'), address.size());
    std::string_view one = address.substr(0, end);
    address.remove_prefix(std::min(end + 1, address.size()));
    if (!one.starts_with("unix:")) continue;
    one.remove_prefix(5);
    while (!one.empty()) {
      const size_t comma = std::min(one.find(','), one.size());
      const std::string_view pair = one.substr(0, comma);
      one.remove_prefix(std::min(comma + 1, one.size()));
      // "unix:path=/run/user/1000/bus,guid=ab;tcp:host=x" yields only "/run/user/1000/bus". An
      // abstract socket has no file and adds nothing, so callers do not check it.
      if (pair.starts_with("path=")) paths.emplace_back(pair.substr(5));
    }
  }
  return paths;
}

}  // namespace

std::optional<std::string> sandbox_unavailable(const char* bwrap, const char* session_bus) {
  if (access(bwrap, X_OK) != 0) return std::string(bwrap) + " is not installed";
  // Without a session bus the accessibility bus falls back to a socket that is
  // not there either, and WebKit's proxy of it fails the same way.
  if (!session_bus) {
    const std::string user_bus = std::string(g_get_user_runtime_dir()) + "/bus";
    if (access(user_bus.c_str(), F_OK) != 0) return std::string("no session bus");
  } else {
    for (const std::string& path : bus_socket_paths(session_bus)) {
      if (access(path.c_str(), F_OK) != 0) return "the session bus " + path + " is not there";
    }
  }
  if (const char* a11y = std::getenv("AT_SPI_BUS_ADDRESS")) {
    for (const std::string& path : bus_socket_paths(a11y)) {
      if (access(path.c_str(), F_OK) != 0) return "the accessibility bus " + path + " is not there";
    }
  }
  // The child only calls unshare and _exit, which is safe after a fork of a
  // process with threads.
  const pid_t child = fork();
  if (child < 0) return std::string("fork: ") + std::strerror(errno);
  if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
  }
  // A child ended by a signal has no exit code and counts as a refusal too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::string("user namespaces are not available");
  return std::nullopt;
}

}  // namespace zv::platform
