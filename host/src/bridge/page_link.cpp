#include "bridge/page_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "bridge/link_secret.h"
#include "net/http_client.h"

namespace zv::bridge {

namespace {

// Greeted peers beyond this are refused: one web process serves every window,
// and a restarted one connects anew after the old connection closed.
constexpr size_t kMaxPeers = 8;
// Peers that have not greeted yet have their own bound; a new one pushes out
// the oldest, so connections that never greet cannot keep the web process out
// (it greets as soon as it has connected).
constexpr size_t kMaxUngreeted = 8;

// Wakes the network thread; shared with every Answer, which may outlive the link.
struct Waker {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~Waker() {
    if (fd >= 0) ::close(fd);
  }
  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
  void drain() const {
    std::uint64_t v;
    [[maybe_unused]] ssize_t n = ::read(fd, &v, sizeof v);
  }
};

struct Peer {
  int fd = -1;
  bool greeted = false;
  std::chrono::steady_clock::time_point greet_by;
  std::string in;
  std::mutex mu;  // guards out and closed: answers come from other threads
  std::string out;
  bool closed = false;

  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  // Sends what the socket takes now and keeps the rest. Under mu.
  bool flush_locked() { return link::send_pending(fd, out); }
};

}  // namespace

struct PageLink::Impl final : net::HttpClient::Companion {
  std::string path;
  std::string secret;
  Handler handler;
  int listen_fd = -1;
  // Readable once the earliest greeting is due.
  int timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  std::chrono::milliseconds greeting{};
  // Wakes the network thread when an answer from another thread could not be
  // written at once.
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::vector<std::shared_ptr<Peer>> peers;  // the network thread only
  net::HttpClient* network = nullptr;

  void wanted(std::vector<pollfd>& fds) override;
  void ready(std::span<const pollfd> fds) override;
  ~Impl() override {
    if (timer_fd >= 0) ::close(timer_fd);
  }
  void arm_timer();
  void accept_peer();
  // False when the peer is to be dropped.
  bool read_peer(const std::shared_ptr<Peer>& peer);
  bool take_frame(const std::shared_ptr<Peer>& peer, std::string_view payload);
  Answer answer_for(const std::shared_ptr<Peer>& peer);
};

// The waker, the greeting timer, the listening socket, then one entry per peer
// in order.
void PageLink::Impl::wanted(std::vector<pollfd>& fds) {
  arm_timer();
  fds.push_back({waker->fd, POLLIN, 0});
  fds.push_back({timer_fd, POLLIN, 0});
  fds.push_back({listen_fd, POLLIN, 0});
  for (auto& p : peers) {
    short events = POLLIN;
    {
      std::lock_guard lock(p->mu);
      if (!p->out.empty()) events |= POLLOUT;
    }
    fds.push_back({p->fd, events, 0});
  }
}

void PageLink::Impl::arm_timer() {
  itimerspec when{};
  bool any = false;
  std::chrono::steady_clock::time_point first{};
  for (auto& p : peers) {
    if (p->greeted || (any && p->greet_by >= first)) continue;
    first = p->greet_by;
    any = true;
  }
  if (any) {
    // At least 1 ns: a zero time would disarm the timer.
    const auto left =
        std::max<std::chrono::nanoseconds>(first - std::chrono::steady_clock::now(), std::chrono::nanoseconds(1));
    when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
  }
  ::timerfd_settime(timer_fd, 0, &when, nullptr);
}

void PageLink::Impl::ready(std::span<const pollfd> fds) {
  if (fds.size() != peers.size() + 3) return;
  if (fds[0].revents) waker->drain();
  if (fds[1].revents) {
    std::uint64_t expirations;
    [[maybe_unused]] ssize_t n = ::read(timer_fd, &expirations, sizeof expirations);
  }
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Peer>> keep;
  for (size_t i = 0; i < peers.size(); ++i) {
    auto& p = peers[i];
    const short ev = fds[i + 3].revents;
    bool alive = true;
    if (ev & POLLOUT) {
      std::lock_guard lock(p->mu);
      alive = p->flush_locked();
    }
    if (alive && (ev & (POLLIN | POLLHUP | POLLERR))) alive = read_peer(p);
    if (alive && !p->greeted && now >= p->greet_by) alive = false;
    if (alive) {
      keep.push_back(p);
    } else {
      std::lock_guard lock(p->mu);
      p->closed = true;
    }
  }
  peers.swap(keep);
  if (fds[2].revents & POLLIN) accept_peer();
}

void PageLink::Impl::accept_peer() {
  const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    ::close(fd);
    return;
  }
  const auto ungreeted = [](const std::shared_ptr<Peer>& p) { return !p->greeted; };
  if (static_cast<size_t>(std::count_if(peers.begin(), peers.end(), ungreeted)) >= kMaxUngreeted) {
    auto oldest = std::find_if(peers.begin(), peers.end(), ungreeted);  // peers are in the order they came
    {
      std::lock_guard lock((*oldest)->mu);
      (*oldest)->closed = true;
    }
    peers.erase(oldest);
  }
  auto peer = std::make_shared<Peer>();
  peer->fd = fd;
  peer->greet_by = std::chrono::steady_clock::now() + greeting;
  peers.push_back(std::move(peer));
}

