#pragma once
// Registers updater:check, updater:download_and_install and updater:close.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/router.h"
#include "updater/service.h"

namespace zv::updater {

// broadcast delivers an event to the windows; called on the main thread.
// post runs a function on the main thread.
void register_operations(bridge::Router& router, Service& service,
                         std::function<void(std::function<void()>)> post,
                         std::function<void(const std::string& event, const nlohmann::json& payload)> broadcast);

// The event name that carries download progress: {rid, event, data}.
inline constexpr const char* kProgressEvent = "updater://progress";

}  // namespace zv::updater
