/*
 * Connects the names the document may call to the functions and seams that do the work.
 * program_commands fills a struct of callbacks, and register_commands gives it to the router,
 * followed by the shell's operations group by group. Callbacks that receive a Respond pass it on
 * for the answer, while get_endpoints and app_restart return theirs directly.
 */
#include "commands/table.h"

#include "app/settings.h"
#include "bridge/notifications.h"
#include "commands/commands.h"
#include "platform/main_loop.h"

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
  // The outcome is built only after restart() comes back, so restart has to return for the caller
  // to get an answer.
  c.app_restart = [restart = std::move(restart)] {
    restart();
    return bridge::Outcome::success();
  };
  return c;
}

void register_commands(bridge::Router& r, const Seams& s, const std::string& origin) {
  // Captures the host itself, not `s`: main passes a temporary Seams, which is gone once
  // registration ends.
  bridge::add_program_commands(r, program_commands([&app = s.app] { app.restart(); }));
  bridge::add_window_operations(r, s.windows, origin);
  bridge::add_app_operations(r, s.app);
  bridge::add_opener_operations(r, s.opener);
  bridge::add_notification_operations(r, s.notifier, app::deployment().automation);
  bridge::add_updater_operations(r, s.updater, platform::post_to_main,
                                 [&windows = s.windows](const std::string& event, const nlohmann::json& payload) {
                                   // -1 keeps the JSON on one line. The replace handler turns
                                   // invalid UTF-8 into U+FFFD, where the default one would throw
                                   // out of this callback.
                                   windows.emit(event,
                                                payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                                 });
}

}  // namespace zv::commands