bool PageLink::Impl::read_peer(const std::shared_ptr<Peer>& peer) {
  const auto limit = [&] { return peer->greeted ? link::kMaxFrame : link::kMaxHello; };
  const bool open = link::receive_available(peer->fd, peer->in, 4 + size_t(limit()));
  // What the peer sent before it hung up still counts.
  const bool well_formed = link::take_frames(
      peer->in, [&](std::string_view payload) { return take_frame(peer, payload); }, limit);
  return open && well_formed;
}

bool PageLink::Impl::take_frame(const std::shared_ptr<Peer>& peer, std::string_view payload) {
  if (!peer->greeted) {
    link::Hello hello;
    if (!link::decode(payload, hello) || hello.version != link::kVersion || !link::same_secret(hello.secret, secret))
      return false;
    // Peers dropped earlier in this round are still listed; closed is only
    // written on this thread.
    const auto greeted =
        std::count_if(peers.begin(), peers.end(), [](const auto& p) { return p->greeted && !p->closed; });
    if (static_cast<size_t>(greeted) >= kMaxPeers) return false;
    peer->greeted = true;
    return true;
  }
  link::Request request;
  if (!link::decode(payload, request)) return false;
  handler(std::move(request), answer_for(peer));
  return true;
}

PageLink::Answer PageLink::Impl::answer_for(const std::shared_ptr<Peer>& peer) {
  return [weak = std::weak_ptr<Peer>(peer), waker = waker](link::Reply reply) {
    auto p = weak.lock();
    if (!p) return;
    // The extension hangs up on a frame over the limit, and every request of
    // every window would fail with the link: only this one fails.
    if (link::payload_size(reply) > link::kMaxFrame)
      reply = link::Reply{reply.id, false, 0, -1, std::string(link::kReplyTooLarge)};
    std::lock_guard lock(p->mu);
    if (p->closed) return;
    const bool was_empty = p->out.empty();
    p->out += link::encode(reply);
    // Straight onto the socket from the answering thread; the network thread
    // only takes over when the socket is full.
    if (was_empty && !p->flush_locked()) p->out.clear();
    if (!p->out.empty()) waker->wake();
  };
}

PageLink::PageLink(std::string socket_path, Handler handler, net::HttpClient& network,
                   std::chrono::milliseconds greeting)
    : impl_(std::make_unique<Impl>()) {
  impl_->greeting = greeting;
  impl_->path = std::move(socket_path);
  impl_->handler = std::move(handler);
  impl_->secret = link::random_hex(32);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (impl_->secret.empty() || impl_->waker->fd < 0 || impl_->timer_fd < 0 ||
      impl_->path.size() >= sizeof addr.sun_path)
    return;
  std::memcpy(addr.sun_path, impl_->path.data(), impl_->path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Only this user may connect (the folder it lies in should be private too).
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  if (::chmod(impl_->path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    ::unlink(impl_->path.c_str());
    ::close(fd);
    return;
  }
  impl_->listen_fd = fd;
  impl_->network = &network;
  network.attach(impl_.get());
}

PageLink::~PageLink() {
  if (impl_->network) impl_->network->detach(impl_.get());
  for (auto& p : impl_->peers) {
    std::lock_guard lock(p->mu);
    p->closed = true;
  }
  impl_->peers.clear();
  if (impl_->listen_fd >= 0) {
    ::close(impl_->listen_fd);
    ::unlink(impl_->path.c_str());
  }
}

bool PageLink::listening() const { return impl_->listen_fd >= 0; }
const std::string& PageLink::path() const { return impl_->path; }
const std::string& PageLink::secret() const { return impl_->secret; }

}  // namespace zv::bridge
