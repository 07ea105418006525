// The updater operations end to end against a loopback HTTP server: check,
// download with progress, verification before any write, install.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include "loopback_server.h"
#include "updater/service.h"

namespace fs = std::filesystem;
using namespace zv::updater;
using nlohmann::json;

namespace {

// A listening socket on a free loopback port; the port is returned through `port`.
int loopback_listener(int* port, int backlog = 4) {
  // The port in the zeroed address stays 0, which lets the kernel choose a free one. On failure of
  // bind or listen the result is -1 and the caller's port is left as it was.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  // Asks for the address actually bound, which is where the chosen port becomes known.
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Serves fixed bodies by path; one request per connection.
class TinyServer {
 public:
  // The listener is opened before the thread starts, so the port is known and url() can be used as
  // soon as the object exists.
  TinyServer() {
    fd_ = loopback_listener(&port_, 16);
    thread_ = std::thread([this] { loop(); });
  }
  ~TinyServer() {
    // The order matters: with the flag set first, the shutdown that wakes a blocked accept finds
    // the loop ready to end. Joining before the wake-up could wait for ever.
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  // May be called while the server runs; a later body replaces the earlier one for the same path,
  // which tests use to swap the manifest or the package.
  void set(const std::string& path, std::string body) {
    std::lock_guard l(mu_);
    routes_[path] = std::move(body);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Counts requests for unknown paths too. Asking for a path never requested gives 0.
  int hits(const std::string& path) {
    std::lock_guard l(mu_);
    return hits_[path];
  }

 private:
  // Handles one connection after another on the single server thread, so a slow client holds up
  // the next.
  void loop() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      // A failed accept goes back to the loop condition; after the shutdown in the destructor this
      // is how the thread finds stop_ and ends.
      if (c < 0) continue;
      std::string req;
      char buf[4096];
      // A request may arrive in pieces, so reading goes on until the blank line that ends the
      // head. A request body is not looked at.
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<size_t>(n));
      }
      // Expects a GET: the path starts after the four characters "GET ". In "GET /pkg HTTP/1.1"
      // the next space is at 8, so 8 - 4 = 4 characters are taken, "/pkg".
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      std::string resp;
      {
        // The lock covers the count and the copy of the body, not the sending, so set() and hits()
        // need not wait for a client to read.
        std::lock_guard l(mu_);
        ++hits_[path];
        auto it = routes_.find(path);
        if (it == routes_.end())
          resp = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        else
          resp = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                 "\r\nConnection: close\r\n\r\n" + it->second;
      }
      size_t off = 0;
      // write may take less than it was given, which is to be expected with a 300000-byte package,
      // so it continues from the offset reached.
      while (off < resp.size()) {
        ssize_t n = write(c, resp.data() + off, resp.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      close(c);
    }
  }
  int fd_;
  int port_;
  // Atomic because the destructor sets it from another thread than the one running the loop.
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  // Both maps are used from the test and from the server thread, under mu_.
  std::map<std::string, std::string> routes_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

// Whether something listens on 127.0.0.1:port, read from /proc/net/tcp
// without connecting (a connection would be the one the server below serves).
bool listening_on(uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // 0A is the listening state. The table's heading line goes through the same parsing but cannot
    // match the address.
    if (local == want && state == "0A") return true;
  }
  return false;
}

// One TLS connection on 127.0.0.1 (openssl s_server with a self-signed
// certificate) answered with `reply`, whatever the request.
class OneTlsReply {
 public:
  // Sets up certificate, child process and reply in turn. Any step that fails returns early and
  // leaves ready_ false, which the test has to check through ready().
  OneTlsReply(const fs::path& dir, const std::string& reply) {
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    const std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                                  key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0) return;
    port_ = zv::test::LoopbackServer::closed_port();
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    // The pipe becomes the child's standard input, from which s_server takes what it sends to the
    // client.
    int in[2];
    if (pipe(in) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child must not keep a copy of the writing end, or closing it here would not end its
    // input.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    // It sends what it reads from its input once the connection is up; -quiet
    // ignores the end of that input, so the connection stays open after the reply.
    const char* argv[] = {"openssl",      "s_server", "-quiet",     "-naccept", "1",         "-accept",
                          accept.c_str(), "-cert",    cert.c_str(), "-key",     key.c_str(), nullptr};
    const bool spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy of the reading end by now; this process keeps just the writing
    // one.
    close(in[0]);
    input_ = in[1];
    if (!spawned) {
      // After a failed spawn the pid has no dependable value; 0 makes the destructor skip the kill
      // and the wait.
      pid_ = 0;
      return;
    }
    // Written before any client connects: the short reply waits in the pipe until the server reads
    // it.
    [[maybe_unused]] ssize_t n = write(input_, reply.data(), reply.size());
    // Up to 200 looks 25 ms apart, about 5 s. Connecting to find out would use up the single
    // connection that -naccept 1 allows.
    for (int i = 0; i < 200 && !ready_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ready_ = listening_on(port_);
    }
  }
  // Copes with a constructor that returned early: an unopened pipe is -1 and a child never started
  // is 0. Waiting after the kill reaps the process.
  ~OneTlsReply() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  uint16_t port_ = 0;
  bool ready_ = false;
};

// Returns the bytes unchanged, or an empty string when the file cannot be opened, so a missing
// file shows up as a failed comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes a blocking call out of an operation that reports through a Done callback. The promise
// takes one value, so an operation that answers twice is an error here, not something passed over.
zv::bridge::Outcome wait(std::function<void(Done)> start) {
  std::promise<zv::bridge::Outcome> p;
  auto f = p.get_future();
  start([&p](zv::bridge::Outcome o) { p.set_value(std::move(o)); });
  // After 20 s the failure is recorded, but get() still waits: the callback refers to the promise
  // on this stack frame and must not outlive it.
  EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  return f.get();
}

// Gives each test a fresh key pair, a server and a file called viewer that plays the installed
// program. Tests publish an offer, build a Service on it and judge the result by the content of
// that file.
class UpdaterService : public ::testing::Test {
 protected:
  fs::path dir;
  std::string pub_b64;
  TinyServer server;

  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("zv-upd-svc-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // -W creates the key without a password, so that signing later does not stop to ask for one.
    ASSERT_EQ(std::system(("cd " + dir.string() + " && minisign -G -W -p k.pub -s k.sec >/dev/null 2>&1").c_str()), 0);
    // The configured key is the whole public key file in base64, its comment line included; -w0
    // keeps it on one line.
    ASSERT_EQ(std::system(("base64 -w0 " + (dir / "k.pub").string() + " > " + (dir / "k.b64").string()).c_str()), 0);
    pub_b64 = slurp(dir / "k.b64");
    // Known content, by which a test can tell whether the updater has touched the executable.
    std::ofstream(dir / "viewer") << "old program";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Publishes `package` signed for `signed_version` under a manifest announcing `version`.
  void publish(const std::string& version, const std::string& signed_version, const std::string& package) {
    std::ofstream(dir / "pkg", std::ios::binary) << package;
    // The version goes into the trusted comment, which minisign signs together with the file, so
    // it cannot be altered without spoiling the signature. The old signature file is removed
    // first.
    std::string cmd = "cd " + dir.string() + " && rm -f pkg.minisig && minisign -S -s k.sec -m pkg -t 'version:" +
                      signed_version + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    server.set("/pkg", package);
    // The announced version is passed separately from the signed one, so that a test can let the
    // two disagree.
    json manifest = {{"version", version},
                     {"notes", "新版本"},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg")}, {"signature", slurp(dir / "pkg.minisig")}}}}}};
    server.set("/manifest.json", manifest.dump());
  }

  // Configures version 0.1.2 as the running one, so 0.1.3 is an update and 0.1.2 is not. Tests
  // needing other limits take this service's config(), change it and build their own.
  Service make() {
    Config c;
    c.endpoint = server.url("/manifest.json");
    c.public_key = pub_b64;
    c.current_version = "0.1.2";
    c.target = (dir / "viewer").string();
    return Service(c);
  }
};

// The full successful path: the check yields an offer with a rid, the rid starts the install, and
// the executable ends up as the published bytes.
TEST_F(UpdaterService, ChecksDownloadsVerifiesAndInstalls) {
  std::string package(300000, 'p');
  publish("0.1.3", "0.1.3", package);
  Service svc = make();
  auto checked = wait([&](Done d) { svc.check(20000, d); });
  ASSERT_TRUE(checked.ok) << checked.error;
  ASSERT_TRUE(checked.value.is_object());
  EXPECT_EQ(checked.value["version"], "0.1.3");
  // The manifest's "notes" come back under the name "body", here with non-ASCII text.
  EXPECT_EQ(checked.value["body"], "新版本");
  EXPECT_EQ(checked.value["currentVersion"], "0.1.2");

  std::mutex mu;
  std::vector<json> events;
  auto installed = wait([&](Done d) {
    svc.download_and_install(checked.value["rid"].get<int64_t>(), [&](json e) {
      // Progress may be reported from another thread than the test's, so the list is guarded.
      std::lock_guard l(mu);
      events.push_back(std::move(e));
    }, d);
  });
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(slurp(dir / "viewer"), package);
  // At the least a start, one progress event and an end; how many pieces the package comes in is
  // not fixed.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["data"]["contentLength"], 300000);
  EXPECT_EQ(events.back()["event"], "Finished");
  size_t sum = 0;
  // The chunk lengths are increments, not running totals, and have to add up to the 300000 bytes
  // of the package.
  for (auto& e : events)
    if (e["event"] == "Progress") sum += e["data"]["chunkLength"].get<size_t>();
  EXPECT_EQ(sum, package.size());
}

TEST_F(UpdaterService, RefusesBeforeWritingAnything) {
  struct Case {
    const char* name;
    std::string manifest_version, signed_version;
    bool tamper;
  } cases[] = {
      {"signed for another version", "0.1.4", "0.1.3", false},
      {"tampered bytes", "0.1.3", "0.1.3", true},
  };
  for (const auto& c : cases) {
    publish(c.manifest_version, c.signed_version, "good package");
    // Replaces the package after it was signed. Both texts are 12 bytes long, so no length check
    // can notice it and the signature has to.
    if (c.tamper) server.set("/pkg", "evil package");
    Service svc = make();
    auto checked = wait([&](Done d) { svc.check(20000, d); });
    ASSERT_TRUE(checked.ok && checked.value.is_object()) << c.name;
    // Passing nullptr for the progress callback is allowed.
    auto r = wait([&](Done d) { svc.download_and_install(checked.value["rid"].get<int64_t>(), nullptr, d); });
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find("signature"), std::string::npos) << c.name << ": " << r.error;
    // Verification has to come before the target is opened for writing, so the old content must be
    // intact.
    EXPECT_EQ(slurp(dir / "viewer"), "old program") << c.name;
  }
}

TEST_F(UpdaterService, NothingNewerOrNoManifest) {
  publish("0.1.2", "0.1.2", "same");
  Service svc = make();
  auto same = wait([&](Done d) { svc.check(20000, d); });
  ASSERT_TRUE(same.ok);
  // The same version is a success with a null value, not an error; callers tell the two apart by
  // ok.
  EXPECT_TRUE(same.value.is_null());

  server.set("/manifest.json", "{broken");
  auto broken = wait([&](Done d) { svc.check(20000, d); });
  EXPECT_FALSE(broken.ok);
  EXPECT_NE(broken.error.find("manifest"), std::string::npos);

  // Same service settings with another address, one the server has no route for.
  Config c = svc.config();
  c.endpoint = server.url("/missing.json");
  Service missing(c);
  auto gone = wait([&](Done d) { missing.check(20000, d); });
  EXPECT_FALSE(gone.ok);
  // The status must appear in the message, so that a missing manifest can be told from a broken
  // one.
  EXPECT_NE(gone.error.find("404"), std::string::npos) << gone.error;

  // No check has handed out this rid, and it must be answered with a failure rather than with
  // silence.
  auto unknown = wait([&](Done d) { svc.download_and_install(999, nullptr, d); });
  EXPECT_FALSE(unknown.ok);
}

TEST_F(UpdaterService, ADownloadThatStopsDeliveringFails) {
  // Announces a package and then sends nothing more, holding the connection open.
  int port = 0;
  const int fd = loopback_listener(&port);
  ASSERT_GE(fd, 0);
  // Lets the server thread keep the connection open until the download has ended by itself.
  std::promise<void> release;
  std::thread stalled([fd, gate = release.get_future()]() mutable {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    [[maybe_unused]] ssize_t got = read(c, buf, sizeof buf);
    // Announces 100000 bytes and delivers 11, after which the client can only wait.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst bytes";
    [[maybe_unused]] ssize_t sent = write(c, head.data(), head.size());
    // The time limit keeps the thread from hanging if the release never comes.
    gate.wait_for(std::chrono::seconds(20));
    close(c);
  });

  // Called for its signature; the manifest it sets is replaced below by one that points at the
  // stalled port. The check itself is thus answered normally.
  publish("0.1.3", "0.1.3", "good package");
  const std::string stalled_url = "http://127.0.0.1:" + std::to_string(port) + "/pkg";
  json manifest = {{"version", "0.1.3"},
                   {"platforms", {{"linux-x86_64", {{"url", stalled_url}, {"signature", slurp(dir / "pkg.minisig")}}}}}};
  server.set("/manifest.json", manifest.dump());
  Config c = make().config();
  // Gives up after one second without data.
  c.stall_seconds = 1;
  Service svc(c);
  auto checked = wait([&](Done d) { svc.check(20000, d); });
  ASSERT_TRUE(checked.ok && checked.value.is_object()) << checked.error;
  auto t0 = std::chrono::steady_clock::now();
  auto r = wait([&](Done d) { svc.download_and_install(checked.value["rid"].get<int64_t>(), nullptr, d); });
  auto took = std::chrono::steady_clock::now() - t0;
  // The thread is released and joined before the expectations are looked at.
  release.set_value();
  stalled.join();
  close(fd);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("download: ", 0), 0u) << r.error;
  // Well under the 20 s for which the server holds the connection, so it was the client that ended
  // the transfer.
  EXPECT_LT(took, std::chrono::seconds(15)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms: " << r.error;
  EXPECT_EQ(slurp(dir / "viewer"), "old program");
}

// The program may end (last window closed, app_restart, process:restart) while a
// check or download waits on a server that does not answer. Ending the service
// must end that work and wait for it: a worker left running would go on to use
// the destroyed service once the server finally answers.
TEST_F(UpdaterService, EndingTheServiceDuringAStalledTransferEndsAndJoinsIt) {
  publish("0.1.3", "0.1.3", "good package");
  // Read once up front, because the handler below needs it on the server's side.
  const std::string signature = slurp(dir / "pkg.minisig");

  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false, released = false;
  zv::test::LoopbackServer stalled([&](const zv::test::HttpRequest& req) {
    std::unique_lock lock(mu);
    // Tells the test that the request is in progress; the handler then holds its answer until
    // released, for up to 20 s.
    arrived = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    // Once released, answers as a healthy server would.
    if (req.target == "/pkg") return zv::test::HttpReply::make(200, "good package");
    // A usable manifest, so that work wrongly left running after the release would have something
    // to go on with.
    json manifest = {{"version", "0.1.3"},
                     {"platforms", {{"linux-x86_64", {{"url", server.url("/pkg")}, {"signature", signature}}}}}};
    return zv::test::HttpReply::make(200, manifest.dump());
  });

  enum class Op { check, download };
  for (Op op : {Op::check, Op::download}) {
    const char* name = op == Op::check ? "check" : "download";
    {
      // Both flags start afresh for the second round, otherwise its request would not be held.
      std::lock_guard lock(mu);
      arrived = released = false;
    }
    Config c = make().config();
    int64_t rid = 0;
    if (op == Op::check) {
      c.endpoint = stalled.base() + "/manifest.json";
    } else {
      // The offer names the stalled server's package.
      json manifest = {{"version", "0.1.3"},
                       {"platforms", {{"linux-x86_64", {{"url", stalled.base() + "/pkg"}, {"signature", signature}}}}}};
      server.set("/manifest.json", manifest.dump());
    }
    // Held by pointer so that the service can be destroyed at a chosen moment, in the middle of
    // the transfer.
    auto svc = std::make_unique<Service>(c);
    if (op == Op::download) {
      auto checked = wait([&](Done d) { svc->check(20000, d); });
      ASSERT_TRUE(checked.ok && checked.value.is_object()) << checked.error;
      rid = checked.value["rid"].get<int64_t>();
    }

    std::atomic<int> calls{0};
    std::string error;
    // The error is stored before the count goes up, so whoever sees the count at 1 may read the
    // error.
    Done record = [&](zv::bridge::Outcome o) {
      error = o.ok ? "" : o.error;
      ++calls;
    };
    if (op == Op::check) {
      svc->check(20000, record);
    } else {
      svc->download_and_install(rid, nullptr, record);
    }
    {
      std::unique_lock lock(mu);
      // Without this wait the service might be destroyed before the request had gone out, and the
      // stalled case would not be exercised.
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived; })) << name;
    }

    const auto t0 = std::chrono::steady_clock::now();
    // The destructor has to cancel the transfer, deliver the one answer and join the work before
    // it returns.
    svc.reset();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(calls.load(), 1) << name << ": the work must have ended before the service is gone";
    EXPECT_NE(error.find("closing"), std::string::npos) << name << ": " << error;
    // The server would hold the reply for 20 s, so ending in under 5 shows that the transfer was
    // cut short and not waited for.
    EXPECT_LT(took, std::chrono::seconds(5)) << name;

    // The server answers now; nothing may run (or answer a second time) any more.
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
    // Time for any leftover work to show itself, through a second answer or a changed executable.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(calls.load(), 1) << name;
    EXPECT_EQ(slurp(dir / "viewer"), "old program") << name;
  }
}

