// The rules the router applies before any handler: one normal path, the Host check and the
// body types of state-changing requests.
#include <gtest/gtest.h>

#include "router.hpp"

namespace ds {
namespace {

// Runs of slashes shrink to one and a trailing slash goes, so "//api//x/" gives "/api/x". A
// segment that is exactly "." or ".." refuses the whole path instead of being resolved: "/a/../x"
// is nullopt, not "/x", while "/..." and "/.x/..y" are ordinary names.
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
  // Decoded, this is "/../__test/faults", so the ".." segment must refuse it.
  split_target("/%2e%2E/__test%2Ffaults", path, query);
  EXPECT_EQ(normal_path(path), std::nullopt);
  // Decoded, this is "//__test/faults", which collapses to the same path as the plain spelling.
  split_target("/%2F__test%2Ffaults", path, query);
  EXPECT_EQ(normal_path(path), "/__test/faults");
}

TEST(RequestRules, HostHeaderNamesThisService) {
  Router r;
  r.allow_host("Zentro.Test");
  // It is added without brackets, yet the header form it must match is "[::1]:8787".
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
  // The first entry spells out std::pair so that the element type can be deduced for the bare
  // braces after it. Three paths by four methods give twelve routes.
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
    // The key is lower case, and a null type leaves the header out entirely, which is a different
    // case from an empty value.
    if (c.type) req.headers["content-type"] = c.type;
    EXPECT_EQ(r.handle(req).status, c.want) << c.method << " " << c.path << " " << (c.type ? c.type : "(none)");
  }
  // Seven of the twelve rows want 200, and the five answered 415 must not raise the count.
  EXPECT_EQ(r.dispatched(Access::Public), 7u) << "refused requests reach no handler";
}

}  // namespace
}  // namespace ds
