/*
 * Takes a page's command call through lookup, permission check, argument parsing and execution,
 * and sends one answer back through the main loop. dispatch wraps the respond function in a
 * ReplyOnce before anything else, so refusals, results and dropped calls share the same route.
 * Program commands are decoded here and passed to the functions in commands_; other names go to
 * the handlers that add_operation stored in operations_.
 */
#include "bridge/router.h"

#include <atomic>

#include "bridge/permissions.h"

namespace zv::bridge {

namespace {

// Answers once. If the last copy of a respond function is dropped without an
// answer, the page still gets one instead of a promise that never settles.
class ReplyOnce {
 public:
  ReplyOnce(std::string cmd, Respond respond, std::function<void(std::function<void()>)> post)
      : cmd_(std::move(cmd)), respond_(std::move(respond)), post_(std::move(post)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  // Runs on whatever thread releases the last shared copy; exchange returns true after an answer,
  // so then nothing more is sent.
  ~ReplyOnce() {
    if (!done_.exchange(true)) deliver(Outcome::failure(cmd_ + ": no reply"));
  }
  void answer(Outcome o) {
    // The atomic exchange lets just one of several threads through; later answers are dropped.
    if (done_.exchange(true)) return;
    deliver(std::move(o));
  }

 private:
  void deliver(Outcome o) {
    // The outcome and a copy of respond_ travel inside the posted task, which may run after this
    // object is gone.
    post_([respond = respond_, o = std::move(o)]() mutable { respond(std::move(o)); });
  }
  std::string cmd_;
  Respond respond_;
  std::function<void(std::function<void()>)> post_;
  std::atomic<bool> done_{false};
};

}  // namespace

Router::Router(ProgramCommands commands, std::function<void(std::function<void()>)> post_to_main,
               std::string document_origin)
    : commands_(std::move(commands)), post_(std::move(post_to_main)), document_origin_(std::move(document_origin)) {}

// Registering a name again replaces its handler. A handler named like a program command is never
// reached, as dispatch prefers the program command.
void Router::add_operation(std::string name, Operation op) { operations_[std::move(name)] = std::move(op); }

std::string Router::not_found(std::string_view cmd) { return "command " + std::string(cmd) + " not found"; }

std::string Router::refused(std::string_view cmd, std::string_view label) {
  return std::string(cmd) + " not allowed on window \"" + std::string(label) + "\" (permission set " +
         std::string(kCapability) + ")";
}

Respond Router::once_on_main(std::string cmd, Respond respond) {
  // std::function needs a copyable target and ReplyOnce cannot be copied, so the copies share one
  // object and one done flag.
  auto once = std::make_shared<ReplyOnce>(std::move(cmd), std::move(respond), post_);
  return [once](Outcome o) { once->answer(std::move(o)); };
}

void Router::dispatch(const Caller& caller, std::string_view cmd, std::string_view args_text, Respond respond) {
  Respond reply = once_on_main(std::string(cmd), std::move(respond));
  const bool program = is_program_command(cmd);
  // An unknown name is reported before permission is checked, and arguments are parsed only for a
  // permitted caller.
  if (!program && !operations_.contains(cmd)) {
    reply(Outcome::failure(not_found(cmd)));
    return;
  }
  if (!permitted(caller.label, caller.origin, document_origin_, cmd)) {
    reply(Outcome::failure(refused(cmd, caller.label)));
    return;
  }
  auto parsed = parse_args(cmd, args_text);
  if (auto* err = std::get_if<ArgError>(&parsed)) {
    reply(Outcome::failure(err->text));
    return;
  }
  // args refers into the local parsed value, which dies when dispatch returns, so a handler
  // answering later must copy what it needs.
  const json& args = std::get<json>(parsed);
  if (program) {
    run_program_command(cmd, args, std::move(reply));
  } else {
    operations_.find(cmd)->second(caller, args, std::move(reply));
  }
}

void Router::run_program_command(std::string_view cmd, const json& obj, Respond reply) {
  Args a(cmd, obj);
  // Holds reply by reference, so it may be called only before reply is moved into a command.
  auto unavailable = [&](std::string_view name) { reply(Outcome::failure(std::string(name) + ": not available")); };
  if (cmd == "get_endpoints") {
    if (!commands_.get_endpoints) return unavailable(cmd);
    reply(commands_.get_endpoints());
  } else if (cmd == "api_request") {
    auto method = a.text("method");
    auto path = a.text("path");
    auto body = a.optional_text("body");
    auto token = a.optional_text("token");
    if (a.failed()) return reply(Outcome::failure(a.error()));
    if (!commands_.api_request) return unavailable(cmd);
    commands_.api_request(std::move(*method), std::move(*path), std::move(body), std::move(token), std::move(reply));
  } else if (cmd == "upload_avatar") {
    auto bytes = a.text("bytesBase64");
    auto filename = a.text("filename");
    auto mime = a.text("mime");
    auto token = a.text("token");
    if (a.failed()) return reply(Outcome::failure(a.error()));
    if (!commands_.upload_avatar) return unavailable(cmd);
    commands_.upload_avatar(std::move(*bytes), std::move(*filename), std::move(*mime), std::move(*token),
                            std::move(reply));
  } else if (cmd == "token_store") {
    auto account = a.text("account");
    auto secret = a.text("secret");
    if (a.failed()) return reply(Outcome::failure(a.error()));
    if (!commands_.token_store) return unavailable(cmd);
    commands_.token_store(std::move(*account), std::move(*secret), std::move(reply));
  } else if (cmd == "token_load" || cmd == "token_clear") {
    auto account = a.text("account");
    if (a.failed()) return reply(Outcome::failure(a.error()));
    auto& fn = cmd == "token_load" ? commands_.token_load : commands_.token_clear;
    if (!fn) return unavailable(cmd);
    fn(std::move(*account), std::move(reply));
  } else if (cmd == "app_restart") {
    if (!commands_.app_restart) return unavailable(cmd);
    reply(commands_.app_restart());
  } else {
    // Reached when a name is in the program list but has no branch above.
    reply(Outcome::failure(not_found(cmd)));
  }
}

}  // namespace zv::bridge
