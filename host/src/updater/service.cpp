/*
 * Fetches update manifests and packages with libcurl on worker threads and reports the results
 * through callbacks. A check stores the offer it finds under a new rid, and a later download looks
 * the offer up by that rid, fetches the package into memory, verifies it and only then replaces
 * the target file. mu_ guards the offers and workers_mu_ the thread list. The stopping_ flag is
 * shared with each transfer, so stop can end it from another thread and then join its worker.
 */
#include "updater/service.h"

#include <curl/curl.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <thread>

#include "app/settings.h"

namespace zv::updater {
namespace {

struct Fetch {
  std::string body;
  long status = 0;
  std::string error;
  bool ok = false;
};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Carries state from one write callback to the next. get fills in body and curl before the
// transfer starts, so the caller may leave them null; progress must outlive the transfer.
struct DownloadState {
  std::string* body;
  const Progress* progress;
  bool started = false;
  CURL* curl;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  // curl takes any count other than the one it passed in as a write error and ends the transfer.
  return size * n;
}

size_t collect_with_progress(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<DownloadState*>(user);
  // Body data comes after the response headers, so the first chunk is the moment when the content
  // length can be read.
  if (!st->started) {
    st->started = true;
    // A length that stays at -1 is unknown and is sent as JSON null, which keeps it apart from a
    // real length of 0.
    curl_off_t len = -1;
    curl_easy_getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    if (*st->progress)
      (*st->progress)({{"event", "Started"},
                       {"data", {{"contentLength", len >= 0 ? nlohmann::json(len) : nlohmann::json(nullptr)}}}});
  }
  st->body->append(data, size * n);
  if (*st->progress) (*st->progress)({{"event", "Progress"}, {"data", {{"chunkLength", size * n}}}});
  return size * n;
}

// Asked often while a transfer waits (at least once a second), so a stop ends it soon.
int on_xferinfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes curl give up with CURLE_ABORTED_BY_CALLBACK, which get turns into the
  // kClosing message.
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

constexpr const char* kClosing = "the program is closing";

// Runs one blocking GET and returns the body, or an error text with ok left false. A timeout_ms or
// stall_s of 0 turns that limit off. cancel must not be null, since it is read both during the
// transfer and after a failure.
Fetch get(const std::string& url, long timeout_ms, long stall_s, bool verify_tls, DownloadState* progress,
          const std::atomic<bool>* cancel) {
  Fetch out;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    out.error = "cannot start a request";
    return out;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Transfers run on several threads, and curl's signal-based timeouts would act on the whole
  // process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, so the scheme limit has to cover their targets as well as the first
  // address.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  // curl calls the transfer callback only while NOPROGRESS is 0; without this line stop would have
  // to wait for a transfer to end by itself.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_xferinfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);
  if (timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  if (stall_s > 0) {
    // Together these end a transfer that stays below 1 byte per second for stall_s seconds,
    // however long it has already run.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_s);
  }
  if (progress) {
    progress->curl = c;
    progress->body = &out.body;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_with_progress);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, progress);
  } else {
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
  }
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    out.error = rc == CURLE_ABORTED_BY_CALLBACK && cancel->load() ? kClosing : curl_easy_strerror(rc);
    return out;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  // curl counts an HTTP error page as a successful transfer, so a 404 has to be turned into a
  // failure here.
  if (out.status < 200 || out.status >= 300) {
    out.error = "server answered HTTP " + std::to_string(out.status);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace

Service::Service(Config config) : config_(std::move(config)) {}

Service::~Service() { stop(); }

void Service::stop() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(workers_mu_);
    // Set under the lock that spawn takes, so no worker can be added once the list has been
    // swapped out. A second call finds an empty list and has nothing to join.
    stopping_ = true;
    workers.swap(workers_);
  }
  // Joined with the lock released, so a spawn during the wait can return false instead of
  // blocking.
  for (auto& w : workers) {
    if (w->thread.joinable()) w->thread.join();
  }
}

bool Service::spawn(std::function<void()> work) {
  std::lock_guard lock(workers_mu_);
  if (stopping_) return false;
  // Finished workers are joined here (at once), so the list stays short.
  std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) {
    if (!w->finished.load()) return false;
    // The flag is the last thing a worker sets, so this join waits only for the thread to exit.
    w->thread.join();
    return true;
  });
  auto w = std::make_unique<Worker>();
  // The pointer stays valid when the vector grows, because the Worker is on the heap and is
  // destroyed only after its thread is joined.
  Worker* raw = w.get();
  w->thread = std::thread([raw, work = std::move(work)] {
    work();
    raw->finished = true;
  });
  workers_.push_back(std::move(w));
  return true;
}

