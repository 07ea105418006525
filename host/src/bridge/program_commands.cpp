// Binds the router to the real command implementations. Kept apart from the
// router so tests can link the router without them.
#include "bridge/router.h"
#include "commands/commands.h"

namespace zv::bridge {

ProgramCommands ProgramCommands::defaults() {
  ProgramCommands c;
  c.get_endpoints = [] { return commands::get_endpoints(); };
  c.api_request = [](std::string method, std::string path, std::optional<std::string> body,
                     std::optional<std::string> token, Respond respond) {
    commands::api_request(std::move(method), std::move(path), std::move(body), std::move(token), std::move(respond));
  };
  c.upload_avatar = [](std::string bytes, std::string filename, std::string mime, std::string token, Respond respond) {
    commands::upload_avatar(std::move(bytes), std::move(filename), std::move(mime), std::move(token),
                            std::move(respond));
  };
  c.token_store = [](const std::string& a, const std::string& s) { return commands::token_store(a, s); };
  c.token_load = [](const std::string& a) { return commands::token_load(a); };
  c.token_clear = [](const std::string& a) { return commands::token_clear(a); };
  return c;
}

}  // namespace zv::bridge
