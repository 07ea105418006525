/*
 * Answers from fixed lists whether a window's page may call a command. permitted requires a listed
 * window label, then an origin equal to the document's, then a name in either command list, and a
 * miss at any step refuses the call. The router asks it for program commands and registered
 * operations alike, so an operation must be both registered there and listed in kGranted to run.
 */
#include "bridge/permissions.h"

#include <algorithm>
#include <array>

namespace zv::bridge {

namespace {

// The declared size must match the entries: a spare slot would hold an empty name, which an empty
// command would match.
constexpr std::array<std::string_view, 7> kProgramCommands = {
    "get_endpoints", "api_request", "upload_avatar", "token_store", "token_load", "token_clear", "app_restart",
};

// Beyond these, nothing: resizing or moving a window by position, exiting the
// process and revealing files are deliberately absent.
constexpr std::array<std::string_view, 17> kGranted = {
    "app:info",
    "event:emit",
    "window:create",
    "window:close",
    "window:set_always_on_top",
    "window:set_focus",
    "window:start_dragging",
    "window:exists",
    "window:state",
    "notification:show",
    // Registered only in builds made for tests.
    "notification:recorded",
    "opener:open_url",
    "process:restart",
    "updater:check",
    "updater:download_and_install",
    "updater:close",
    "log:write",
};

constexpr std::array<std::string_view, 2> kWindows = {"main", "widget"};

bool contains(std::span<const std::string_view> list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

std::span<const std::string_view> program_commands() { return kProgramCommands; }
std::span<const std::string_view> granted_operations() { return kGranted; }

bool is_program_command(std::string_view cmd) { return contains(kProgramCommands, cmd); }

bool permitted(std::string_view label, std::string_view page_origin, std::string_view document_origin,
               std::string_view cmd) {
  if (!contains(kWindows, label)) return false;
  if (page_origin != document_origin) return false;
  return contains(kProgramCommands, cmd) || contains(kGranted, cmd);
}

}  // namespace zv::bridge