TEST_F(UpdaterService, AStoppedServiceRefusesNewWorkAtOnce) {
  publish("0.1.3", "0.1.3", "good package");
  Service svc = make();
  svc.stop();
  auto checked = wait([&](Done d) { svc.check(20000, d); });
  EXPECT_FALSE(checked.ok);
  // The answer comes through the same callback and with the same "manifest: " prefix as other
  // failures of a check.
  EXPECT_EQ(checked.error, "manifest: the program is closing");
}

TEST_F(UpdaterService, TheDefaultLimits) {
  const Config c;
  // In plain figures 1 MiB for the manifest, 256 MiB for the package and ten minutes for the
  // download. The other tests lower these limits, so nothing else would notice a changed default.
  EXPECT_EQ(c.manifest_max_bytes, 1u << 20);
  EXPECT_EQ(c.package_max_bytes, 256u << 20);
  EXPECT_EQ(c.download_timeout_ms, 600000);
  EXPECT_EQ(c.max_redirects, 5);
}

// A server that redirects every request to its own /hop/<n+1>, and serves the
// manifest or the package at the hop named by `serve_at` (0: never).
struct HopServer {
  // Atomic because the test sets it after the server has started and the handler reads it.
  std::atomic<int> serve_at{0};
  std::string manifest, package;
  // Declared last: its handler uses the members above, which therefore exist before it starts and
  // are destroyed after it has stopped.
  zv::test::LoopbackServer server{[this](const zv::test::HttpRequest& req) {
    const bool pkg = req.target.find("/pkg") != std::string::npos;
    // Takes the number after the last slash: "/pkg/3" is hop 3, and its redirect leads to /pkg/4.
    const int hop = std::atoi(req.target.substr(req.target.rfind('/') + 1).c_str());
    if (serve_at != 0 && hop >= serve_at) return zv::test::HttpReply::make(200, pkg ? package : manifest);
    return zv::test::HttpReply::make(302, "",
                                     {"Location: " + std::string(pkg ? "/pkg/" : "/m/") + std::to_string(hop + 1)});
  }};
};

