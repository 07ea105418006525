// Relay latency, side by side in one run: a plain C++ request through libcurl
// (one reused easy handle) against the host's api_request (shared client on
// its network thread), both against the same loopback server. With "keyring",
// also the time of the synchronous credential commands.
//
//   relay_bench [--url http://127.0.0.1:PORT/path] [--count N] [--keyring]
//
// Without --url it starts its own loopback server. Prints one JSON object; the
// relay figures are over means of 20 consecutive requests (the page's clock
// only resolves milliseconds), the credential figures over single calls.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "loopback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBatch = 20;  // statistics are over means of 20 consecutive requests

struct Stats {
  double median_us = 0, p95_us = 0, mean_us = 0;
};

Stats summarize(std::vector<double> us) {
  Stats s;
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  s.median_us = us[us.size() / 2];
  s.p95_us = us[std::min(us.size() - 1, us.size() * 95 / 100)];
  double sum = 0;
  for (double v : us) sum += v;
  s.mean_us = sum / static_cast<double>(us.size());
  return s;
}

size_t sink(char*, size_t size, size_t n, void*) { return size * n; }

// One request with a reused easy handle, as a C++ program would make it directly.
class Direct {
 public:
  explicit Direct(const std::string& url) : h_(curl_easy_init(), curl_easy_cleanup) {
    curl_easy_setopt(h_.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h_.get(), CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(h_.get(), CURLOPT_NOSIGNAL, 1L);
  }
  void once() {
    if (curl_easy_perform(h_.get()) != CURLE_OK) {
      std::fprintf(stderr, "direct request failed\n");
      std::exit(1);
    }
  }

 private:
  std::unique_ptr<CURL, void (*)(CURL*)> h_;
};

void relay_once(const std::string& path) {
  auto o = zv::test::await_outcome([&](zv::bridge::Respond r) {
    zv::commands::api_request("GET", path, std::nullopt, "bench-token", std::move(r));
  });
  if (!o.ok) {
    std::fprintf(stderr, "relay failed: %s\n", o.error.c_str());
    std::exit(1);
  }
}

// Mean time per call of `batch` consecutive calls, in microseconds.
template <typename F>
double batch_mean(size_t batch, F f) {
  const auto t0 = Clock::now();
  for (size_t i = 0; i < batch; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / static_cast<double>(batch);
}

template <typename F>
std::vector<double> timed(int count, F f) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    f();
    out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return out;
}

void print(const char* name, const Stats& s, bool comma) {
  std::printf("  \"%s\": {\"median_us\": %.1f, \"p95_us\": %.1f, \"mean_us\": %.1f}%s\n", name, s.median_us, s.p95_us,
              s.mean_us, comma ? "," : "");
}

}  // namespace

int main(int argc, char** argv) {
  std::string url;
  int count = 200;
  bool keyring = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--url") && i + 1 < argc) url = argv[++i];
    else if (!std::strcmp(argv[i], "--count") && i + 1 < argc) count = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--keyring")) keyring = true;
  }
  std::unique_ptr<zv::test::LoopbackServer> server;
  if (url.empty()) {
    server = std::make_unique<zv::test::LoopbackServer>(
        [](const zv::test::HttpRequest&) { return zv::test::HttpReply::make(200, R"({"code":0,"data":[]})"); });
    url = server->base() + "/api/prognova/bench";
  }
  const size_t scheme_end = url.find("://");
  const size_t path_at = url.find('/', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  const std::string base = url.substr(0, path_at);
  const std::string path = path_at == std::string::npos ? "/" : url.substr(path_at);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  ::setenv("ZENTRO_API_BASE", base.c_str(), 1);
  Direct direct(url);
  // Warm both paths up, then alternate batches so that load on the machine hits both alike.
  batch_mean(kBatch, [&] { direct.once(); });
  batch_mean(kBatch, [&] { relay_once(path); });
  std::vector<double> d_us, r_us;
  for (int done = 0; done + static_cast<int>(kBatch) <= count; done += static_cast<int>(kBatch)) {
    d_us.push_back(batch_mean(kBatch, [&] { direct.once(); }));
    r_us.push_back(batch_mean(kBatch, [&] { relay_once(path); }));
  }
  const Stats d = summarize(d_us);
  const Stats r = summarize(r_us);
  std::printf("{\n  \"count\": %d,\n  \"batch\": %zu,\n", count, kBatch);
  print("direct_cpp", d, true);
  print("host_relay", r, true);
  std::printf("  \"ratio_median\": %.2f%s\n", d.median_us > 0 ? r.median_us / d.median_us : 0.0, keyring ? "," : "");
  if (keyring) {
    const std::string account = "zv-bench-" + std::to_string(::getpid());
    const std::string secret(600, 's');
    const Stats st = summarize(timed(50, [&] { zv::commands::token_store(account, secret); }));
    const Stats ld = summarize(timed(50, [&] { zv::commands::token_load(account); }));
    const Stats cl = summarize(timed(50, [&] { zv::commands::token_clear(account); }));
    print("token_store", st, true);
    print("token_load", ld, true);
    print("token_clear", cl, false);
  }
  std::printf("}\n");
  return 0;
}
