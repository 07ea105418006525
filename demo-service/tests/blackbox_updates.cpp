// The update server over real HTTP: files written by scripts/release.sh (signed by the real
// minisign tool) are served byte for byte and verify; the policy answers CORS for the
// document's origin and is never cached; nothing outside the release directory is served.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "blackbox_commerce_support.hpp"

namespace {

namespace fs = std::filesystem;
using bbc::DemoService;
using bbc::json;

// Runs one service against a release made on the spot and checks what comes back over HTTP. The
// suite set-up creates a throwaway key pair, a package and a few decoy files, has
// scripts/release.sh build the release directory, and only then starts the service on it. The
// fixture's tests share that service and the temp directory, which also holds the originals that
// replies are compared with. The last test starts its own service with no release directory and
// checks the defaults.
std::string repo_root() {
  std::string api_md = DEMO_SERVICE_API_MD;  // <root>/demo-service/API.md
  return fs::path(api_md).parent_path().parent_path().string();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Output is discarded, so only the exit code reaches the caller, or -1 when the shell did not exit
// normally. The text goes to the shell as it stands, so an argument with spaces needs its own
// quotes, as the notes text has.
int run(const std::string& cmd) {
  int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Updates : ::testing::Test {
  static inline fs::path dir;
  static inline std::unique_ptr<DemoService> svc;

  static void SetUpTestSuite() { start_error_ = bb::start_or_reason(prepare); }
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test touches a null svc after a
    // failed set-up.
    if (!start_error_.empty()) FAIL() << "set-up: " << start_error_;
  }
  static inline std::string start_error_;

  static void prepare() {
    // The process id keeps parallel runs apart; remove_all clears what an earlier process with the
    // same id may have left.
    dir = fs::temp_directory_path() / ("ds-updates-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "rel");
    fs::path d = dir;
    // -W makes a key without a password, so neither key generation nor signing stops to prompt for
    // one.
    if (run("minisign -G -W -p " + (d / "key.pub").string() + " -s " + (d / "key.sec").string()) != 0)
      throw std::runtime_error("minisign -G failed");
    std::string pkg;
    // 7919 is odd, so every 256 steps run through all byte values once (0, 239, 222, ...). Zero
    // and newline bytes are therefore in the package, and any text handling on the way would show.
    for (int i = 0; i < 4096; ++i) pkg += static_cast<char>((i * 7919) & 0xff);
    spit(d / "pkg.bin", pkg);
    // The two decoys carry telltale contents that the last fixture test searches for: one is a dot
    // file inside the release directory, the other lies beside it.
    spit(d / "rel" / ".secret", "hidden");
    spit(d / "outside.txt", "outside");
    if (run(repo_root() + "/scripts/release.sh --version 0.1.3 --seckey " + (d / "key.sec").string() +
            " --out " + (d / "rel").string() + " --binary " + (d / "pkg.bin").string() +
            " --min-version 0.1.1 --notes 'demo notes'") != 0)
      throw std::runtime_error("release.sh failed");
    // This has to follow release.sh: set-up creates only rel itself, and create_symlink throws if
    // rel/packages does not exist.
    fs::create_symlink(d / "outside.txt", d / "rel" / "packages" / "escape");
    svc = std::make_unique<DemoService>(std::vector<std::string>{"--updates-dir", (d / "rel").string()});
  }
  static void TearDownTestSuite() {
    // The service stops before the directory it serves is deleted.
    svc.reset();
    fs::remove_all(dir);
  }
};

TEST_F(Updates, ManifestPackageAndSignatureVerifyWithMinisign) {
  auto r = svc->request("GET", "/update/viewer-cn/manifest.json");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.header("content-type").find("application/json"), std::string::npos);
  json m = json::parse(r.body);
  EXPECT_EQ(m["version"], "0.1.3");
  EXPECT_EQ(m["notes"], "demo notes");
  ASSERT_TRUE(m["platforms"].contains("linux-x86_64"));
  const json& entry = m["platforms"]["linux-x86_64"];
  std::string url = entry["url"];
  std::string prefix = "http://127.0.0.1:8787/update/viewer-cn/";
  // rfind from position 0 is a starts-with check. It is fatal because the substr below cuts off
  // exactly this prefix.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  std::string sig = entry["signature"];
  EXPECT_NE(sig.find("trusted comment: version:0.1.3"), std::string::npos);

  auto pkg = svc->request("GET", "/update/viewer-cn/" + url.substr(prefix.size()));
  ASSERT_EQ(pkg.status, 200);
  EXPECT_EQ(pkg.body, slurp(dir / "pkg.bin"));
  spit(dir / "served.bin", pkg.body);
  spit(dir / "served.minisig", sig);
  EXPECT_EQ(run("minisign -V -q -p " + (dir / "key.pub").string() + " -m " + (dir / "served.bin").string() +
                " -x " + (dir / "served.minisig").string()),
            0);
  // A tampered package does not verify against the same signature.
  std::string bad = pkg.body;
  // One flipped bit leaves the size unchanged, so only the signature can tell the difference.
  bad[100] ^= 1;
  spit(dir / "served.bin", bad);
  EXPECT_NE(run("minisign -V -q -p " + (dir / "key.pub").string() + " -m " + (dir / "served.bin").string() +
                " -x " + (dir / "served.minisig").string()),
            0);
}

TEST_F(Updates, PolicyIsUncachedAndOpenToTheDocument) {
  auto r = svc->request("GET", "/update/viewer-cn/policy.json", "", {{"Origin", "app://localhost"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body)["minVersion"], "0.1.1");
  EXPECT_EQ(r.header("access-control-allow-origin"), "app://localhost");
  EXPECT_NE(r.header("cache-control").find("no-store"), std::string::npos);
  auto pre = svc->request("OPTIONS", "/update/viewer-cn/policy.json", "",
                          {{"Origin", "app://localhost"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_LT(pre.status, 300);
  EXPECT_EQ(pre.header("access-control-allow-origin"), "app://localhost");
}

TEST_F(Updates, NothingOutsideTheReleaseIsServed) {
  // Decoded, the first two outside.txt paths both lead to the real decoy, for example
  // packages/../../outside.txt climbs from rel/packages to its parent's parent. A 404 there means
  // refusal, not a missing file; only "nope" is truly absent. The .%2E entry decodes to a
  // directory, and escape is the link made in set-up.
  for (const char* path : {"/update/viewer-cn/.secret", "/update/viewer-cn/..%2Foutside.txt",
                           "/update/viewer-cn/packages/..%2F..%2Foutside.txt", "/update/viewer-cn/packages/nope",
                           "/update/viewer-cn/packages/.%2E", "/update/viewer-cn/packages/escape"}) {
    auto r = svc->request("GET", path);
    EXPECT_EQ(r.status, 404) << path;
    // This also fails if the error body echoes a path that contains the word.
    EXPECT_EQ(r.body.find("outside"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("hidden"), std::string::npos) << path;
  }
}

TEST(UpdatesWithoutRelease, OffersNothingNewerAndAnEmptyPolicy) {
  DemoService svc({});
  auto m = svc.request("GET", "/update/viewer-cn/manifest.json");
  ASSERT_EQ(m.status, 200);
  json j = json::parse(m.body);
  // 0.0.0 is no higher than any release version, so a client comparing versions finds nothing to
  // install.
  EXPECT_EQ(j["version"], "0.0.0");
  EXPECT_TRUE(j["platforms"].is_object() && j["platforms"].empty());
  auto p = svc.request("GET", "/update/viewer-cn/policy.json");
  ASSERT_EQ(p.status, 200);
  EXPECT_EQ(json::parse(p.body), json::object());
  EXPECT_NE(p.header("cache-control").find("no-store"), std::string::npos);
}

}  // namespace
