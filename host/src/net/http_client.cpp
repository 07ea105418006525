#include "net/http_client.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "net/response_head.h"

namespace zv::net {
namespace {

std::atomic<long long> g_timeout_ms{kDefaultTotalTimeout.count()};

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// One request in flight. Owned by the network thread from submission to completion.
struct Transfer {
  Request request;
  Completion done;
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  char errbuf[CURL_ERROR_SIZE] = {};
  Response response;
  // The heads read so far; an informational reply starts a new one.
  ResponseHead head;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A new head (after an informational reply) drops the body read so far.
  if (t->head.line(std::string_view(data, n))) t->response.body.clear();
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > t->request.max_body - t->response.body.size()) {
    t->response.too_large = true;
    return 0;  // ends the transfer at once
  }
  t->response.body.append(data, n);
  return n;
}

// Sets up the easy handle; returns an error text when the request cannot be built.
std::string prepare(Transfer& t) {
  {
    // Parse strictly first: the transfer itself would guess a scheme for a bare host.
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return "cannot parse the URL";
    const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, t.request.url.c_str(), 0);
    if (rc != CURLUE_OK) return curl_url_strerror(rc);
  }
  if (!t.easy) t.easy.reset(curl_easy_init());  // else a reset handle of a finished transfer
  if (!t.easy) return "cannot create a transfer";
  CURL* h = t.easy.get();
  const Request& r = t.request;

  curl_slist* list = nullptr;
  auto add_header = [&](const std::string& hdr) -> bool {
    curl_slist* next = curl_slist_append(list, hdr.c_str());
    if (!next) return false;
    list = next;
    return true;
  };
  bool headers_ok = true;
  for (const auto& hdr : r.headers) headers_ok = headers_ok && add_header(hdr);
  // No "Expect: 100-continue" round trip for bodies.
  headers_ok = headers_ok && add_header("Expect:");
  const bool null_body_post = !r.body && !r.file && (r.method == "POST" || r.method == "PUT");
  // curl would announce a form content type for an empty POST/PUT; a null body has none.
  if (null_body_post) headers_ok = headers_ok && add_header("Content-Type:");
  t.headers.reset(list);
  if (!headers_ok) return "cannot build the header list";

  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(g_timeout_ms.load()));
  // A redirect could take the request, its body and the bearer token out of the
  // API base (curl keeps them for the same host, and a 307 re-sends the body).
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Refuses an announced length over the cap before the body; on_body checks the rest.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_body));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());

  if (r.file) {
    t.mime.reset(curl_mime_init(h));
    curl_mimepart* part = t.mime ? curl_mime_addpart(t.mime.get()) : nullptr;
    if (!part) return "cannot build the form";
    if (curl_mime_name(part, r.file->name.c_str()) != CURLE_OK ||
        curl_mime_filename(part, r.file->filename.c_str()) != CURLE_OK ||
        curl_mime_type(part, r.file->mime.c_str()) != CURLE_OK ||
        curl_mime_data(part, r.file->data.data(), r.file->data.size()) != CURLE_OK)
      return "cannot build the form part";
    curl_easy_setopt(h, CURLOPT_MIMEPOST, t.mime.get());
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.body || null_body_post) {
    static const char kEmpty[] = "";
    const char* data = r.body ? r.body->data() : kEmpty;
    const curl_off_t size = r.body ? static_cast<curl_off_t>(r.body->size()) : 0;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  return {};
}

}  // namespace

struct HttpClient::Impl {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> queued;  // guarded by mutex
  bool stopping = false;                         // guarded by mutex
  std::thread thread;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // network thread only
  std::vector<Companion*> companions;                           // guarded by mutex
  bool serving = false;  // a companion call is running; guarded by mutex
  std::condition_variable served;
  // One round's companions and their descriptors; network thread only, kept
  // between rounds so a round allocates nothing.
  std::vector<Companion*> serving_now;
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

void HttpClient::Impl::finish(std::unique_ptr<Transfer> t, CURLcode code) {
  Response& res = t->response;
  res.head_complete = t->head.complete;
  if (t->head.complete) res.status = t->head.final_status;
  res.retry_after = t->head.retry_after;
  if (code == CURLE_OK) {
    res.ok = true;
    long status = 0;
    curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) res.status = status;
  } else {
    res.ok = false;
    res.error = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl_easy_strerror(code));
    if (code == CURLE_FILESIZE_EXCEEDED) res.too_large = true;
  }
  Completion done = std::move(t->done);
  Response out = std::move(res);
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
      incoming.swap(queued);
    }
    while (!incoming.empty()) {
      std::unique_ptr<Transfer> t = std::move(incoming.front());
      incoming.pop_front();
      if (!spare.empty()) {
        t->easy = std::move(spare.back());
        spare.pop_back();
      }
      std::string err = prepare(*t);
      if (err.empty() && curl_multi_add_handle(multi, t->easy.get()) != CURLM_OK) err = "cannot start the transfer";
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
  active.clear();
}

void HttpClient::Impl::poll_with_companions() {
  {
    std::lock_guard lock(mutex);
    serving_now = companions;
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
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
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
  curl_multi_wakeup(impl_->multi);
}

}  // namespace zv::net