void Service::check(long timeout_ms, Done done) {
  // Shared so that a refused spawn can still answer.
  auto answer = std::make_shared<Done>(std::move(done));
  const bool started = spawn([this, timeout_ms, answer] {
    const Done& done = *answer;
    Fetch f = get(config_.endpoint, timeout_ms, 0, config_.verify_tls, nullptr, &stopping_);
    if (!f.ok) {
      done(bridge::Outcome::failure("manifest: " + f.error));
      return;
    }
    std::string err;
    auto offer = read_manifest(f.body, config_.platform, config_.current_version, &err);
    if (!offer) {
      // An empty err means the manifest was readable but offers nothing newer, which is a success
      // with null.
      done(err.empty() ? bridge::Outcome::success(nullptr) : bridge::Outcome::failure(err));
      return;
    }
    nlohmann::json reply = {{"version", offer->version},
                            {"body", offer->notes},
                            {"date", offer->pub_date},
                            {"currentVersion", config_.current_version},
                            {"rawJson", offer->raw}};
    {
      // The offer is stored before the reply goes out, so the caller can use the rid as soon as it
      // sees it.
      std::lock_guard lock(mu_);
      int64_t rid = next_rid_++;
      offers_[rid] = std::move(*offer);
      reply["rid"] = rid;
    }
    done(bridge::Outcome::success(std::move(reply)));
  });
  if (!started) (*answer)(bridge::Outcome::failure(std::string("manifest: ") + kClosing));
}

void Service::download_and_install(int64_t rid, Progress progress, Done done) {
  Offer offer;
  {
    std::lock_guard lock(mu_);
    auto it = offers_.find(rid);
    if (it == offers_.end()) {
      done(bridge::Outcome::failure("update: no pending update (check again)"));
      return;
    }
    // Copied, so a close during the download cannot take the offer away from the worker. The entry
    // stays in the map, so a failed download can be tried again with the same rid.
    offer = it->second;
  }
  auto answer = std::make_shared<Done>(std::move(done));
  const bool started = spawn([this, offer = std::move(offer), progress = std::move(progress), answer] {
    const Done& done = *answer;
    DownloadState st{nullptr, &progress, false, nullptr};
    // No total timeout for the package itself: a large file on a slow link is fine, but a
    // connection that stops delivering must not leave the download running for good.
    Fetch f = get(offer.url, 0, config_.stall_seconds, config_.verify_tls, &st, &stopping_);
    if (!f.ok) {
      done(bridge::Outcome::failure("download: " + f.error));
      return;
    }
    // An empty body may never reach the write callback; the listener still gets Started before
    // Finished.
    if (!st.started && progress) progress({{"event", "Started"}, {"data", {{"contentLength", 0}}}});
    // Finished marks the end of the transfer only; the signature check and the install are
    // reported through done.
    if (progress) progress({{"event", "Finished"}, {"data", nlohmann::json::object()}});
    if (auto bad = check_package(config_.public_key, offer.signature, f.body, offer.version)) {
      done(bridge::Outcome::failure(*bad));
      return;
    }
    if (config_.target.empty()) {
      done(bridge::Outcome::failure("install: the running executable cannot be located"));
      return;
    }
    // Reached only after check_package has accepted these same bytes in memory.
    if (auto bad = replace_file(config_.target, f.body)) {
      done(bridge::Outcome::failure(*bad));
      return;
    }
    done(bridge::Outcome::success(nullptr));
  });
  if (!started) (*answer)(bridge::Outcome::failure(std::string("download: ") + kClosing));
}

void Service::close(int64_t rid) {
  std::lock_guard lock(mu_);
  offers_.erase(rid);
}

Service& shared_service() {
  // Built on first use and destroyed at normal process exit, where the destructor joins any
  // workers still running.
  static Service service([] {
    Config c;
    c.endpoint = app::update_endpoint();
    c.public_key = app::deployment().updater_pubkey;
    c.current_version = std::string(app::kVersion);
    c.target = platform::running_executable().value_or("");
    return c;
  }());
  return service;
}

}  // namespace zv::updater
