#include "updater/service.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/settings.h"

namespace zv::updater {
namespace {

namespace fs = std::filesystem;

struct Fetch {
  std::string body;
  long status = 0;
  std::string error;
  bool ok = false;
  bool started = false;  // the body's first bytes arrived
};

struct Limits {
  long timeout_ms = 0;  // the whole transfer; 0: none
  long stall_s = 0;     // abandoned after this long without a byte; 0: never
  std::size_t max_bytes = 0;
  long max_redirects = 0;
};

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  Fetch* out;
  std::size_t max_bytes;
  const Progress* progress;  // null for the manifest
  CURL* curl;
  bool too_large = false;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<Sink*>(user);
  const size_t len = size * n;
  if (len > st->max_bytes - st->out->body.size()) {
    st->too_large = true;
    return 0;  // ends the transfer at once
  }
  const bool report = st->progress && *st->progress;
  if (!st->out->started) {
    st->out->started = true;
    curl_off_t total = -1;
    curl_easy_getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (report)
      (*st->progress)({{"event", "Started"},
                       {"data", {{"contentLength", total >= 0 ? nlohmann::json(total) : nlohmann::json(nullptr)}}}});
  }
  st->out->body.append(data, len);
  if (report) (*st->progress)({{"event", "Progress"}, {"data", {{"chunkLength", len}}}});
  return len;
}

// Asked often while a transfer waits (at least once a second), so a stop ends it soon.
int on_xferinfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

constexpr const char* kClosing = "the program is closing";
constexpr const char* kTooLarge = "reply too large";

bool is_https(std::string_view url) {
  if (url.size() < 8) return false;
  for (size_t i = 0; i < 8; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "https://"[i]) return false;
  }
  return true;
}

Fetch get(const std::string& url, const Limits& limits, bool verify_tls, const Progress* progress,
          const std::atomic<bool>* cancel) {
  Fetch out;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    out.error = "cannot start a request";
    return out;
  }
  CURL* c = curl.get();
  Sink sink{&out, limits.max_bytes, progress, c};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Releases move to mirrors, so redirects are followed, a few and never from
  // https down to plain http (an address configured as http is a loopback test).
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, is_https(url) ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_xferinfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, cancel);
  if (limits.timeout_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
  if (limits.stall_s > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_s);
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    if (rc == CURLE_ABORTED_BY_CALLBACK && cancel->load())
      out.error = kClosing;
    else if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
      out.error = kTooLarge;
    else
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

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What replace_file's mkstemp names: the target's name, ".update-", six letters or digits.
void remove_stale_temporaries(const std::string& target) {
  if (target.empty()) return;
  const fs::path path(target);
  const std::string prefix = path.filename().string() + ".update-";
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), is_alnum))
      continue;
    std::error_code file_ec;
    if (it->symlink_status(file_ec).type() != fs::file_type::regular) continue;
    fs::remove(it->path(), file_ec);
  }
}

}  // namespace

Service::Service(Config config) : config_(std::move(config)) { remove_stale_temporaries(config_.target); }

Service::~Service() { stop(); }

void Service::stop() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(workers_mu_);
    stopping_ = true;
    workers.swap(workers_);
  }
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
    w->thread.join();
    return true;
  });
  auto w = std::make_unique<Worker>();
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
    const Limits limits{timeout_ms, 0, config_.manifest_max_bytes, config_.max_redirects};
    Fetch f = get(config_.endpoint, limits, config_.verify_tls, nullptr, &stopping_);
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
  });
  if (!started) (*answer)(bridge::Outcome::failure(std::string("manifest: ") + kClosing));
}

void Service::download_and_install(int64_t rid, Progress progress, Done done) {
  Offer offer;
  bool known = false;
  {
    std::lock_guard lock(mu_);
    auto it = offers_.find(rid);
    if (it != offers_.end()) {
      known = true;
      std::vector<Done>& waiting = installing_[rid];
      waiting.push_back(std::move(done));
      if (waiting.size() > 1) return;  // joins the download that runs
      offer = it->second;
    }
  }
  if (!known) {
    done(bridge::Outcome::failure("update: no pending update (check again)"));
    return;
  }
  const bool started = spawn([this, rid, offer = std::move(offer), progress = std::move(progress)] {
    finish_install(rid, fetch_and_install(offer, progress));
  });
  if (!started) finish_install(rid, bridge::Outcome::failure(std::string("download: ") + kClosing));
}

void Service::finish_install(int64_t rid, const bridge::Outcome& outcome) {
  std::vector<Done> waiting;
  {
    std::lock_guard lock(mu_);
    auto node = installing_.extract(rid);
    if (node) waiting = std::move(node.mapped());
  }
  for (const Done& done : waiting) done(outcome);
}

bridge::Outcome Service::fetch_and_install(const Offer& offer, const Progress& progress) {
  // Besides the total deadline, a connection that stops delivering is abandoned
  // well before it: a large file on a slow link is fine, a dead one is not.
  const Limits limits{config_.download_timeout_ms, config_.stall_seconds, config_.package_max_bytes,
                      config_.max_redirects};
  Fetch f = get(offer.url, limits, config_.verify_tls, &progress, &stopping_);
  if (!f.ok) return bridge::Outcome::failure("download: " + f.error);
  if (!f.started && progress) progress({{"event", "Started"}, {"data", {{"contentLength", 0}}}});
  if (progress) progress({{"event", "Finished"}, {"data", nlohmann::json::object()}});
  if (auto bad = check_package(config_.public_key, offer.signature, f.body, offer.version, config_.platform))
    return bridge::Outcome::failure(*bad);
  if (config_.target.empty()) return bridge::Outcome::failure("install: the running executable cannot be located");
  if (auto bad = replace_file(config_.target, f.body)) return bridge::Outcome::failure(*bad);
  return bridge::Outcome::success(nullptr);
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
    c.target = platform::running_executable().value_or("");
    return c;
  }());
  return service;
}

}  // namespace zv::updater
