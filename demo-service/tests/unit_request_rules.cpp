// The rules the router applies before any handler: one normal path, the Host check and the
// body types of state-changing requests; and the reading of client WebSocket frames.
#include <gtest/gtest.h>

#include "feed_frame.hpp"
#include "router.hpp"

namespace ds {
namespace {

TEST(RequestRules, OneNormalPathOrARefusal) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {"/api/x", "/api/x"},
      {"//api//x/", "/api/x"},
      {"", "/"},
      {"/", "/"},
      {"//__test/faults", "/__test/faults"},
      {"/./x", std::nullopt},
      {"/a/../x", std::nullopt},
      {"/..", std::nullopt},
      {"/x/.", std::nullopt},
      {"/.x/..y", "/.x/..y"},
      {"/...", "/..."},
  };
  for (const auto& c : cases) EXPECT_EQ(normal_path(c.in), c.want) << c.in;
  // Percent-encoded dots and slashes are decoded before, so they are judged the same way.
  std::string path;
  std::map<std::string, std::string> query;
  split_target("/%2e%2E/__test%2Ffaults", path, query);
  EXPECT_EQ(normal_path(path), std::nullopt);
  split_target("/%2F__test%2Ffaults", path, query);
  EXPECT_EQ(normal_path(path), "/__test/faults");
}

TEST(RequestRules, HostHeaderNamesThisService) {
  Router r;
  r.allow_host("Zentro.Test");
  r.allow_host("::1");  // as a bare listen address
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:8787", true},
      {"localhost:1", true},
      {"[::1]:8787", true},
      {"ZENTRO.test:443", true},
      {"zentro.test", true},
      {"evil.example", false},
      {"127.0.0.1.evil.example", false},
      {"localhost:", false},
      {"localhost:12a", false},
      {"localhost:1234567", false},
      {"[::1", false},
      {"[::1]x", false},
      {"", false},
      {"zentro.test.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(r.host_allowed(c.host), c.ok) << c.host;
}

TEST(RequestRules, StateChangingBodiesTakeTheirRoutesType) {
  Router r;
  for (auto [path, kind] : {std::pair{"/json", Body::Json}, {"/form", Body::Form}, {"/upload", Body::Multipart}})
    for (const char* m : {"POST", "PUT", "DELETE", "GET"})
      r.add(
          m, path, Access::Public, [](Ctx&) { return ok(nullptr); }, kind);
  struct Case {
    const char* method;
    const char* path;
    const char* type;  // nullptr: no Content-Type header
    const char* body;
    int want;
  } cases[] = {
      {"POST", "/json", "application/json", "{}", 200},
      {"POST", "/json", " Application/Json ; charset=utf-8", "{}", 200},
      {"POST", "/json", "text/plain", "{}", 415},
      {"PUT", "/json", "application/x-www-form-urlencoded", "a=1", 415},
      {"DELETE", "/json", nullptr, "{}", 415},
      {"POST", "/json", "text/plain", "", 200},  // no body: nothing to misread
      {"POST", "/json", nullptr, "", 200},
      {"GET", "/json", "text/plain", "x", 200},
      {"POST", "/form", "application/x-www-form-urlencoded", "a=1", 200},
      {"POST", "/form", "text/plain", "a=1", 415},
      {"POST", "/upload", "multipart/form-data; boundary=b", "--b--", 200},
      {"POST", "/upload", "application/json", "{}", 415},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = c.method;
    req.path = c.path;
    req.body = c.body;
    if (c.type) req.headers["content-type"] = c.type;
    EXPECT_EQ(r.handle(req).status, c.want) << c.method << " " << c.path << " " << (c.type ? c.type : "(none)");
  }
  EXPECT_EQ(r.dispatched(Access::Public), 7u) << "refused requests reach no handler";
}

// Client frames: what a browser sends is read back exactly; every departure from the rules a
// client must follow is a protocol error, and an oversized length is refused before its payload.
TEST(ClientFrames, ReadBackAndRefused) {
  const std::array<uint8_t, 4> mask = {0x12, 0x34, 0x56, 0x78};
  for (size_t n : {size_t{0}, size_t{1}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
    const std::string payload(n, 'q');
    const std::string bytes = client_frame(ws_op::kText, n != 126, mask, payload);
    for (size_t cut = 0; cut < std::min<size_t>(bytes.size(), 20); ++cut)
      EXPECT_EQ(read_client_frame(std::string_view(bytes).substr(0, cut), 1 << 20).status, ClientFrame::Status::more)
          << n << " cut at " << cut;
    const ClientFrame f = read_client_frame(bytes + "next", 1 << 20);
    ASSERT_EQ(f.status, ClientFrame::Status::ok) << n;
    EXPECT_EQ(f.payload, payload);
    EXPECT_EQ(f.size, bytes.size());
    EXPECT_EQ(f.fin, n != 126);
    EXPECT_EQ(read_client_frame(bytes, n - (n > 0 ? 1 : 0)).status,
              n > 0 ? ClientFrame::Status::too_big : ClientFrame::Status::ok);
  }
  auto raw = [](std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s + std::string(8, '\0');
  };
  struct Case {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"unmasked", raw({0x81, 0x01, 'x'})},
      {"reserved bit", raw({0xC1, 0x81, 0, 0, 0, 0, 'x'})},
      {"unknown opcode", raw({0x83, 0x80})},
      {"fragmented ping", raw({0x09, 0x80})},
      {"control over 125 bytes", raw({0x89, 0xFE, 0x00, 0x7E})},
      {"16-bit length for a short payload", raw({0x81, 0xFE, 0x00, 0x05})},
      {"64-bit length for a 16-bit one", raw({0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})},
      {"64-bit length with the top bit", raw({0x81, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const auto& c : bad)
    EXPECT_EQ(read_client_frame(c.bytes, 1 << 20).status, ClientFrame::Status::protocol_error) << c.what;
}

TEST(ClientFrames, FragmentsMakeOneMessageWithinTheLimit) {
  auto frame = [](uint8_t op, bool fin, std::string p) {
    ClientFrame f;
    f.opcode = op;
    f.fin = fin;
    f.payload = std::move(p);
    return f;
  };
  MessageAssembly m(10);
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, true, "x")), 1002) << "nothing to continue";
  EXPECT_EQ(m.add(frame(ws_op::kText, false, "abc")), 0);
  EXPECT_FALSE(m.complete());
  EXPECT_EQ(m.add(frame(ws_op::kText, true, "new")), 1002) << "a new message inside one";
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, false, "def")), 0);
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, true, "g")), 0);
  ASSERT_TRUE(m.complete());
  EXPECT_EQ(m.message(), "abcdefg");
  EXPECT_EQ(m.add(frame(ws_op::kText, false, "123456")), 0);
  EXPECT_EQ(m.add(frame(ws_op::kContinuation, true, "78901")), 1009) << "over the limit in all";
}

}  // namespace
}  // namespace ds
