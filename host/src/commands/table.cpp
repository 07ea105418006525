#include "commands/table.h"

#include "commands/commands.h"

namespace zv::commands {

bridge::ProgramCommands program_commands(std::function<void()> restart) {
  using bridge::Respond;
  bridge::ProgramCommands c;
  c.get_endpoints = [] { return get_endpoints(); };
  c.api_request = [](std::string method, std::string path, std::optional<std::string> body,
                     std::optional<std::string> token, Respond respond) {
    api_request(std::move(method), std::move(path), std::move(body), std::move(token), std::move(respond));
  };
  c.upload_avatar = [](std::string bytes, std::string filename, std::string mime, std::string token, Respond respond) {
    upload_avatar(std::move(bytes), std::move(filename), std::move(mime), std::move(token), std::move(respond));
  };
  c.token_store = [](std::string a, std::string s, Respond respond) {
    token_store(std::move(a), std::move(s), std::move(respond));
  };
  c.token_load = [](std::string a, Respond respond) { token_load(std::move(a), std::move(respond)); };
  c.token_clear = [](std::string a, Respond respond) { token_clear(std::move(a), std::move(respond)); };
  c.app_restart = [restart = std::move(restart)] {
    restart();
    return bridge::Outcome::success();
  };
  return c;
}

}  // namespace zv::commands
