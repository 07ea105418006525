// Binds the router to the real command implementations. Kept apart from the
// router so tests can link the router without them.
#include "bridge/router.h"
#include "commands/commands.h"

namespace zv::bridge {

// Fills a ProgramCommands with lambdas that forward to the matching functions in commands, for a
// Router to hold and invoke. get_endpoints returns its result directly, while the others move
// their arguments and the respond callback onward, so the answer arrives through that callback.
// app_restart is not assigned here, and the router replies "not available" for a member that is
// empty.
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
  c.token_store = [](std::string a, std::string s, Respond respond) {
    commands::token_store(std::move(a), std::move(s), std::move(respond));
  };
  c.token_load = [](std::string a, Respond respond) { commands::token_load(std::move(a), std::move(respond)); };
  c.token_clear = [](std::string a, Respond respond) { commands::token_clear(std::move(a), std::move(respond)); };
  return c;
}

}  // namespace zv::bridge
