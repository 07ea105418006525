/*
 * Serves recorded JSON replies over a small single-threaded HTTP server, so client code can be run
 * against real sockets with chosen failures. The serving thread accepts one connection at a time,
 * reads the request head, lets answer() pick status, headers and body, then writes the reply and
 * closes. answer() handles control paths first, then counts the request, applies the limits and
 * the current mode, and last renders the file chosen by file_for(). The test's thread and the
 * serving thread share the snapshot position, mode and counters under one mutex, which is not
 * recursive.
 */
#include "recorded_provider.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ds::upstream::testing {

namespace fs = std::filesystem;

namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Formats in UTC, which is what makes the literal +00:00 in the callers' formats true.
// Milliseconds are cut off, and the longest format used gives 25 characters, well inside the
// buffer.
std::string iso(int64_t ms, const char* fmt) {
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[40];
  std::strftime(b, sizeof b, fmt, &tm);
  return b;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the token is not
  // replaced again. The token must not be empty, or the search would match at every position.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keys and values are kept as sent, without percent-decoding. A repeated key keeps its last value
// and a key without "=" maps to an empty string, so "live=all&x" gives live as "all" and x as "".
std::map<std::string, std::string> parse_query(const std::string& q) {
  std::map<std::string, std::string> out;
  std::istringstream in(q);
  std::string pair;
  while (std::getline(in, pair, '&')) {
    auto eq = pair.find('=');
    out[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
  }
  return out;
}

// The provider's envelope around an error object (it answers these with HTTP 200).
std::string failure(const std::string& get, const std::string& errors) {
  // The errors text goes in without quotes or escaping, so it must already be valid JSON, while
  // the endpoint name lands inside a quoted string.
  return R"({"get":")" + get + R"(","parameters":[],"errors":)" + errors +
         R"(,"results":0,"paging":{"current":1,"total":1},"response":[]})";
}

// A success with nothing in it: errors is an empty array, where failure() puts an object.
std::string empty_reply(const std::string& get) {
  return R"({"get":")" + get +
         R"(","parameters":[],"errors":[],"results":0,"paging":{"current":1,"total":1},"response":[]})";
}

// A well-formed envelope whose items carry every key the endpoints read, each with the wrong type.
std::string mistyped_reply(const std::string& get) {
  // The JSON is correct in syntax, so a parser accepts it and the reader's own type checks are
  // what gets exercised.
  return R"({"get":")" + get + R"(","parameters":[],"errors":[],"results":2,"paging":{"current":1,"total":1},)" +
         R"("response":[{"fixture":"868100","league":[],"teams":1,"goals":"x","score":null,"events":{},)" +
         R"("statistics":"s","bookmakers":{"a":1},"odds":7,"team":"t","startXI":3},)" +
         R"({"fixture":{"id":868100,"status":[],"date":1,"periods":"p","timestamp":"t","venue":2},)" +
         R"("league":{"id":"x","season":[],"name":4},"teams":{"home":1,"away":"a"},)" +
         R"("goals":{"home":"1","away":[]},"score":{"halftime":"h","fulltime":[]},)" +
         R"("events":[1,"x",{"time":"t","team":3,"type":[],"detail":{}}],)" +
         R"("statistics":[1,{"team":"t","statistics":"s"}],"bookmakers":[{"id":"b","name":5,"bets":"x"},)" +
         R"({"id":1,"name":"B","bets":[{"id":"m","name":2,"values":"v"},{"id":1,"name":"Match Winner",)" +
         R"("values":[{"value":3,"odd":[]}]}]}],"odds":[{"id":"x","values":1},{"id":1,"name":"Asian Handicap",)" +
         R"("values":[{"value":"Home","odd":"x","handicap":[]}]}],"team":{"id":"t"},"formation":[],)" +
         R"("startXI":[{"player":"p"},{"player":{"name":1,"number":"n","pos":2}}],"substitutes":{},)" +
         R"("goals_by_minute":1,"status":{"long":3,"elapsed":"e"}}]})";
}

