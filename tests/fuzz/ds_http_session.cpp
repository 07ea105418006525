// HttpSession over raw bytes: each input is what a client sends on one loopback connection
// (any number of pipelined requests, an upgrade, or garbage), served by the real session on
// an io_context of the target's own, with its header and body limits. The router behind it is
// small: a test control that records what reached it, an echo of JSON bodies, the avatar
// upload's path (its larger body limit) and a list.
//
// Checked: every answer is a well-formed HTTP/1.1 status line with a status the service (or the
// WebSocket handshake: 100 for an Expect, 400, 426) gives;
// a first request whose head is over the 16 KiB limit (by more than the parser's slack) is
// answered 431 and one within it never is, one that declares a body over its route's limit
// 413, and nothing follows either; the test control never sees an Origin, a preflight or a body that is not JSON.
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "http_session.hpp"
#include "services.hpp"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kBodyLimit = 16 * 1024;
constexpr size_t kAvatarBodyLimit = 3 * 1024 * 1024;

struct Rig {
  ds::Config cfg = [] {
    ds::Config c;
    c.matches = 4;
    c.rate_limit = 0;
    c.test_controls = true;
    c.start_ms = 1780315200000;
    return c;
  }();
  ds::Services services{cfg};
  ds::Router router;
  net::io_context ioc{1};
  ds::FeedHub hub;
  ds::WriteRounds rounds{ioc, std::chrono::milliseconds(40)};
  std::atomic<size_t> open{0};
  tcp::acceptor acceptor{ioc, {net::ip::make_address("127.0.0.1"), 0}};

  Rig() {
    router.test_controls = true;
    router.resolve_token = [](const std::string& t) -> std::optional<int64_t> {
      if (t == "fuzz") return 1;
      return std::nullopt;
    };
    auto probe = [](ds::Ctx& c) {
      const ds::Request& r = c.req;
      std::string type = r.header("content-type");
      type = type.substr(0, type.find(';'));
      for (auto& ch : type) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
      while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
      if (r.headers.count("origin") || r.method == "OPTIONS" ||
          (r.method != "GET" && r.method != "HEAD" && type != "application/json"))
        std::abort();
      return ds::ok(nullptr);
    };
    router.add("GET", "/__test/probe", ds::Access::LoopbackTest, probe);
    router.add("POST", "/__test/probe", ds::Access::LoopbackTest, probe);
    router.add("POST", "/api/prognova/echo", ds::Access::Public, [](ds::Ctx& c) {
      return ds::ok({{"size", c.req.body.size()}});
    });
    router.add(
        "POST", "/api/prognova/users/me/avatar", ds::Access::Account,
        [](ds::Ctx& c) {
          return ds::ok({{"size", c.req.body.size()}});
        },
        ds::Body::Multipart);
    router.add("GET", "/api/prognova/matches", ds::Access::Public, [](ds::Ctx&) { return ds::ok(json::array()); });
  }
  using json = ds::json;
};

Rig& rig() {
  static Rig r;
  return r;
}

std::string lower(std::string_view v) {
  std::string s(v);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What the first request's head says, read here without the HTTP library: its size (the whole
// input when it never ends), its target and a declared length when that is plain digits.
struct FirstHead {
  size_t size = 0;
  bool complete = false;
  bool folded = false;  // a field continued on the next line (obs-fold)
  std::string target;
  std::optional<uint64_t> length;
};

FirstHead first_head(std::string_view in) {
  FirstHead h;
  const size_t end = in.find("\r\n\r\n");
  h.complete = end != std::string_view::npos;
  h.size = h.complete ? end + 4 : in.size();
  const std::string_view head = in.substr(0, h.size);
  const size_t sp = head.find(' ');
  if (sp != std::string_view::npos) h.target = std::string(head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1));
  h.folded = head.find("\r\n ") != std::string_view::npos || head.find("\r\n\t") != std::string_view::npos;
  int lengths = 0;
  for (size_t at = head.find("\r\n"); at != std::string_view::npos && at + 2 < head.size();
       at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || lower(line.substr(0, colon)) != "content-length") continue;
    ++lengths;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string_view::npos) {
      lengths = 2;  // not one the check below can judge
      continue;
    }
    h.length = std::stoull(std::string(v));
  }
  if (lengths != 1) h.length.reset();
  return h;
}

