// API.md stays true: every documented accounts/match endpoint is requested and each field of
// its example must exist in the real reply with the same JSON type (null matches anything).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "blackbox_support.hpp"

using bb::json;

namespace {

// Endpoints and sample replies are parsed out of the Markdown file at DEMO_SERVICE_API_MD, and
// those under the test's path prefixes are called on a freshly started server and compared by
// shape. read_docs() yields a Doc for a heading followed by a json block, the test chooses a
// request by method and path, and same_shape() walks example and reply together, gathering
// mismatches that the test turns into failures. The GET requests share one token and one match id,
// whose match is moved to the second half before the loop starts.
struct Doc {
  std::string method, path;
  json example;
};

std::vector<Doc> read_docs() {
  std::ifstream f(DEMO_SERVICE_API_MD);
  std::vector<Doc> out;
  std::string line;
  Doc cur;
  bool in_json = false;
  std::string buf;
  while (std::getline(f, line)) {
    if (line.rfind("### ", 0) == 0) {
      std::istringstream ls(line.substr(4));
      // Clearing the whole Doc lets the new heading take an example again. "### GET /x" gives
      // method GET and path /x; a one-word heading leaves the path empty, so its blocks are
      // ignored.
      cur = Doc{};
      ls >> cur.method >> cur.path;
    } else if (line == "```json" && !cur.path.empty() && cur.example.is_null()) {
      // Just the first json block under a heading counts, so in API.md the reply must come before
      // any request body shown as json.
      in_json = true;
      buf.clear();
    } else if (line == "```" && in_json) {
      in_json = false;
      // With exceptions off, bad JSON becomes a discarded value instead of a throw, and the test
      // can then name the endpoint it belongs to.
      cur.example = json::parse(buf, nullptr, false);
      out.push_back(cur);
    } else if (in_json) {
      buf += line + "\n";
    }
  }
  return out;
}

// The example leads the walk, so extra fields in the reply pass unreported. For {"a":1} against
// {"a":"1"} the entry reads "<where>.a: number documented, string served".
void same_shape(const json& ex, const json& got, const std::string& where, std::vector<std::string>& bad) {
  if (ex.is_null() || got.is_null()) return;
  auto kind = [](const json& v) {
    return v.is_number() ? "number" : v.is_string() ? "string" : v.is_boolean() ? "bool" : v.is_array() ? "array" : "object";
  };
  if (std::string(kind(ex)) != kind(got)) {
    bad.push_back(where + ": " + kind(ex) + " documented, " + kind(got) + " served");
    // Going on would index got as a kind it is not; below this point both sides have the same
    // kind.
    return;
  }
  if (ex.is_object()) {
    for (auto it = ex.begin(); it != ex.end(); ++it) {
      if (!got.contains(it.key())) bad.push_back(where + "." + it.key() + ": missing");
      else same_shape(it.value(), got[it.key()], where + "." + it.key(), bad);
    }
  } else if (ex.is_array() && !ex.empty()) {
    // The first documented element is the model for up to five served ones. An empty served array
    // passes.
    for (size_t i = 0; i < got.size() && i < 5; ++i) same_shape(ex[0], got[i], where + "[" + std::to_string(i) + "]", bad);
  }
}

TEST(ApiDoc, ExamplesMatchTheService) {
  auto docs = read_docs();
  ASSERT_GE(docs.size(), 18u) << "API.md not found or not parsed";
  bb::ServerProcess srv({"--test-controls", "--rate-limit", "0", "--seed", "99"});
  const int port = srv.port();
  std::string tok = bb::login(port);
  auto live = bb::request(port, "GET", "/api/prognova/matches?status=IN_PLAY&pageSize=100", "", tok);
  ASSERT_FALSE(live.data()["records"].empty());
  std::string id = live.data()["records"][0]["id"];
  // In the second half the half-time data exists, so those examples have something to be compared
  // with.
  ASSERT_EQ(bb::request(port, "POST", "/__test/matches/" + id + "/status", R"({"status":"2H"})").status, 200);
  bb::request(port, "POST", "/__test/clock/advance", R"({"minutes":3})");

  // Keys are the documented paths with {id} still in them, so the lookup uses d.path and not the
  // filled-in path.
  const std::map<std::string, std::string> queries = {
      {"/api/prognova/matches", "?status=IN_PLAY&pageSize=5"},
      {"/api/prognova/matches/{id}/odds", "?scope=all"},
      {"/api/prognova/matches/{id}/goal-timing", "?window=30"},
      {"/api/prognova/matches/{id}/odds-history", "?limit=100&mainOnly=true"}};
  int checked = 0;
  for (const auto& d : docs) {
    const bool ours = d.path.rfind("/api/prognova/matches", 0) == 0 || d.path.rfind("/api/prognova/auth/", 0) == 0 ||
                      d.path.rfind("/api/prognova/users/me", 0) == 0 || d.path == "/api/prognova/source";
    if (!ours) continue;
    ASSERT_FALSE(d.example.is_discarded()) << d.path << ": example is not JSON";
    bb::Reply r;
    const std::string user = "doc" + std::to_string(::getpid());
    if (d.method == "GET") {
      std::string path = d.path;
      if (auto p = path.find("{id}"); p != std::string::npos) path.replace(p, 4, id);
      auto q = queries.find(d.path);
      r = bb::request(port, "GET", path + (q == queries.end() ? "" : q->second), "", tok);
    } else if (d.path == "/api/prognova/auth/register") {
      r = bb::request(port, "POST", d.path,
                      json{{"username", user}, {"nickname", "文档"}, {"email", user + "@example.com"},
                           {"password", "abc12345"}, {"birthDate", "1990-01-01"}, {"residenceRegion", "MO"},
                           {"termsAccepted", true}}.dump());
    } else if (d.path == "/api/prognova/auth/login") {
      r = bb::request(port, "POST", d.path, R"({"account":"demo","password":"demo12345"})");
    } else if (d.path == "/api/prognova/auth/refresh") {
      // Refreshing uses up the refresh token, so this takes one from a login of its own.
      auto in = bb::request(port, "POST", "/api/prognova/auth/login", R"({"account":"demo","password":"demo12345"})");
      r = bb::request(port, "POST", d.path, json{{"refreshToken", in.data()["refreshToken"]}}.dump());
    } else if (d.path == "/api/prognova/auth/logout") {
      // Logging out tok would break the documented endpoints that come later, so a separate
      // session is ended.
      r = bb::request(port, "POST", d.path, "", bb::login(port));
    } else if (d.path == "/api/prognova/users/me/avatar") {
      std::string body = "--b0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
                         "Content-Type: image/png\r\n\r\n" + std::string("\x89PNG\r\n\x1a\n", 8) + "xx\r\n--b0--\r\n";
      r = bb::request(port, "POST", d.path, body, tok, {{"Content-Type", "multipart/form-data; boundary=b0"}});
    } else {
      ADD_FAILURE() << "no way to call documented " << d.method << " " << d.path;
      continue;
    }
    EXPECT_EQ(r.status, 200) << d.method << " " << d.path << ": " << r.body.substr(0, 300);
    std::vector<std::string> bad;
    same_shape(d.example, r.j, d.method + " " + d.path, bad);
    for (const auto& b : bad) ADD_FAILURE() << b;
    ++checked;
  }
  // Counting the calls made, not the headings parsed, keeps endpoints skipped by the prefix test
  // from satisfying the minimum.
  EXPECT_GE(checked, 18);
}

}  // namespace