// This and the next two constants are whole JSON objects, ready for failure() to insert as they
// are. Their differing keys (token, requests, rateLimit) let a client tell the refusals apart,
// since the first two arrive with status 200.
const char* kRejected =
    R"({"token":"Error/Missing application key. Go to https://www.api-football.com/documentation-v3 to learn how to get your API application key."})";
const char* kSpent =
    R"({"requests":"You have reached the request limit for the day, Go to https://dashboard.api-football.com to upgrade your plan."})";
const char* kTooMany = R"({"rateLimit":"Too many requests. Your rate limit is 10 requests per minute."})";

}  // namespace

std::string RecordedProvider::render(std::string text, int64_t kickoff_ms, int64_t now) {
  // The timestamp tokens are replaced together with their quotes, so a fixture that is valid JSON
  // with a string there becomes one with a number. The ISO and date tokens below keep their quotes
  // and stay strings.
  replace_all(text, "\"@KICKOFF_TS@\"", std::to_string(kickoff_ms / 1000));
  // The second half is put 3600 seconds after kick-off, and the later match three hours after it.
  replace_all(text, "\"@SECOND_HALF_TS@\"", std::to_string(kickoff_ms / 1000 + 3600));
  replace_all(text, "\"@LATER_TS@\"", std::to_string(kickoff_ms / 1000 + 3 * 3600));
  replace_all(text, "@KICKOFF_ISO@", iso(kickoff_ms, "%Y-%m-%dT%H:%M:%S+00:00"));
  replace_all(text, "@LATER_ISO@", iso(kickoff_ms + 3 * 3600 * 1000, "%Y-%m-%dT%H:%M:%S+00:00"));
  // This is the UTC date of the kick-off, not of the current time, so the two can differ around
  // midnight.
  replace_all(text, "@TODAY@", iso(kickoff_ms, "%Y-%m-%d"));
  replace_all(text, "@NOW_ISO@", iso(now, "%Y-%m-%dT%H:%M:%S+00:00"));
  return text;
}

// Throws unless at least one snapshot folder exists, which is what lets the other methods index
// snapshots_[at_] without a check.
RecordedProvider::RecordedProvider(RecordedOptions o) : opts_(std::move(o)) {
  fs::path snaps = fs::path(opts_.fixtures) / "snapshots";
  if (!fs::is_directory(snaps)) throw std::runtime_error("recorded provider: no snapshots in " + opts_.fixtures);
  for (const auto& e : fs::directory_iterator(snaps))
    if (e.is_directory()) snapshots_.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names decide the playing order. They compare as
  // text: "10" would come before "2", so numbered folders need equal width.
  std::sort(snapshots_.begin(), snapshots_.end());
  if (snapshots_.empty()) throw std::runtime_error("recorded provider: no snapshots in " + opts_.fixtures);
  used_ = opts_.used_at_start;
  // Rounds to a whole minute between one and two minutes ahead: a start at 90000 ms gives (1 + 2)
  // * 60000 = 180000, which is 90 seconds later.
  if (opts_.kickoff_ms == 0) opts_.kickoff_ms = (now_ms() / 60000 + 2) * 60000;
}

RecordedProvider::~RecordedProvider() { stop(); }

// Returns once the socket is listening, so a client may connect at once and wait in the backlog
// until the thread accepts it. The host must be a numeric IPv4 address, since inet_pton does not
// resolve names.
int RecordedProvider::start(const std::string& host, int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw std::runtime_error("recorded provider: bad host");
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("recorded provider: cannot listen");
  // With port 0 the system picks a free port, so the real one is read back before the thread
  // starts and before base() is used.
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
  return port_;
}