const std::set<int> kStatuses = {100, 101, 200, 204, 400, 401, 403, 404, 426, 405, 413, 415, 421, 431, 500, 503};

// The status codes of the answers in `out`, in order (an upgrade's frames are not read).
// Answer bodies here are envelopes of fixed texts and numbers, never an echo of the input, so
// every "HTTP/" in the output starts a status line.
std::vector<int> statuses(const std::string& out) {
  std::vector<int> got;
  if (!out.empty() && !out.starts_with("HTTP/")) std::abort();
  for (size_t at = out.find("HTTP/"); at != std::string::npos; at = out.find("HTTP/", at + 5)) {
    if (out.size() < at + 13 || !std::isdigit(static_cast<unsigned char>(out[at + 5])) || out[at + 6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(out[at + 7])) || out[at + 8] != ' ' || out[at + 12] != ' ')
      std::abort();
    const int status = std::atoi(out.substr(at + 9, 3).c_str());
    if (!kStatuses.count(status)) std::abort();
    got.push_back(status);
    if (status == 101) break;
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig& r = rig();
  const std::string_view in = zv::fuzz::as_text(data, size);
  // libFuzzer's timer signal may interrupt a blocking call: the client connects without
  // blocking (the accept completes it), and an interrupted accept is tried again.
  tcp::socket client(r.ioc);
  boost::system::error_code ec;
  client.open(tcp::v4());
  client.non_blocking(true);
  client.connect(r.acceptor.local_endpoint(), ec);
  if (ec && ec != net::error::in_progress && ec != net::error::would_block && ec != net::error::interrupted)
    std::abort();
  tcp::socket server(r.ioc);
  do r.acceptor.accept(server, ec);
  while (ec == net::error::interrupted);
  if (ec) std::abort();
  std::weak_ptr<ds::HttpSession> watch;
  {
    auto session = std::make_shared<ds::HttpSession>(std::move(server), ds::FeedLane{r.ioc, r.hub, r.rounds},
                                                     r.services, r.router, ds::Ticket(r.open));
    watch = session;
    session->run();
  }
  std::string out;
  size_t sent = 0;
  bool shut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buf[16384];
  for (;;) {
    r.ioc.poll();
    r.ioc.restart();
    if (sent < in.size()) {
      sent += client.write_some(net::buffer(in.substr(sent)), ec);
    } else if (!shut) {
      client.shutdown(tcp::socket::shutdown_send, ec);
      shut = true;
    }
    const size_t n = client.read_some(net::buffer(buf), ec);
    if (!ec) out.append(buf, n);
    if (ec && ec != net::error::would_block && ec != net::error::try_again && ec != net::error::interrupted)
      break;  // closed
    if (std::chrono::steady_clock::now() > deadline) break;
    if (!n) r.ioc.run_one_for(std::chrono::milliseconds(1));
  }
  client.close();
  for (int i = 0; i < 1000 && !watch.expired(); ++i) {
    r.ioc.run_one_for(std::chrono::milliseconds(1));
    r.ioc.restart();
  }

  const std::vector<int> got = statuses(out);
  for (size_t i = 0; i < got.size(); ++i)
    if ((got[i] == 413 || got[i] == 431) && i + 1 != got.size()) std::abort();
  const FirstHead h = first_head(in);
  // Judged only when the input starts with a method, as the head read here assumes.
  if (!got.empty() && !in.empty() && in[0] >= 'A' && in[0] <= 'Z') {
    // The HTTP parser counts its limit over the lines it has parsed (the request line and
    // where a read ended shift it by a few dozen bytes): a head over 17 KiB is always refused,
    // one within 16 KiB never, unless it folds a field (the parser joins a folded value in a
    // buffer of 4 KiB and calls a longer one too large).
    if (h.size > kHeaderLimit + 1024 && got[0] != 431) std::abort();
    if (h.complete && h.size <= kHeaderLimit && !h.folded && got[0] == 431) std::abort();
    std::string path;
    std::map<std::string, std::string> query;
    ds::split_target(h.target, path, query);
    const bool avatar = ds::normal_path(path).value_or(path).starts_with("/api/prognova/users/me/avatar");
    const size_t limit = avatar ? kAvatarBodyLimit : kBodyLimit;
    if (h.complete && h.size <= kHeaderLimit && !h.folded && h.length && *h.length > limit && got[0] != 413)
      std::abort();
  }
  return 0;
}
