#pragma once
// The command router: one table from a call's name to its handler. Program
// commands and shell operations are registered alike (commands/table.h);
// the permission set says who may call which. Every call is answered exactly
// once, always on the main thread.
#include <functional>
#include <map>
#include <memory>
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

// A command or operation: decoded arguments in, answered through respond
// (which may be called later, from any thread).
using Operation = std::function<void(const Caller&, const json& args, Respond respond)>;

class Router {
 public:
  // post_to_main runs a function on the main thread (the shell's main loop);
  // tests run it in place.
  Router(std::function<void(std::function<void()>)> post_to_main, std::string document_origin);

  void add_operation(std::string name, Operation op);

  // Handles one call; `respond` is invoked exactly once on the main thread.
  void dispatch(const Caller& caller, std::string_view cmd, std::string_view args_text, Respond respond);

  static std::string not_found(std::string_view cmd);
  static std::string refused(std::string_view cmd, std::string_view label);

 private:
  Respond once_on_main(std::string cmd, Respond respond);
  std::function<void(std::function<void()>)> post_;
  std::string document_origin_;
  std::map<std::string, Operation, std::less<>> operations_;
};

}  // namespace zv::bridge
