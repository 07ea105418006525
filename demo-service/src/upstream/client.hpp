#pragma once
// GET requests to the football data provider over libcurl. The key travels in its header only:
// it is never part of a URL, a log line or an error text.
#include <cstddef>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace ds::upstream {

inline constexpr const char* kDefaultBase = "https://v3.football.api-sports.io";

struct ClientOptions {
  std::string base = kDefaultBase;
  std::string key;
  long connect_timeout_ms = 5000;
  long total_timeout_ms = 15000;
  size_t max_body = 8u << 20;  // a larger reply is cut off and counts as malformed
};

struct Reply {
  long status = 0;  // HTTP status; 0 when no answer came
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string error;                           // "request: {cause}" when the exchange failed
};

// One easy handle, reused so the connection stays open; used from one thread.
class Client {
 public:
  explicit Client(ClientOptions o);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Reply get(const std::string& path_and_query);
  const ClientOptions& options() const { return opts_; }

 private:
  ClientOptions opts_;
  struct Handle;
  std::unique_ptr<Handle> h_;
};

// What a reply says, in the provider's terms: it answers HTTP 200 with a non-empty `errors`
// for a rejected key, a spent daily quota and its per-minute limit.
enum class Outcome { Ok, Unreachable, HttpError, RateLimited, QuotaSpent, RejectedKey, Malformed, Refused };

struct Answer {
  Outcome outcome = Outcome::Unreachable;
  nlohmann::json response;  // the envelope's `response` (Ok only)
  std::optional<long> day_limit, day_remaining, minute_limit, minute_remaining;
  long retry_after_s = 0;  // from Retry-After on 429, else 0
  std::string detail;      // short English cause for the log (never the key)
};

Answer read_answer(const Reply& r);
const char* outcome_name(Outcome o);

// The key from a file (first line, blanks trimmed) or else from ZENTRO_UPSTREAM_KEY; empty when
// neither gives one. Throws with a text naming the file, not its content, when it cannot be read.
std::string load_key(const std::string& key_file);

}  // namespace ds::upstream