TEST_F(UpdaterService, RedirectsAreFollowedAtMostFiveTimes) {
  publish("0.1.3", "0.1.3", "good package");
  const std::string signature = slurp(dir / "pkg.minisig");
  // With serve_at 5, hops 0 to 4 redirect and the sixth request is answered. With 6 a seventh
  // request would be needed, one more than allowed, and with 0 the chain never ends.
  struct Case {
    int serve_at;
    bool ok;
  } cases[] = {{5, true}, {6, false}, {0, false}};
  for (const auto& c : cases) {
    HopServer hops;
    hops.serve_at = c.serve_at;
    hops.package = "good package";
    hops.manifest =
        json({{"version", "0.1.3"},
              {"platforms", {{"linux-x86_64", {{"url", hops.server.base() + "/pkg/0"}, {"signature", signature}}}}}})
            .dump();
    Config cfg = make().config();
    cfg.endpoint = hops.server.base() + "/m/0";
    Service svc(cfg);
    const auto t0 = std::chrono::steady_clock::now();
    auto checked = wait([&](Done d) { svc.check(4000, d); });
    // Shorter than the 4 s given to the check, so the endless chain was stopped by the redirect
    // limit and not by the time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << c.serve_at;
    // The first request and five redirects, then the check gives up.
    const size_t manifest_requests = hops.server.requests().size();
    // Six in each of the three cases: served on the last one permitted, or abandoned after it.
    EXPECT_EQ(manifest_requests, 6u) << c.serve_at;
    if (!c.ok) {
      EXPECT_FALSE(checked.ok) << c.serve_at;
      EXPECT_EQ(checked.error.rfind("manifest: ", 0), 0u) << checked.error;
      continue;
    }
    ASSERT_TRUE(checked.ok && checked.value.is_object()) << checked.error;
    auto installed = wait([&](Done d) { svc.download_and_install(checked.value["rid"].get<int64_t>(), nullptr, d); });
    EXPECT_TRUE(installed.ok) << installed.error;
    // The package has a chain of its own from /pkg/0 to /pkg/5 and a fresh allowance, hence six
    // more.
    EXPECT_EQ(hops.server.requests().size(), manifest_requests + 6);
  }
}

