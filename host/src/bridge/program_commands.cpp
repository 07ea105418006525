/*
 * Registers the program's commands on the router as thin adapters over a set of supplied
 * functions. Each adapter that takes arguments decodes them first, then checks that its function
 * was given, then hands over the values together with the reply. Failures met on the way are
 * answered at once; otherwise the supplied function either returns the outcome or takes charge of
 * answering.
 */
#include "bridge/program_commands.h"

#include <memory>

namespace zv::bridge {

namespace {

Outcome unavailable(std::string_view name) { return Outcome::failure(std::string(name) + ": not available"); }

}  // namespace

// The commands are moved into one const object that the registered lambdas share, so the functions
// live as long as an operation that uses them.
void add_program_commands(Router& r, ProgramCommands commands) {
  // One copy shared by the registered operations.
  auto c = std::make_shared<const ProgramCommands>(std::move(commands));
  r.add_operation("get_endpoints", [c](const Caller&, const json&, Respond reply) {
    reply(c->get_endpoints ? c->get_endpoints() : unavailable("get_endpoints"));
  });
  r.add_operation("api_request", [c](const Caller&, const json& args, Respond reply) {
    // The reads below record a problem in `a` instead of returning. failed() must therefore be
    // tested before method and path are dereferenced, as they hold no value after a failed read.
    Args a("api_request", args);
    auto method = a.text("method");
    auto path = a.text("path");
    auto body = a.optional_text("body");
    auto token = a.optional_text("token");
    if (a.failed()) return reply(Outcome::failure(a.error()));
    if (!c->api_request) return reply(unavailable("api_request"));
    // The reply moves along with the arguments: from here on, api_request has to answer.
    c->api_request(std::move(*method), std::move(*path), std::move(body), std::move(token), std::move(reply));
  });
  r.add_operation("upload_avatar", [c](const Caller&, const json& args, Respond reply) {
    Args a("upload_avatar", args);
    auto bytes = a.text("bytesBase64");
    auto filename = a.text("filename");
    auto mime = a.text("mime");
    auto token = a.text("token");
    if (a.failed()) return reply(Outcome::failure(a.error()));
    if (!c->upload_avatar) return reply(unavailable("upload_avatar"));
    c->upload_avatar(std::move(*bytes), std::move(*filename), std::move(*mime), std::move(*token), std::move(reply));
  });
  r.add_operation("token_store", [c](const Caller&, const json& args, Respond reply) {
    Args a("token_store", args);
    auto account = a.text("account");
    auto secret = a.text("secret");
    if (a.failed()) return reply(Outcome::failure(a.error()));
    if (!c->token_store) return reply(unavailable("token_store"));
    c->token_store(std::move(*account), std::move(*secret), std::move(reply));
  });
  // token_load and token_clear take the same argument.
  for (const char* name : {"token_load", "token_clear"}) {
    // A member pointer picks the function, so one lambda body serves both names and the lookup in
    // the shared object waits until the call.
    auto fn = std::string_view(name) == "token_load" ? &ProgramCommands::token_load : &ProgramCommands::token_clear;
    // Capturing name as a bare pointer is enough, because it points at a string literal that
    // outlives the loop.
    r.add_operation(name, [c, name, fn](const Caller&, const json& args, Respond reply) {
      Args a(name, args);
      auto account = a.text("account");
      if (a.failed()) return reply(Outcome::failure(a.error()));
      const auto& command = (*c).*fn;
      if (!command) return reply(unavailable(name));
      command(std::move(*account), std::move(reply));
    });
  }
  r.add_operation("app_restart", [c](const Caller&, const json&, Respond reply) {
    reply(c->app_restart ? c->app_restart() : unavailable("app_restart"));
  });
}

}  // namespace zv::bridge
