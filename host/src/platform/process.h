#pragma once
// The running process and its executable file: where it is, replacing it in
// place (an installed update) and starting it again (a restart).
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

// Starts `path` without arguments and without waiting for it, its environment
// this process's own minus `unset_env`. Returns the cause when it cannot.
std::optional<std::string> start_detached(const std::string& path, const char* unset_env = nullptr);

}  // namespace zv::platform
