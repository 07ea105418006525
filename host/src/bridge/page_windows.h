#pragma once
// The page link's requests as the windows' own: which window each page belongs
// to (the shell tells it) and the relay under that window's permission check, as
// for the window's script messages.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/command.h"
#include "bridge/page_link.h"

namespace zv::bridge {

// The relay's outcome (`api_request`'s record of status, body and retryAfter, or
// its failure text) as the reply to request `id`.
link::Reply link_reply(std::uint32_t id, Outcome outcome);

class PageWindows {
 public:
  // `relay` is `api_request`: method, path, body, token and where the outcome goes.
  using Relay =
      std::function<void(std::string, std::string, std::optional<std::string>, std::optional<std::string>, Respond)>;
  PageWindows(std::string document_origin, Relay relay);

  void set_page(std::uint64_t page_id, const std::string& label);
  void forget_label(const std::string& label);

  // A page the shell has not named yet is answered link::kPageUnknown: the
  // request went nowhere, so the page may send it by script message instead.
  void handle(link::Request request, PageLink::Answer answer) const;

 private:
  std::string origin_;
  Relay relay_;
  mutable std::mutex mu_;
  std::map<std::uint64_t, std::string> labels_;  // page id -> window label
};

}  // namespace zv::bridge
