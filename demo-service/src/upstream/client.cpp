/*
 * Performs one blocking GET per call on a reused curl handle and turns what came back into a
 * classified Answer. Client::get lets the two callbacks fill a Reply through a Sink on its stack,
 * and records a failed exchange as text in Reply::error instead of throwing. read_answer then
 * judges that Reply without touching the network; the "read body:" prefix written by get is how it
 * tells an oversized reply from a failed connection. load_key supplies a trimmed, checked key for
 * ClientOptions.
 */
#include "client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ds::upstream {

namespace {

struct CurlGlobal {
  // curl's global set-up has to come before the first easy handle; the function-local static in
  // Client's constructor runs it once, however many clients are made.
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Sink {
  Reply* reply;
  size_t cap;
  bool overflow = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t len = size * n;
  // The cap is tested before appending, so the body never exceeds it; a body of exactly cap bytes
  // still passes. The flag lets get() tell this abort from other transfer errors.
  if (s->reply->body.size() + len > s->cap) {
    s->overflow = true;
    return 0;  // aborts the transfer
  }
  s->reply->body.append(data, len);
  return len;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t len = size * n;
  // curl passes one header line at a time, not null-terminated, so the length must be given.
  // "Retry-After: 30\r\n" is stored as "retry-after" with "30"; a repeated name keeps its last
  // value.
  std::string line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    s->reply->headers.clear();  // a new response head (after 100 Continue or a proxy)
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos) return len;
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string value = line.substr(colon + 1);
  auto b = value.find_first_not_of(" \t");
  auto e = value.find_last_not_of(" \t\r\n");
  value = b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
  s->reply->headers[name] = value;
  return len;
}

std::optional<long> header_number(const Reply& r, const char* name) {
  auto it = r.headers.find(name);
  if (it == r.headers.end()) return std::nullopt;
  try {
    size_t used = 0;
    long v = std::stol(it->second, &used);
    // The whole text must be a number: "30" gives 30, while "30s" stops after two characters and
    // gives nullopt. Empty or overflowing text makes stol throw and ends the same way.
    if (used != it->second.size() || v < 0) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

bool has_errors(const nlohmann::json& e) {
  // An empty object, array or string means no error, and so does null or a number.
  return (e.is_object() || e.is_array()) ? !e.empty() : (e.is_string() && !e.get<std::string>().empty());
}

// An error object names its kind by key ("token", "requests", "rateLimit", "plan", ...).
bool errors_name(const nlohmann::json& e, const char* key) { return e.is_object() && e.contains(key); }

}  // namespace

// Owns both curl objects. The easy handle only points at the header list, so the list has to live
// as long as requests are made.
struct Client::Handle {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  ~Handle() {
    if (headers) curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }
};

Client::Client(ClientOptions o) : opts_(std::move(o)), h_(std::make_unique<Handle>()) {
  static CurlGlobal global;
  while (opts_.base.ends_with('/')) opts_.base.pop_back();
  h_->easy = curl_easy_init();
  if (!h_->easy) throw std::runtime_error("upstream: curl_easy_init failed");
  std::string key_header = "x-apisports-key: " + opts_.key;
  h_->headers = curl_slist_append(h_->headers, key_header.c_str());
  h_->headers = curl_slist_append(h_->headers, "Accept: application/json");
  // curl_slist_append has copied the text by now, so this temporary can be blanked; doing it
  // earlier would send a blank header.
  std::fill(key_header.begin(), key_header.end(), '\0');
}

// Defined here because unique_ptr needs the complete Handle to delete it, and the header only
// declares it.
Client::~Client() = default;

Reply Client::get(const std::string& path_and_query) {
  Reply r;
  Sink sink{&r, opts_.max_body};
  CURL* e = h_->easy;
  std::string url = opts_.base + path_and_query;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, h_->headers);
  // Keeps curl from using signals for timeouts, which would affect the whole process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect would carry the key elsewhere
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(e, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, opts_.connect_timeout_ms);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, opts_.total_timeout_ms);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // whatever curl can decode
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  // Both callbacks share this local sink, so the pointer holds only during curl_easy_perform; each
  // call must set it again before performing.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
  CURLcode rc = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  r.status = status;
  // Tested before rc, because an aborted body also makes curl report an error and would otherwise
  // read as a failed request.
  if (sink.overflow) {
    r.error = "read body: reply larger than " + std::to_string(opts_.max_body) + " bytes";
  } else if (rc != CURLE_OK) {
    // curl_easy_strerror names the kind of failure only: no URL, no header.
    r.error = std::string("request: ") + curl_easy_strerror(rc);
  }
  return r;
}

