/*
 * Turns page link requests into relay calls made on behalf of a window. The shell's calls keep a
 * map from page id to window label, guarded by a mutex; handle looks the label up there, checks
 * its permission and passes the request on. The relay's outcome comes back through link_reply,
 * which puts it in the link's reply form under the request's id.
 */
#include "bridge/page_windows.h"

#include "bridge/permissions.h"
#include "bridge/router.h"

namespace zv::bridge {

link::Reply link_reply(std::uint32_t id, Outcome o) {
  link::Reply r;
  r.id = id;
  r.ok = o.ok;
  if (!o.ok) {
    r.text = std::move(o.error);
    return r;
  }
  // A successful outcome must hold a JSON object, since value() throws on other types.
  r.status = o.value.value("status", 0);
  if (auto body = o.value.find("body"); body != o.value.end() && body->is_string())
    r.text = std::move(body->get_ref<std::string&>());  // bodies can be large: moved, not copied
  const auto retry = o.value.find("retryAfter");
  // The link carries "no retry time" as -1, so a null retryAfter becomes -1 while 30 stays 30.
  r.retry_after = retry != o.value.end() && retry->is_number() ? retry->get<std::int64_t>() : -1;
  return r;
}

PageWindows::PageWindows(std::string document_origin, Relay relay)
    : origin_(std::move(document_origin)), relay_(std::move(relay)) {}

void PageWindows::set_page(std::uint64_t page_id, const std::string& label) {
  std::lock_guard lock(mu_);
  // A label belongs to one page at a time. Dropping its older ids first means a request from the
  // page that was replaced finds no label.
  std::erase_if(labels_, [&](const auto& e) { return e.second == label; });
  labels_[page_id] = label;
}

void PageWindows::forget_label(const std::string& label) {
  std::lock_guard lock(mu_);
  std::erase_if(labels_, [&](const auto& e) { return e.second == label; });
}

// On the network thread. The extension offers the link only to pages of the
// document's origin; the window is the host's own record of the page.
void PageWindows::handle(link::Request q, PageLink::Answer answer) const {
  std::string label;
  {
    // The label is copied out and the lock released before answer or relay_ runs, so neither is
    // called with mu_ held.
    std::lock_guard lock(mu_);
    if (auto it = labels_.find(q.page); it != labels_.end()) label = it->second;
  }
  if (label.empty()) {
    answer(link::Reply{q.id, false, 0, -1, std::string(link::kPageUnknown)});
    return;
  }
  if (!permitted(label, origin_, origin_, "api_request")) {
    answer(link_reply(q.id, Outcome::failure(Router::refused("api_request", label))));
    return;
  }
  // The outcome may arrive after q is gone, so the callback keeps its own id and answer.
  const std::uint32_t id = q.id;
  relay_(std::move(q.method), std::move(q.path), std::move(q.body), std::move(q.token),
         [id, answer = std::move(answer)](Outcome o) { answer(link_reply(id, std::move(o))); });
}

}  // namespace zv::bridge
