#pragma once
// The program's seven commands as operations of the router: their arguments
// decoded here, their work done by the functions given (the real ones in
// commands/table.h, fakes in tests).
#include <functional>
#include <optional>
#include <string>

#include "bridge/router.h"

namespace zv::bridge {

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
};

// Registers get_endpoints, api_request, upload_avatar, token_store, token_load,
// token_clear and app_restart. A command given no function answers
// "{name}: not available".
void add_program_commands(Router& router, ProgramCommands commands);

}  // namespace zv::bridge