Answer read_answer(const Reply& r) {
  Answer a;
  // Limits are read before any early return, so every outcome carries those that the headers gave.
  a.day_limit = header_number(r, "x-ratelimit-requests-limit");
  a.day_remaining = header_number(r, "x-ratelimit-requests-remaining");
  a.minute_limit = header_number(r, "x-ratelimit-limit");
  a.minute_remaining = header_number(r, "x-ratelimit-remaining");
  if (!r.error.empty()) {
    a.outcome = r.error.rfind("read body:", 0) == 0 ? Outcome::Malformed : Outcome::Unreachable;
    a.detail = r.error;
    return a;
  }
  // With exceptions off, bad JSON yields a discarded value. It is checked only after the status,
  // since a 429 or another HTTP error need not have a JSON body.
  nlohmann::json doc = nlohmann::json::parse(r.body, nullptr, false);
  if (r.status == 429) {
    a.outcome = Outcome::RateLimited;
    // A Retry-After given as a date is not a plain number and becomes 0.
    a.retry_after_s = header_number(r, "retry-after").value_or(0);
    a.detail = "HTTP 429";
    return a;
  }
  if (r.status != 200) {
    a.outcome = Outcome::HttpError;
    a.detail = "HTTP " + std::to_string(r.status);
    return a;
  }
  if (doc.is_discarded() || !doc.is_object()) {
    a.outcome = Outcome::Malformed;
    a.detail = "reply is not a JSON object";
    return a;
  }
  // A missing member counts as an empty array, hence as no error.
  const auto errors = doc.value("errors", nlohmann::json::array());
  if (has_errors(errors)) {
    if (errors_name(errors, "token"))
      a.outcome = Outcome::RejectedKey;
    else if (errors_name(errors, "requests"))
      a.outcome = Outcome::QuotaSpent;
    else if (errors_name(errors, "rateLimit"))
      a.outcome = Outcome::RateLimited;
    else
      a.outcome = Outcome::Refused;  // plan, parameters, ...
    // The provider's own words name the kind of refusal; they carry no key.
    a.detail = errors.dump().substr(0, 200);
    return a;
  }
  // Only a missing member is malformed; an empty `response` is a valid answer and ends as Ok.
  if (!doc.contains("response")) {
    a.outcome = Outcome::Malformed;
    a.detail = "reply without response";
    return a;
  }
  a.outcome = Outcome::Ok;
  a.response = std::move(doc["response"]);
  return a;
}

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Unreachable:
      return "unreachable";
    case Outcome::HttpError:
      return "http error";
    case Outcome::RateLimited:
      return "rate limited";
    case Outcome::QuotaSpent:
      return "quota spent";
    case Outcome::RejectedKey:
      return "key rejected";
    case Outcome::Malformed:
      return "malformed reply";
    case Outcome::Refused:
      return "refused";
  }
  // Reached only by a value outside the enumerators, as the switch covers each of them.
  return "?";
}

std::string load_key(const std::string& key_file) {
  std::string key;
  // A named file wins outright: if its first line is empty the key is empty, and the environment
  // is not consulted.
  if (!key_file.empty()) {
    std::ifstream in(key_file);
    if (!in) throw std::runtime_error("upstream key file " + key_file + ": cannot be read");
    std::getline(in, key);
  } else if (const char* env = std::getenv("ZENTRO_UPSTREAM_KEY")) {
    key = env;
  }
  // Trimming also removes the carriage return that getline leaves from a CRLF file.
  auto b = key.find_first_not_of(" \t\r\n");
  auto e = key.find_last_not_of(" \t\r\n");
  key = b == std::string::npos ? std::string() : key.substr(b, e - b + 1);
  // It goes into a request header: nothing but visible ASCII.
  for (unsigned char c : key)
    if (c < 0x21 || c > 0x7e) throw std::runtime_error("upstream key: not a plain key (visible ASCII only)");
  return key;
}

}  // namespace ds::upstream