TEST_F(UpdaterService, RepliesOverTheCapsFailAsSoonAsTheyPassThem) {
  // Signed as a package of exactly 5000 bytes, the cap set below, so that the reply at the cap can
  // be installed.
  publish("0.1.3", "0.1.3", std::string(5000, 'p'));
  const std::string signature = slurp(dir / "pkg.minisig");
  // The rest of an announced or a chunked reply never comes: without the caps
  // the transfers would wait for it until the stall limit.
  zv::test::LoopbackServer server([&](const zv::test::HttpRequest& req) {
    zv::test::HttpReply r;
    r.stall = zv::test::HttpReply::Stall::after_write;
    if (req.target == "/announced") {
      // Announces one byte more than the cap and delivers three, so it can be refused on the
      // announced length alone.
      r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 5001\r\n\r\nppp";
    } else if (req.target == "/chunked") {
      r.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
      // 3e8 is hexadecimal for 1000. Five chunks make exactly 5000 bytes and the sixth passes the
      // cap; the closing chunk is never sent.
      for (int i = 0; i < 6; ++i) r.raw += "3e8\r\n" + std::string(1000, 'p') + "\r\n";
    } else if (req.target == "/at-cap") {
      return zv::test::HttpReply::make(200, std::string(5000, 'p'));
    } else if (req.target == "/big-manifest") {
      // The notes alone are 1000 bytes, so with the JSON around them the reply is over the
      // manifest cap.
      return zv::test::HttpReply::make(200, "{\"version\":\"0.1.3\",\"notes\":\"" + std::string(1000, 'n') + "\"}");
    }
    return r;
  });
  Config c = make().config();
  c.manifest_max_bytes = 1000;
  c.package_max_bytes = 5000;
  // Longer than the 5 s allowed below, so that reaching the stall limit would count as a failure.
  c.stall_seconds = 10;

  c.endpoint = server.base() + "/big-manifest";
  Service manifest_too_big(c);
  auto big = wait([&](Done d) { manifest_too_big.check(20000, d); });
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.error, "manifest: reply too large");

  struct Case {
    const char* path;
    bool ok;
  } cases[] = {{"/announced", false}, {"/chunked", false}, {"/at-cap", true}};
  for (const auto& k : cases) {
    json manifest = {{"version", "0.1.3"},
                     {"platforms", {{"linux-x86_64", {{"url", server.base() + k.path}, {"signature", signature}}}}}};
    // The local server hides the fixture's one of the same name, which still serves the manifests.
    this->server.set("/manifest.json", manifest.dump());
    c.endpoint = this->server.url("/manifest.json");
    Service svc(c);
    auto checked = wait([&](Done d) { svc.check(20000, d); });
    ASSERT_TRUE(checked.ok && checked.value.is_object()) << checked.error;
    const auto t0 = std::chrono::steady_clock::now();
    auto r = wait([&](Done d) { svc.download_and_install(checked.value["rid"].get<int64_t>(), nullptr, d); });
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << k.path;
    EXPECT_EQ(r.ok, k.ok) << k.path << ": " << r.error;
    if (!k.ok) {
      EXPECT_EQ(r.error, "download: reply too large") << k.path;
    }
    // The case that installs comes last, because it replaces the content the refused cases compare
    // with.
    EXPECT_EQ(slurp(dir / "viewer"), k.ok ? std::string(5000, 'p') : "old program") << k.path;
  }
}

