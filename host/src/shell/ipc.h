#pragma once
// The IPC glue: a page's message {cmd, args} in, the router's answer back as
// the reply to the page's promise.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "bridge/command.h"

namespace zv::shell {

struct IpcCall {
  std::string cmd;
  std::string args;  // the arguments as JSON text
};

// The call a page's message carries; nullopt when it is not {cmd, args} with both texts.
std::optional<IpcCall> decode_ipc(JSCValue* message);

// Answers `reply` with the outcome: the result as its JSON text, or the failure
// text (the page's promise rejects with it). Keeps the reply alive until then.
bridge::Respond answer_to(JSCValue* message, WebKitScriptMessageReply* reply);

}  // namespace zv::shell
