#pragma once
#include <memory>
#include <string>

#include "router.hpp"
#include "services.hpp"

namespace ds {

// HTTP/1.1 keep-alive and the WebSocket feed on one port. Threads: one io thread per core owns
// its sockets (HTTP parsing, feed frames); the world thread advances the simulation and
// publishes to the feed; a small worker pool runs the request handlers one at a time (the
// store lane: SQLite, files), so no socket ever waits for them; password hashes have a pool of
// their own, so a burst of logins does not hold up the store lane.
class Server {
 public:
  Server(Services& s, Router& r);
  ~Server();
  // Binds; returns the bound port (useful with port 0). Throws on failure.
  int listen(const std::string& host, int port);
  void run();   // until stop()
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ds