TEST_F(UpdaterService, APackageDownloadEndsAtItsDeadline) {
  // A few bytes every 100 ms: never a stall, and never the end either.
  int port = 0;
  const int fd = loopback_listener(&port);
  ASSERT_GE(fd, 0);
  // Ends the sending early once the download is over.
  std::atomic<bool> done{false};
  std::thread trickle([fd, &done] {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    [[maybe_unused]] ssize_t got = read(c, buf, sizeof buf);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    [[maybe_unused]] ssize_t sent = write(c, head.data(), head.size());
    // At most 100 pieces of 10 bytes over about 10 s, 1000 of the 100000 announced. Data keeps
    // flowing, so a stall limit does not apply.
    for (int i = 0; i < 100 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Without MSG_NOSIGNAL a client that has hung up would end the whole test program with
      // SIGPIPE.
      if (send(c, "0123456789", 10, MSG_NOSIGNAL) <= 0) break;
    }
    close(c);
  });

  publish("0.1.3", "0.1.3", "good package");
  json manifest = {{"version", "0.1.3"},
                   {"platforms",
                    {{"linux-x86_64",
                      {{"url", "http://127.0.0.1:" + std::to_string(port) + "/pkg"},
                       {"signature", slurp(dir / "pkg.minisig")}}}}}};
  server.set("/manifest.json", manifest.dump());
  Config c = make().config();
  // One second for the whole download, however steadily the data comes in.
  c.download_timeout_ms = 1000;
  Service svc(c);
  auto checked = wait([&](Done d) { svc.check(20000, d); });
  ASSERT_TRUE(checked.ok && checked.value.is_object()) << checked.error;
  const auto t0 = std::chrono::steady_clock::now();
  auto r = wait([&](Done d) { svc.download_and_install(checked.value["rid"].get<int64_t>(), nullptr, d); });
  const auto took = std::chrono::steady_clock::now() - t0;
  done = true;
  trickle.join();
  close(fd);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("download: ", 0), 0u) << r.error;
  // The first letter is left out so that both "Timeout" and "timeout" match.
  EXPECT_NE(r.error.find("imeout"), std::string::npos) << r.error;
  // Far less than the 10 s the server could go on sending.
  EXPECT_LT(took, std::chrono::seconds(4)) << r.error;
  EXPECT_EQ(slurp(dir / "viewer"), "old program");
}

