#pragma once
// The command router: one table from a call's name to its handler. Program
// commands are decoded here; shell operations are registered by the shell.
// Every call is answered exactly once, always on the main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.h"
#include "bridge/command.h"

namespace zv::bridge {

// Who is calling: the window's label and the origin of the page it shows.
struct Caller {
  std::string label;
  std::string origin;
};

// The program's commands as the router calls them (tests substitute fakes).
struct ProgramCommands {
  std::function<Outcome()> get_endpoints;
  std::function<void(std::string, std::string, std::optional<std::string>, std::optional<std::string>, Respond)>
      api_request;
  std::function<void(std::string, std::string, std::string, std::string, Respond)> upload_avatar;
  // The credential store may wait on a desktop prompt: these answer later, through Respond.
  std::function<void(std::string, std::string, Respond)> token_store;
  std::function<void(std::string, Respond)> token_load;
  std::function<void(std::string, Respond)> token_clear;
  std::function<Outcome()> app_restart;

  // The real implementations (zv::commands); app_restart is left for the shell.
  static ProgramCommands defaults();
};

// A shell operation: decoded arguments in, answered through respond (which
// may be called later, from any thread).
using Operation = std::function<void(const Caller&, const json& args, Respond respond)>;

class Router {
 public:
  // post_to_main runs a function on the main thread (the shell's main loop);
  // tests run it in place.
  Router(ProgramCommands commands, std::function<void(std::function<void()>)> post_to_main,
         std::string document_origin);

  void add_operation(std::string name, Operation op);

  // Handles one call; `respond` is invoked exactly once on the main thread.
  void dispatch(const Caller& caller, std::string_view cmd, std::string_view args_text, Respond respond);

  static std::string not_found(std::string_view cmd);
  static std::string refused(std::string_view cmd, std::string_view label);

 private:
  Respond once_on_main(std::string cmd, Respond respond);
  void run_program_command(std::string_view cmd, const json& args, Respond respond);

  ProgramCommands commands_;
  std::function<void(std::function<void()>)> post_;
  std::string document_origin_;
  std::map<std::string, Operation, std::less<>> operations_;
};

}  // namespace zv::bridge
