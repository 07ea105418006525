/*
 * Runs HTTP transfers on one network thread over a curl multi handle. submit queues a Transfer and
 * wakes the thread; run takes the queue, prepares each transfer and adds it to curl, lets curl
 * work, passes ended ones to finish and then sleeps in poll_with_companions. Companions share that
 * sleep, their descriptors being polled beside curl's. The mutex guards what other threads touch.
 */
#include "net/http_client.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "net/transfer.h"

namespace zv::net {
namespace {

// Read when a transfer is prepared, not when it is submitted, so a change also reaches requests
// still queued.
std::atomic<long long> g_timeout_ms{kDefaultTotalTimeout.count()};

}  // namespace

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> queued;  // guarded by mutex
  bool stopping = false;                         // guarded by mutex
  std::thread thread;
  // Keyed by easy handle, because that is how curl names a finished transfer in its messages.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // network thread only
  std::vector<Companion*> companions;                           // guarded by mutex
  bool serving = false;                                         // a companion call is running; guarded by mutex
  std::condition_variable served;
  // One round's companions and their descriptors; network thread only, kept
  // between rounds so a round allocates nothing.
  std::vector<Companion*> serving_now;
  // ends[k] is one past companion k's last entry in extra: requests for 2 and 3 descriptors give 2
  // and 5, so the second companion owns entries 2 to 4.
  std::vector<size_t> ends;
  std::vector<pollfd> extra;
  std::vector<curl_waitfd> wait;
  // Finished handles, reset, for the next transfers (curl_easy_init and its
  // defaults cost more than a reset). Network thread only.
  std::vector<std::unique_ptr<CURL, EasyDeleter>> spare;

  void poll_with_companions();

  void run();
  void finish(std::unique_ptr<Transfer> t, CURLcode code);
};

// Resetting a handle kept for reuse clears its pointers into `t` (error buffer, headers, form),
// which is destroyed before done runs. Once 8 spares are held, the handle is freed with `t`
// instead.
void HttpClient::Impl::finish(std::unique_ptr<Transfer> t, CURLcode code) {
  assemble_response(*t, code);
  Completion done = std::move(t->done);
  Response out = std::move(t->response);
  if (t->easy && spare.size() < static_cast<size_t>(kMaxIdleConnections)) {
    curl_easy_reset(t->easy.get());
    spare.push_back(std::move(t->easy));
  }
  t.reset();
  try {
    done(std::move(out));
  } catch (...) {
    // A completion must not take the network thread down.
  }
}

void HttpClient::Impl::run() {
  std::deque<std::unique_ptr<Transfer>> incoming;
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopping) break;
      // incoming is empty here, so the swap takes the whole queue and leaves an empty one. The
      // lock is not held while transfers are prepared or completions run.
      incoming.swap(queued);
    }
    while (!incoming.empty()) {
      std::unique_ptr<Transfer> t = std::move(incoming.front());
      incoming.pop_front();
      if (!spare.empty()) {
        t->easy = std::move(spare.back());
        spare.pop_back();
      }
      std::string err = prepare(*t, static_cast<long>(g_timeout_ms.load()));
      if (err.empty() && curl_multi_add_handle(multi, t->easy.get()) != CURLM_OK) err = "cannot start the transfer";
      // A request that could not start still gets its completion, with the cause in error; its
      // handle is freed with `t`, not kept as a spare.
      if (!err.empty()) {
        Completion done = std::move(t->done);
        Response res;
        res.error = err;
        t.reset();
        try {
          done(std::move(res));
        } catch (...) {
        }
        continue;
      }
      CURL* key = t->easy.get();
      active.emplace(key, std::move(t));
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // Copied out first: removing the handle from the multi invalidates msg.
      CURL* easy = msg->easy_handle;
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi, easy);
      auto it = active.find(easy);
      if (it == active.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      active.erase(it);
      finish(std::move(t), code);
    }
    poll_with_companions();
  }

  // Shutting down: drop what is still in flight without answering.
  for (auto& [easy, t] : active) curl_multi_remove_handle(multi, easy);
  // Freed only now that the handles have left the multi. Requests still in queued get no answer
  // either.
  active.clear();
}

void HttpClient::Impl::poll_with_companions() {
  {
    std::lock_guard lock(mutex);
    serving_now = companions;
    // Set under the same lock as the snapshot, so a detach either comes first and keeps its
    // companion out of this round, or sees serving and waits.
    serving = !serving_now.empty();
  }
  if (serving_now.empty()) {
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    return;
  }
  ends.clear();
  extra.clear();
  for (Companion* c : serving_now) {
    c->wanted(extra);
    ends.push_back(extra.size());
  }
  wait.resize(extra.size());
  for (size_t i = 0; i < extra.size(); ++i) {
    wait[i].fd = extra[i].fd;
    // curl has its own flag values, so events are mapped here and the results mapped back after
    // the poll.
    wait[i].events = static_cast<short>((extra[i].events & POLLIN ? CURL_WAIT_POLLIN : 0) |
                                        (extra[i].events & POLLOUT ? CURL_WAIT_POLLOUT : 0));
    wait[i].revents = 0;
  }
  curl_multi_poll(multi, wait.data(), static_cast<unsigned>(wait.size()), 1000, nullptr);
  for (size_t i = 0; i < extra.size(); ++i)
    extra[i].revents = static_cast<short>((wait[i].revents & CURL_WAIT_POLLIN ? POLLIN : 0) |
                                          (wait[i].revents & CURL_WAIT_POLLOUT ? POLLOUT : 0));
  size_t begin = 0;
  for (size_t k = 0; k < serving_now.size(); ++k) {
    const std::span<const pollfd> own(extra.data() + begin, ends[k] - begin);
    begin = ends[k];
    try {
      serving_now[k]->ready(own);
    } catch (...) {
      // A companion must not take the network thread down.
    }
  }
  std::lock_guard lock(mutex);
  serving = false;
  served.notify_all();
}

void HttpClient::attach(Companion* companion) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->companions.push_back(companion);
  }
  curl_multi_wakeup(impl_->multi);
}

void HttpClient::detach(Companion* companion) {
  std::unique_lock lock(impl_->mutex);
  std::erase(impl_->companions, companion);
  // Cuts short a poll that may last a second. The wait below releases the mutex, which the network
  // thread needs to clear serving.
  curl_multi_wakeup(impl_->multi);
  impl_->served.wait(lock, [this] { return !impl_->serving; });
}

HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

void HttpClient::set_total_timeout(std::chrono::milliseconds timeout) { g_timeout_ms.store(timeout.count()); }

std::chrono::milliseconds HttpClient::total_timeout() { return std::chrono::milliseconds(g_timeout_ms.load()); }

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fputs("fatal: cannot initialise the HTTP library\n", stderr);
    std::abort();
  }
  impl_->multi = curl_multi_init();
  if (!impl_->multi) {
    std::fputs("fatal: cannot create the HTTP client\n", stderr);
    std::abort();
  }
  curl_multi_setopt(impl_->multi, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
  // Started last, since run uses the multi at once.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  // The thread must have ended before the multi it uses is cleaned up.
  if (impl_->thread.joinable()) impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

void HttpClient::submit(Request request, Completion done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->queued.push_back(std::move(t));
  }
  // curl remembers a wakeup: if the thread is not polling yet, its next poll returns at once, so a
  // request queued just after the swap is not held up.
  curl_multi_wakeup(impl_->multi);
}

}  // namespace zv::net