TEST_F(UpdaterService, TwoInstallsOfOneOfferShareOneDownload) {
  publish("0.1.3", "0.1.3", "good package");
  const std::string signature = slurp(dir / "pkg.minisig");
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  bool released = false;
  // Keeps the first download open until released, so that the second install is asked for while it
  // is still running. The flag stays set, and the later retry is answered at once.
  zv::test::LoopbackServer packages([&](const zv::test::HttpRequest&) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    return zv::test::HttpReply::make(200, "good package");
  });
  json manifest = {{"version", "0.1.3"},
                   {"platforms", {{"linux-x86_64", {{"url", packages.base() + "/pkg"}, {"signature", signature}}}}}};
  server.set("/manifest.json", manifest.dump());
  Service svc = make();
  auto checked = wait([&](Done d) { svc.check(20000, d); });
  ASSERT_TRUE(checked.ok && checked.value.is_object()) << checked.error;
  const int64_t rid = checked.value["rid"].get<int64_t>();

  std::promise<zv::bridge::Outcome> first, second;
  std::atomic<int> started_events{0};
  svc.download_and_install(
      rid, [&](json e) { started_events += e["event"] == "Started"; },
      [&](zv::bridge::Outcome o) { first.set_value(std::move(o)); });
  {
    std::unique_lock lock(mu);
    // Makes sure that the first download is in progress before the second install starts.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 1; }));
  }
  svc.download_and_install(
      rid, [&](json e) { started_events += e["event"] == "Started"; },
      [&](zv::bridge::Outcome o) { second.set_value(std::move(o)); });
  {
    // A second download would arrive now.
    std::unique_lock lock(mu);
    // This is expected to run out after its second; returning early would mean that another
    // download had arrived.
    cv.wait_for(lock, std::chrono::seconds(1), [&] { return arrived > 1; });
    released = true;
  }
  cv.notify_all();
  auto f1 = first.get_future(), f2 = second.get_future();
  ASSERT_EQ(f1.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto one = f1.get(), two = f2.get();
  EXPECT_TRUE(one.ok) << one.error;
  EXPECT_TRUE(two.ok) << two.error;
  EXPECT_EQ(packages.requests().size(), 1u);
  // Both progress callbacks add to the same counter, so a total of 1 means that the start was
  // announced to one of them and not to both.
  EXPECT_EQ(started_events.load(), 1);
  EXPECT_EQ(slurp(dir / "viewer"), "good package");

  // Once it ended, the offer may be installed again (a retry after a failure).
  auto again = wait([&](Done d) { svc.download_and_install(rid, nullptr, d); });
  EXPECT_TRUE(again.ok) << again.error;
  // One request more than before: a later install fetches the package again instead of using the
  // earlier result.
  EXPECT_EQ(packages.requests().size(), 2u);
}

