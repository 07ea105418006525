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

struct DownloadState {
  std::string* body;
  const Progress* progress;
  bool started = false;
  CURL* curl;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

size_t collect_with_progress(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<DownloadState*>(user);
  if (!st->started) {
    st->started = true;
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

Fetch get(const std::string& url, long timeout_ms, long stall_s, bool verify_tls, DownloadState* progress) {
  Fetch out;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    out.error = "cannot start a request";
    return out;
  }
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  if (timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  if (stall_s > 0) {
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
    out.error = curl_easy_strerror(rc);
    return out;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (out.status < 200 || out.status >= 300) {
    out.error = "server answered HTTP " + std::to_string(out.status);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace

Service::Service(Config config) : config_(std::move(config)) {}

void Service::check(long timeout_ms, Done done) {
  std::thread([this, timeout_ms, done = std::move(done)] {
    Fetch f = get(config_.endpoint, timeout_ms, 0, config_.verify_tls, nullptr);
    if (!f.ok) {
      done(bridge::Outcome::failure("manifest: " + f.error));
      return;
    }
    std::string err;
    auto offer = read_manifest(f.body, config_.platform, config_.current_version, &err);
    if (!offer) {
      done(err.empty() ? bridge::Outcome::success(nullptr) : bridge::Outcome::failure(err));
      return;
    }
    nlohmann::json reply = {{"version", offer->version},
                            {"body", offer->notes},
                            {"date", offer->pub_date},
                            {"currentVersion", config_.current_version},
                            {"rawJson", offer->raw}};
    {
      std::lock_guard lock(mu_);
      int64_t rid = next_rid_++;
      offers_[rid] = std::move(*offer);
      reply["rid"] = rid;
    }
    done(bridge::Outcome::success(std::move(reply)));
  }).detach();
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
    offer = it->second;
  }
  std::thread([this, offer = std::move(offer), progress = std::move(progress), done = std::move(done)] {
    DownloadState st{nullptr, &progress, false, nullptr};
    // No total timeout for the package itself: a large file on a slow link is fine, but a
    // connection that stops delivering must not leave the download running for good.
    Fetch f = get(offer.url, 0, config_.stall_seconds, config_.verify_tls, &st);
    if (!f.ok) {
      done(bridge::Outcome::failure("download: " + f.error));
      return;
    }
    if (!st.started && progress) progress({{"event", "Started"}, {"data", {{"contentLength", 0}}}});
    if (progress) progress({{"event", "Finished"}, {"data", nlohmann::json::object()}});
    if (auto bad = check_package(config_.public_key, offer.signature, f.body, offer.version)) {
      done(bridge::Outcome::failure(*bad));
      return;
    }
    if (config_.target.empty()) {
      done(bridge::Outcome::failure("install: the running executable cannot be located"));
      return;
    }
    if (auto bad = replace_file(config_.target, f.body)) {
      done(bridge::Outcome::failure(*bad));
      return;
    }
    done(bridge::Outcome::success(nullptr));
  }).detach();
}

void Service::close(int64_t rid) {
  std::lock_guard lock(mu_);
  offers_.erase(rid);
}

Service& shared_service() {
  static Service service([] {
    Config c;
    c.endpoint = app::update_endpoint();
    c.public_key = app::deployment().updater_pubkey;
    c.current_version = std::string(app::kVersion);
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) c.target.assign(buf, static_cast<size_t>(n));
    return c;
  }());
  return service;
}

}  // namespace zv::updater
