#pragma once
// The host's end of the page link: a Unix socket the web process connects to
// (after the window's script messages, a second and shorter way to the relay).
// Only a peer of this user that knows the secret is heard; every request gets
// exactly one reply, which may be written from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/command.h"
#include "bridge/link_wire.h"

namespace zv::net {
class HttpClient;
}

namespace zv::bridge {

class PageLink {
 public:
  // Writes the reply to the request's connection (dropped if it has closed).
  using Answer = std::function<void(link::Reply)>;
  // Called on the network thread for each request of a greeted peer.
  using Handler = std::function<void(link::Request, Answer)>;

  // Listens on `socket_path` (created with mode 0600; a file already there is an
  // error). listening() tells whether it could. The network thread of `network`
  // serves the link, so a relayed request starts without a hop between threads.
  // A peer that has not greeted within `greeting` is hung up on.
  PageLink(std::string socket_path, Handler handler, net::HttpClient& network,
           std::chrono::milliseconds greeting = std::chrono::seconds(2));
  ~PageLink();
  PageLink(const PageLink&) = delete;
  PageLink& operator=(const PageLink&) = delete;

  bool listening() const;
  const std::string& path() const;
  // Hex text the peer sends first; made from the system's random source.
  const std::string& secret() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The relay's outcome (`api_request`'s record of status, body and retryAfter, or
// its failure text) as the reply to request `id`.
link::Reply link_reply(std::uint32_t id, Outcome outcome);

// The link's requests as the windows' own: which window each page belongs to
// (the shell tells it) and the relay under that window's permission check, as
// for the window's script messages.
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
