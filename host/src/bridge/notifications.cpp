/*
 * Registers the notification operations on the router: arguments are decoded and checked,
 * optionally recorded, then handed to the notifier, whose callback answers the page. Both handlers
 * share one JSON array through a shared_ptr, which keeps it alive for as long as either handler
 * exists.
 */
#include "bridge/notifications.h"

#include <memory>
#include <vector>

namespace zv::bridge {

void add_notification_operations(Router& router, platform::Notifier& notifier, bool record) {
  auto recorded = std::make_shared<json>(json::array());
  // The notifier is captured by reference and must outlive the router's operations.
  router.add_operation("notification:show", [&notifier, recorded, record](const Caller& c, const json& args,
                                                                          Respond respond) {
    Args a("notification:show", args);
    auto tag = a.text("tag");
    auto title = a.text("title");
    auto body = a.text("body");
    auto match_id = a.optional_text("matchId");
    if (a.failed()) return respond(Outcome::failure(a.error()));
    if (tag->empty()) return respond(Outcome::failure(argument_error("notification:show", "tag", "empty")));
    // Recording happens before the notifier runs, so calls it later reports as failed are counted
    // too.
    if (record) {
      json entry = {{"window", c.label}, {"tag", *tag}, {"title", *title}, {"body", *body}};
      entry["matchId"] = match_id ? json(*match_id) : json(nullptr);
      recorded->push_back(std::move(entry));
    }
    notifier.show({*tag, *title, *body, match_id}, [respond](std::optional<std::string> cause) {
      respond(cause ? Outcome::failure("notification: " + *cause) : Outcome::success());
    });
  });
  if (record) {
    router.add_operation("notification:recorded", [recorded](const Caller&, const json&, Respond respond) {
      respond(Outcome::success(*recorded));
    });
  }
}

}  // namespace zv::bridge
