/*
 * Runs one HTTP transfer with libcurl and gathers the body in memory. fetch sets the limits and
 * blocks in curl_easy_perform, which calls collect for arriving data and on_xferinfo for the stop
 * flag on the same thread; the Sink on fetch's stack links them to the result. Failures come back
 * as text in `error`, with `ok` left false.
 */
#include "updater/fetch.h"

#include <curl/curl.h>

#include <memory>

namespace zv::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  Fetch* out;
  std::size_t max_bytes;
  const Progress* progress;  // null for the manifest
  CURL* curl;
  // curl reports a refused chunk only as a write error; this flag lets fetch name the real cause.
  bool too_large = false;
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<Sink*>(user);
  const size_t len = size * n;
  // The body never exceeds the cap, so the subtraction cannot wrap, while a sum could. With a cap
  // of 1000 and 900 held, 100 more bytes pass and 101 do not.
  if (len > st->max_bytes - st->out->body.size()) {
    st->too_large = true;
    return 0;  // ends the transfer at once
  }
  const bool report = st->progress && *st->progress;
  if (!st->out->started) {
    st->out->started = true;
    curl_off_t total = -1;
    curl_easy_getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    // curl gives -1 for an unknown length, which listeners get as null.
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
  // A nonzero result makes curl abort the transfer. The flag is read without a null check, so
  // `cancel` must be given.
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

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

}  // namespace

Fetch fetch(const std::string& url, const Limits& limits, bool verify_tls, const Progress* progress,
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
  // Stops an announced oversize before the body arrives; collect covers replies that give no
  // length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  // Without this curl never calls on_xferinfo.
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
  // The body of an error reply has been collected by now too, so `body` and `started` can be set
  // although `ok` is false.
  if (out.status < 200 || out.status >= 300) {
    out.error = "server answered HTTP " + std::to_string(out.status);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace zv::updater
