#pragma once
// The program's own commands, decoded arguments in, Outcome out. The router
// does argument decoding and permission checks before any of these run.
#include <optional>
#include <string>

#include "bridge/command.h"

namespace zv::commands {

// Synchronous commands (run on the bridge's thread).
bridge::Outcome get_endpoints();
bridge::Outcome token_store(const std::string& account, const std::string& secret);
bridge::Outcome token_load(const std::string& account);
bridge::Outcome token_clear(const std::string& account);

// Asynchronous commands: return at once, call respond exactly once later.
void api_request(std::string method, std::string path, std::optional<std::string> body,
                 std::optional<std::string> token, bridge::Respond respond);
void upload_avatar(std::string bytes_base64, std::string filename, std::string mime, std::string token,
                   bridge::Respond respond);

}  // namespace zv::commands
