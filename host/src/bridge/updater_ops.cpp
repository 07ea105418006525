/*
 * Puts the update service behind three router operations that decode arguments and pass the answer
 * on. Download progress takes a second path: each event is tagged with the download's rid, posted
 * to the main thread and broadcast there, apart from the reply to the call. The service is held by
 * reference and must outlive the operations.
 */
#include "bridge/updater_ops.h"

namespace zv::bridge {

void add_updater_operations(Router& router, UpdateService& service, std::function<void(std::function<void()>)> post,
                            std::function<void(const std::string&, const nlohmann::json&)> broadcast) {
  router.add_operation("updater:check", [&service](const Caller&, const json& args, Respond respond) {
    Args a("updater:check", args);
    // A timeout that is absent, zero or negative becomes 20000 ms; others are limited to 1 through
    // 86400000.
    auto timeout = a.optional_number("timeout");
    if (a.failed()) return respond(Outcome::failure(a.error()));
    // A day is far beyond any useful check; the clamp keeps huge values defined.
    long ms = timeout && *timeout > 0 ? clamp_number(*timeout, 1L, 86400000L) : 20000;
    service.check(ms, std::move(respond));
  });

  router.add_operation(
      "updater:download_and_install", [&service, post, broadcast](const Caller&, const json& args, Respond respond) {
        Args a("updater:download_and_install", args);
        auto rid = a.integer("rid", 0, INT64_MAX);
        if (a.failed()) return respond(Outcome::failure(a.error()));
        // A plain copy for the progress callback, which can run after this call has returned and
        // `rid` is gone.
        const int64_t id = *rid;
        std::function<void(nlohmann::json)> progress = [post, broadcast, id](nlohmann::json e) {
          // Events must be JSON objects (or null, which becomes one), as a string key on other
          // types throws. The rid lets the page match an event to its download.
          e["rid"] = id;
          post([broadcast, e = std::move(e)] { broadcast(kProgressEvent, e); });
        };
        // Progress events are posted before the answer, so the page sees
        // "Finished" before its call settles.
        service.download_and_install(id, std::move(progress), [post, respond = std::move(respond)](Outcome o) {
          // The answer takes the same post as the events. Calling respond directly would lose that
          // order if it delivered by another route.
          post([respond, o = std::move(o)]() mutable { respond(std::move(o)); });
        });
      });

  router.add_operation("updater:close", [&service](const Caller&, const json& args, Respond respond) {
    Args a("updater:close", args);
    auto rid = a.integer("rid", 0, INT64_MAX);
    if (a.failed()) return respond(Outcome::failure(a.error()));
    // close reports nothing back, so the page gets success with null whether or not the rid was in
    // use.
    service.close(*rid);
    respond(Outcome::success(nullptr));
  });
}

}  // namespace zv::bridge
