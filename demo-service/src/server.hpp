#pragma once
#include <memory>
#include <string>

#include "router.hpp"
#include "services.hpp"

namespace ds {

// HTTP/1.1 keep-alive and the WebSocket feed on one port, all on one io_context thread
// (the world, the store and the feed registry need no locks).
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
