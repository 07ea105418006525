#pragma once
// updater:check, updater:download_and_install and updater:close, decoded here
// over a small interface to the update service (updater::Service, or a fake).
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/router.h"

namespace zv::bridge {

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Each may answer from the service's own threads.
  virtual void check(long timeout_ms, Respond done) = 0;
  virtual void download_and_install(int64_t rid, std::function<void(nlohmann::json)> progress, Respond done) = 0;
  virtual void close(int64_t rid) = 0;
};

// broadcast delivers an event to the windows; called on the main thread.
// post runs a function on the main thread.
void add_updater_operations(Router& router, UpdateService& service, std::function<void(std::function<void()>)> post,
                            std::function<void(const std::string& event, const nlohmann::json& payload)> broadcast);

// The event name that carries download progress: {rid, event, data}.
inline constexpr const char* kProgressEvent = "updater://progress";

}  // namespace zv::bridge
