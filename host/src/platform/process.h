#pragma once
// The running process and its executable file: where it is, replacing it in
// place (an installed update) and starting it again (a restart).
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace zv::platform {

// The path of the running executable. After its file has been replaced by a
// rename (an installed update) this is still the path, now of the new version.
std::optional<std::string> running_executable(std::string* error = nullptr);

// Replaces `target` with `bytes`: a temporary file beside it, fsync, mode
// 0755, atomic rename. On failure the target is untouched.
std::optional<std::string> replace_file(const std::string& target, std::string_view bytes);

// Whether this user can replace `executable` in place (a rename into its folder):
// not when a system package put it in /usr/bin, or on a read-only file system.
bool can_replace(const std::string& executable);

// Starts `path` without arguments and without waiting for it, its environment
// this process's own minus `unset_env`. Returns the cause when it cannot.
std::optional<std::string> start_detached(const std::string& path, const char* unset_env = nullptr);

// Caps the C allocator's arenas at `n` in this process and in the processes it
// starts (the web view's, which read MALLOC_ARENA_MAX when they begin), unless
// the environment already sets it. Call before any thread starts.
void limit_malloc_arenas(int n);

// Without a GPU render node in `dri_dir` GL runs in software (llvmpipe). Then
// WebKit's compositor (its DMA-BUF renderer) costs more than it gives: it takes
// tens of milliseconds to set up for the first view, the first frame comes about
// 200 ms after the page has loaded, and main window and widget hold about a third
// more memory than when WebKit paints on the CPU straight into the window
// (bench/startup, bench/widget). So without one this asks WebKit to paint on the
// CPU without compositing, unless the environment already says how WebKit
// paints. Returns whether it did. Call before any web view.
bool plain_painting_without_gpu(const char* dri_dir = "/dev/dri");

// Whether WebKit's sandbox for its web processes can start here: bubblewrap is
// installed, this process may make a user namespace (a forked child tries) and
// the session bus, which WebKit proxies into the sandbox, is there when named
// (WebKit ends the whole program when its proxy cannot reach it). Returns the
// reason when it cannot. `bwrap` is the tool's path, `session_bus` the bus address.
std::optional<std::string> sandbox_unavailable(const char* bwrap = "/usr/bin/bwrap",
                                               const char* session_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"));

}  // namespace zv::platform
