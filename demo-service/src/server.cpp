#include "server.hpp"

#include <sched.h>
#include <sys/resource.h>

#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <thread>

#include "feed_burst.hpp"
#include "http_session.hpp"
#include "net_fail.hpp"

namespace ds {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr int kWorkers = 2;

// The cores this process may run on (taskset, a container's cpuset), not all the machine has:
// more io threads than that only add wake-ups and hand-offs.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// One socket thread: its io_context, its share of the feed and the pacing of its writes.
struct IoThread {
  // The shard's callback posts to this object's own ioc, so feed work lands on the thread that
  // owns the sockets. It captures this, so the object must stay at one address; Impl holds it by
  // unique_ptr.
  IoThread(Services& s, std::chrono::milliseconds round) : rounds(ioc, round) {
    shard = s.feed.add_shard([this](std::function<void()> f) { net::post(ioc, std::move(f)); });
  }
  // Declared ahead of rounds, which is built from it.
  net::io_context ioc{1};
  WriteRounds rounds;
  size_t shard = 0;
  std::thread thread;
};

}  // namespace

struct Server::Impl {
  Impl(Services& s, Router& r)
      : s(s),
        r(r),
        store(net::make_strand(workers)),
        acceptor(world),
        ticker(world),
        accept_pause(world),
        housekeeper(store),
        bursts(world, s.feed) {
    unsigned n = s.cfg.io_threads > 0 ? static_cast<unsigned>(s.cfg.io_threads) : usable_cores();
    n = std::clamp(n, 1u, 64u);
    for (unsigned i = 0; i < n; ++i)
      io.push_back(std::make_unique<IoThread>(s, std::chrono::milliseconds(s.cfg.feed_round_ms)));
    s.run_on_store = [this](std::function<void()> f) { net::post(store, std::move(f)); };
    s.run_on_world = [this](std::function<void()> f) { net::post(world, std::move(f)); };
    s.run_hash = [this](std::function<void()> f) {
      const size_t cap = this->s.cfg.hash_queue + static_cast<size_t>(std::max(1, this->s.cfg.hash_threads));
      if (hash_jobs.fetch_add(1) >= cap) {
        --hash_jobs;
        return false;
      }
      net::post(hashing, [this, f = std::move(f)] {
        f();
        --hash_jobs;
      });
      return true;
    };
    s.feed_burst = [this](const std::string& id, int count, int interval_us) {
      return bursts.start(id, count, interval_us);
    };
  }
  Services& s;
  Router& r;
  std::vector<std::unique_ptr<IoThread>> io;
  net::io_context world{1};  // the world thread: simulation, feed publishing, accepting
  std::vector<std::thread> worker_threads;
  net::io_context workers;  // the worker pool
  std::vector<std::thread> hash_threads;
  net::io_context hashing;           // the password hashing pool
  std::atomic<size_t> hash_jobs{0};  // waiting or running there
  net::strand<net::io_context::executor_type> store;
  tcp::acceptor acceptor;
  net::steady_timer ticker;
  net::steady_timer accept_pause;
  net::steady_timer housekeeper;
  FeedBursts bursts;
  std::atomic<size_t> open{0};  // connections, HTTP and feed
  size_t max_open = 0;          // set from the descriptor limit when listening
  int accept_backoff_ms = 0;
  size_t next_io = 0;

  FeedLane lane(IoThread& t) { return FeedLane{t.ioc, s.feed.hub(t.shard), t.rounds}; }

