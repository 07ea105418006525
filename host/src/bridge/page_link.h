#pragma once
// The host's end of the page link: a Unix socket the web process connects to
// (after the window's script messages, a second and shorter way to the relay).
// Only a peer of this user that knows the secret is heard; every request gets
// exactly one reply, which may be written from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

}  // namespace zv::bridge
