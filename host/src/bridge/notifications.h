#pragma once
// notification:show {tag, title, body, matchId?}: a desktop notification for the
// document. Builds for tests also record every call, readable through
// notification:recorded, so a scenario can count what the desktop was shown.
#include "bridge/router.h"
#include "platform/notifier.h"

namespace zv::bridge {

void add_notification_operations(Router& router, platform::Notifier& notifier, bool record);

}  // namespace zv::bridge