  void accept() {
    IoThread& t = *io[next_io++ % io.size()];
    acceptor.async_accept(t.ioc, [this, &t](beast::error_code ec, tcp::socket sock) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        fail(ec, "accept");
        // Out of descriptors or a transient failure: wait before trying again instead of spinning.
        accept_backoff_ms = std::clamp(accept_backoff_ms * 2, 10, 1000);
        accept_pause.expires_after(std::chrono::milliseconds(accept_backoff_ms));
        accept_pause.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      accept_backoff_ms = 0;
      if (open.load(std::memory_order_relaxed) >= max_open) {
        refuse(std::move(sock));
      } else {
        sock.set_option(tcp::no_delay(true), ec);
        std::make_shared<HttpSession>(std::move(sock), lane(t), s, r, Ticket(open))->run();
      }
      accept();
    });
  }

  // Over the cap: a plain 503 with Retry-After, then close.
  static void refuse(tcp::socket sock) {
    static const std::string body = fail(503, 503, "连接数已达上限，请稍后重试").body;
    static const std::string msg =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
        "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    auto stream = std::make_shared<beast::tcp_stream>(std::move(sock));
    net::dispatch(stream->get_executor(), [stream] {
      stream->expires_after(std::chrono::seconds(2));
      net::async_write(*stream, net::buffer(msg), [stream](beast::error_code ec, size_t) {
        if (ec) return;
        beast::error_code e;
        stream->socket().shutdown(tcp::socket::shutdown_send, e);
        drain(stream);
      });
    });
  }
  static void drain(const std::shared_ptr<beast::tcp_stream>& stream) {
    auto scratch = std::make_shared<std::array<char, 1024>>();
    stream->async_read_some(net::buffer(*scratch), [stream, scratch](beast::error_code ec, size_t) {
      if (!ec) drain(stream);
    });
  }

  void tick() {
    // Often enough that a simulated minute is never late by much.
    double ms = std::clamp(15000.0 / std::max(0.01, s.clock.speed()), 20.0, 1000.0);
    ticker.expires_after(std::chrono::milliseconds(static_cast<int>(ms)));
    ticker.async_wait([this](beast::error_code ec) {
      if (ec) return;
      {
        // The lock is released before the next wait is armed, so request handlers can get in
        // between ticks.
        auto lock = s.world_lock();
        s.tick();
      }
      tick();
    });
  }

  // Starts at the clock's epoch, so the first housekeeping pass purges at once and later ones
  // follow ten minutes apart.
  std::chrono::steady_clock::time_point next_purge{};

  // On the store lane: tokens live in SQLite.
  void housekeeping() {
    housekeeper.expires_after(std::chrono::seconds(2));
    // The timer was built on store, so this handler runs on the strand and cannot overlap other
    // store work.
    housekeeper.async_wait([this](beast::error_code ec) {
      if (ec) return;
      // Feed connections live only as long as their token: closed soon after it expires or
      // is revoked (logout closes them at once).
      for (const auto& t : s.feed.tokens())
        if (!s.auth.resolve(t)) s.feed.drop_token(t);
      auto now = std::chrono::steady_clock::now();
      if (now >= next_purge) {
        next_purge = now + std::chrono::minutes(10);
        s.auth.purge_expired();
      }
      housekeeping();
    });
  }
};

Server::Server(Services& s, Router& r) : impl_(std::make_unique<Impl>(s, r)) {}

Server::~Server() {
  stop();
  for (auto& t : impl_->io)
    if (t->thread.joinable()) t->thread.join();
  for (auto& t : impl_->worker_threads)
    if (t.joinable()) t.join();
  for (auto& t : impl_->hash_threads)
    if (t.joinable()) t.join();
  impl_->s.feed_burst = nullptr;
  impl_->s.run_hash = [](std::function<void()> f) {
    f();
    return true;
  };
  impl_->s.run_on_store = [](std::function<void()> f) { f(); };
  impl_->s.run_on_world = [](std::function<void()> f) { f(); };
}

// Throws if the address is malformed or the port cannot be bound. Port 0 lets the system choose,
// which is why the bound port is returned.
int Server::listen(const std::string& host, int port) {
  auto addr = net::ip::make_address(host);
  tcp::endpoint ep{addr, static_cast<unsigned short>(port)};
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen(net::socket_base::max_listen_connections);
  // As many descriptors as the system lets us have; connections stop short of the limit so
  // that SQLite, files and the refusal itself still get one.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  const size_t fds = lim.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<size_t>(lim.rlim_cur);
  // A limit of 1024 leaves room for 960 connections; a small one of 100 is halved to 50. The
  // configured maximum still applies.
  impl_->max_open = std::min(impl_->s.cfg.max_connections, fds > 128 ? fds - 64 : fds / 2);
  return impl_->acceptor.local_endpoint().port();
}

void Server::run() {
  Impl& m = *impl_;
  net::signal_set signals(m.world, SIGINT, SIGTERM);
  signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) stop();
  });
  auto io_work = std::make_shared<std::vector<net::executor_work_guard<net::io_context::executor_type>>>();
  for (auto& t : m.io) io_work->push_back(net::make_work_guard(t->ioc));
  auto pool_work = net::make_work_guard(m.workers);
  auto hash_work = net::make_work_guard(m.hashing);
  for (auto& t : m.io) t->thread = std::thread([&ioc = t->ioc] { ioc.run(); });
  for (int i = 0; i < kWorkers; ++i) m.worker_threads.emplace_back([&w = m.workers] { w.run(); });
  for (int i = 0; i < std::max(1, m.s.cfg.hash_threads); ++i)
    m.hash_threads.emplace_back([&h = m.hashing] { h.run(); });
  m.accept();
  m.tick();
  net::post(m.store, [&m] { m.housekeeping(); });
  m.world.run();  // until stop()
  // Let the others finish what they hold, then end them.
  io_work->clear();
  pool_work.reset();
  hash_work.reset();
  m.hashing.stop();
  m.workers.stop();
  for (auto& t : m.io) t->ioc.stop();
  for (auto& t : m.io)
    if (t->thread.joinable()) t->thread.join();
  for (auto& t : m.worker_threads)
    if (t.joinable()) t.join();
  for (auto& t : m.hash_threads)
    if (t.joinable()) t.join();
}

void Server::stop() {
  // Posted rather than done directly, so the acceptor and ticker are touched only on the world
  // thread and stop may be called from another one.
  net::post(impl_->world, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->ticker.cancel();
    impl_->world.stop();
  });
}

}  // namespace ds