// May be called again, as the destructor does after an explicit stop. The flag is never cleared,
// so an object serves for one start only.
void RecordedProvider::stop() {
  stop_ = true;
  // The thread must end before the descriptor is closed, because serve() polls and accepts on it.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

bool RecordedProvider::next() {
  std::lock_guard lk(mu_);
  // At the last snapshot nothing changes: with three folders the position goes 0, 1, 2 and then
  // stays at 2 with false returned.
  if (at_ + 1 >= snapshots_.size()) return false;
  ++at_;
  return true;
}

// Names are not checked, and one that answer() does not know behaves like "ok".
void RecordedProvider::set_mode(const std::string& m) {
  std::lock_guard lk(mu_);
  mode_ = m;
}

std::string RecordedProvider::snapshot() const {
  std::lock_guard lk(mu_);
  return snapshots_[at_];
}

// Counts from zero for this object, unlike used_, which begins at used_at_start. Requests to
// /status are left out of both.
long RecordedProvider::requests() const {
  std::lock_guard lk(mu_);
  return counted_;
}

std::map<std::string, long> RecordedProvider::by_endpoint() const {
  std::lock_guard lk(mu_);
  return by_endpoint_;
}

// Which recorded file answers a request: the current snapshot's own, else the common one.
std::string RecordedProvider::file_for(const std::string& path, const std::map<std::string, std::string>& q) const {
  // The order of the tests matters for /fixtures: live wins over team, team over id, and a query
  // with none of them gets the date list. An unknown path, or a name found in neither folder,
  // returns an empty string, which answer() turns into an empty reply.
  std::string name;
  if (path == "/status")
    name = "status.json";
  else if (path == "/fixtures" && q.count("live"))
    name = "live.json";
  else if (path == "/fixtures" && q.count("team"))
    name = "form_" + q.at("team") + ".json";
  else if (path == "/fixtures" && q.count("id"))
    name = "fixture.json";
  else if (path == "/fixtures")
    name = "date.json";
  else if (path == "/fixtures/events")
    name = "events.json";
  else if (path == "/fixtures/statistics")
    name = "statistics.json";
  else if (path == "/fixtures/lineups")
    name = "lineups.json";
  else if (path == "/fixtures/headtohead")
    name = "h2h.json";
  else if (path == "/teams/statistics")
    name = "teams_statistics_" + (q.count("team") ? q.at("team") : "") + ".json";
  else if (path == "/odds/live")
    name = "odds_live.json";
  else if (path == "/odds")
    name = "odds.json";
  else
    return {};
  fs::path base(opts_.fixtures);
  for (fs::path p : {base / "snapshots" / snapshots_[at_] / name, base / "common" / name})
    if (fs::exists(p)) return p.string();
  return {};
}

std::string RecordedProvider::answer(const std::string& method, const std::string& target, const std::string& key,
                                     int& status, std::vector<std::pair<std::string, std::string>>& headers,
                                     bool& drop) {
  auto qpos = target.find('?');
  std::string path = target.substr(0, qpos);
  auto q = parse_query(qpos == std::string::npos ? "" : target.substr(qpos + 1));
  status = 200;
  headers.emplace_back("Content-Type", "application/json");
  // Controls come before the method check, the key check and the counters, so they work in every
  // mode and use up no quota.
  if (path.rfind("/__control/", 0) == 0) {
    std::string what = path.substr(11);
    if (what == "next") {
      // next() and snapshot() each lock the mutex themselves, so it must not be held here. The
      // state branch below holds it and therefore reads the fields directly.
      bool moved = next();
      return std::string(R"({"moved":)") + (moved ? "true" : "false") + R"(,"snapshot":")" + snapshot() + "\"}";
    }
    if (what == "mode") {
      set_mode(q.count("set") ? q.at("set") : "ok");
      return R"({"mode":")" + (q.count("set") ? q.at("set") : std::string("ok")) + "\"}";
    }
    if (what == "state") {
      std::lock_guard lk(mu_);
      std::string by = "{";
      for (const auto& [k, v] : by_endpoint_) by += (by.size() > 1 ? "," : "") + ("\"" + k + "\":" + std::to_string(v));
      return R"({"snapshot":")" + snapshots_[at_] + R"(","mode":")" + mode_ + R"(","requests":)" +
             std::to_string(counted_) + R"(,"byEndpoint":)" + by + "}}";
    }
    status = 404;
    return "{}";
  }
  if (method != "GET") {
    status = 405;
    return "{}";
  }
  // The path without its leading slash, such as "fixtures/events", is both the key in by_endpoint_
  // and the name echoed in the envelope.
  std::string get = path.empty() ? "" : path.substr(1);
  std::string mode;
  int64_t now = now_ms();
  {
    std::lock_guard lk(mu_);
    // The mode is copied so that the limits below can override it for this request alone, and so
    // that the lock is not held while sleeping or reading files.
    mode = mode_;
    // Every request with a key counts against the day, as at the provider (status excepted).
    if (path != "/status") {
      ++counted_;
      ++by_endpoint_[get];
      ++used_;
    }
    // A sliding window of the last 60 seconds that includes the present request. Requests to
    // /status count here, though not against the day.
    minute_.push_back(now);
    minute_.erase(std::remove_if(minute_.begin(), minute_.end(), [now](int64_t t) { return t <= now - 60000; }),
                  minute_.end());
    long day_left = std::max(0L, opts_.day_limit - used_);
    long minute_left = std::max(0L, opts_.minute_limit - static_cast<long>(minute_.size()));
    headers.emplace_back("x-ratelimit-requests-limit", std::to_string(opts_.day_limit));
    headers.emplace_back("x-ratelimit-requests-remaining", std::to_string(mode == "quota" ? 0 : day_left));
    headers.emplace_back("X-RateLimit-Limit", std::to_string(opts_.minute_limit));
    headers.emplace_back("X-RateLimit-Remaining", std::to_string(minute_left));
    // The request is already counted, so the limit itself is still served: with 7500 allowed,
    // number 7500 passes with 0 remaining and number 7501 is refused.
    if (used_ > opts_.day_limit && path != "/status") mode = "quota";
    // Checked last, so the minute limit wins when both limits are exceeded.
    if (static_cast<long>(minute_.size()) > opts_.minute_limit) mode = "429";
  }
  if (mode == "down") {
    drop = true;
    return {};
  }
  // After the pause the request is answered as usual. Other connections wait meanwhile, as one
  // thread serves them all.
  if (mode == "slow") std::this_thread::sleep_for(std::chrono::seconds(3));
  // The key is compared after counting, so a refused request still raises the counters. This
  // applies to /status too.
  if (key != opts_.key || mode == "rejected") return failure(get, kRejected);
  if (mode == "quota") return failure(get, kSpent);
  if (mode == "429") {
    status = 429;
    headers.emplace_back("Retry-After", "30");
    return failure(get, kTooMany);
  }
  if (mode == "gone" && path != "/status") return empty_reply(get);
  if (mode == "mistyped" && path != "/status") return mistyped_reply(get);
  std::string file = file_for(path, q);
  std::string body = file.empty() ? empty_reply(get) : render(read_file(file), opts_.kickoff_ms, now);
  if (path == "/status") {
    std::lock_guard lk(mu_);
    // As in render(), the quotes go with the token so the values become JSON numbers.
    replace_all(body, "\"@CURRENT@\"", std::to_string(used_));
    replace_all(body, "\"@LIMIT_DAY@\"", std::to_string(opts_.day_limit));
  }
  if (mode == "malformed") return "<html><body>502 Bad Gateway</body></html>";
  // Content-Length is computed from the cut body, so the transfer itself completes and only the
  // JSON is broken.
  if (mode == "partial") return body.substr(0, body.size() / 2);
  return body;
}

void RecordedProvider::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 100 ms timeout bounds how long an idle server takes to notice stop_.
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // A client that connects and sends nothing would otherwise hold the only thread, and stop()
    // with it.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[4096];
    // Reads up to the blank line that ends the head, giving up past 64 KB. A request body is not
    // interpreted.
    while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    auto head_end = in.find("\r\n\r\n");
    if (head_end == std::string::npos) {
      ::close(fd);
      continue;
    }
    std::istringstream head(in.substr(0, head_end));
    std::string line, method, target, version, key;
    std::getline(head, line);
    std::istringstream(line) >> method >> target >> version;
    while (std::getline(head, line)) {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      // Header names are case-insensitive in HTTP, so they are lowered before the comparison.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      if (name == "x-apisports-key") key = value;
    }
    int status = 200;
    bool drop = false;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body = answer(method, target, key, status, headers, drop);
    // When drop is set the connection closes without a single byte, which the client sees as a
    // server that went away.
    if (!drop) {
      std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
      for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
      out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      size_t sent = 0;
      while (sent < out.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has left into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

}  // namespace ds::upstream::testing