TEST_F(UpdaterService, StaleTemporariesBesideTheExecutableAreRemovedAtStart) {
  // A leftover is the target's name, ".update-" and exactly six letters or digits. Five or seven
  // characters, a dot among them, another program's name or a missing dash must keep the file.
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"viewer.update-Ab3XyZ", true},  {"viewer.update-000000", true},
      {"viewer.update-Ab3Xy", false},  {"viewer.update-Ab3XyZ0", false},
      {"viewer.update-Ab.XyZ", false}, {"other.update-Ab3XyZ", false},
      {"viewer.updateAb3XyZ", false},  {"viewer", false},
  };
  for (const auto& c : cases)
    if (c.name != "viewer") std::ofstream(dir / c.name) << "half a package";
  // The endings "dir123" and "link12" also have six matching characters, so it is the kind of
  // entry that must save these two.
  fs::create_directory(dir / "viewer.update-dir123");
  fs::create_symlink(dir / "k.pub", dir / "viewer.update-link12");

  // The clean-up takes place in the constructor; no check or install is needed.
  Service svc = make();
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "viewer.update-dir123"));
  EXPECT_TRUE(fs::is_symlink(dir / "viewer.update-link12"));
  // The file the link points to must survive too.
  EXPECT_TRUE(fs::exists(dir / "k.pub"));
}

TEST_F(UpdaterService, RedirectsFromHttpsNeverGoToPlainHttp) {
  // The manifest's https address redirects to a plain one, which anyone on
  // the path could answer.
  publish("0.1.3", "0.1.3", "good package");
  // The plain address redirected to serves a valid manifest, so a check that followed it would
  // succeed and be noticed.
  OneTlsReply tls(dir,
                  "HTTP/1.1 302 Found\r\nLocation: " + server.url("/manifest.json") + "\r\nContent-Length: 0\r\n\r\n");
  // Without a running server the check would fail as well, and the refusal would seem proven when
  // it was not.
  ASSERT_TRUE(tls.ready()) << "openssl s_server did not start";
  Config c = make().config();
  c.endpoint = tls.base() + "/manifest.json";
  c.verify_tls = false;  // a self-signed certificate
  Service svc(c);
  auto checked = wait([&](Done d) { svc.check(5000, d); });
  EXPECT_FALSE(checked.ok);
  EXPECT_EQ(checked.error.rfind("manifest: ", 0), 0u) << checked.error;
  // The plain server must not even have been asked; an error alone could also arise after the
  // request had been sent.
  EXPECT_EQ(server.hits("/manifest.json"), 0) << checked.error;
}

}  // namespace
