#pragma once
// The one command table: every name the document may call, bound to its work
// over the seams of the platform (windows, the process, the opener, the
// desktop's notifications and the update service). Who may call which is the
// permission set's business (bridge/permissions.h).
#include <functional>
#include <string>

#include "bridge/app_ops.h"
#include "bridge/opener_ops.h"
#include "bridge/program_commands.h"
#include "bridge/updater_ops.h"
#include "bridge/window_ops.h"
#include "platform/notifier.h"

namespace zv::commands {

// The program's commands bound to their implementations; app_restart runs `restart`.
bridge::ProgramCommands program_commands(std::function<void()> restart);

struct Seams {
  bridge::WindowHost& windows;
  bridge::AppHost& app;
  const bridge::Opener& opener;
  platform::Notifier& notifier;
  bridge::UpdateService& updater;
};

// Registers the seven program commands and every shell operation on `router`;
// `origin` is the document's. The seams must outlive the router.
void register_commands(bridge::Router& router, const Seams& seams, const std::string& origin);

}  // namespace zv::commands
