#pragma once
// The one command table: every name the document may call, bound to its work.
#include <functional>

#include "bridge/program_commands.h"

namespace zv::commands {

// The program's commands bound to their implementations; app_restart runs `restart`.
bridge::ProgramCommands program_commands(std::function<void()> restart);

}  // namespace zv::commands
