#pragma once
// The updater operations behind updater:check, updater:download_and_install
// and updater:close. Work runs on threads the service owns; completions and
// progress are called there and must be carried to the main loop by the caller.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command.h"
#include "bridge/updater_ops.h"
#include "updater/update.h"

namespace zv::updater {

struct Config {
  std::string endpoint;         // manifest address
  std::string public_key;       // base64 of the minisign .pub file
  std::string current_version;  // the running version
  std::string platform = "linux-x86_64";
  std::string target;           // file replaced by an install (the running executable)
  bool verify_tls = true;
  long stall_seconds = 60;      // a package download that receives nothing for this long is abandoned
  long download_timeout_ms = 10 * 60 * 1000;  // the whole package download (the check has its own)
  std::size_t manifest_max_bytes = std::size_t{1} << 20;
  std::size_t package_max_bytes = std::size_t{256} << 20;
  // Redirects followed per request; from an https address only to https.
  long max_redirects = 5;
};

using Done = std::function<void(bridge::Outcome)>;
// {"event":"Started","data":{"contentLength":N|null}}, {"event":"Progress","data":{"chunkLength":N}},
// {"event":"Finished","data":{}}
using Progress = std::function<void(nlohmann::json)>;

class Service final : public bridge::UpdateService {
 public:
  // Removes what an install interrupted by a crash left beside the target
  // ("<target>.update-XXXXXX"): one process runs per data directory, so no
  // other install can be writing one.
  explicit Service(Config config);
  // Stops: transfers in flight are abandoned and every worker is joined, so no
  // work outlives the service (the process may be ending).
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Resolves with null (nothing newer) or {rid, version, body, date, currentVersion, rawJson}.
  void check(long timeout_ms, Done done) override;
  // Downloads the offer held under rid, verifies it, installs it. Nothing is
  // written unless the signature verifies for the offered version. A call for
  // an offer whose download is running joins it: done gets that outcome, and
  // the progress reported is the first call's (the events carry the rid).
  void download_and_install(int64_t rid, Progress progress, Done done) override;
  void close(int64_t rid) override;

  const Config& config() const { return config_; }

  // Abandons the transfers in flight (their completions report the failure)
  // and waits for every worker; later calls fail at once. Idempotent.
  void stop();

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  // Runs `work` on a new owned thread; false when the service is stopping.
  bool spawn(std::function<void()> work);
  bridge::Outcome fetch_and_install(const Offer& offer, const Progress& progress);
  void finish_install(int64_t rid, const bridge::Outcome& outcome);

  Config config_;
  std::mutex mu_;
  int64_t next_rid_ = 1;
  std::map<int64_t, Offer> offers_;
  std::map<int64_t, std::vector<Done>> installing_;  // who waits for each running download
  std::atomic<bool> stopping_{false};
  std::mutex workers_mu_;
  std::vector<std::unique_ptr<Worker>> workers_;  // guarded by workers_mu_
};

// The process-wide service configured from the build's deployment settings.
Service& shared_service();

}  // namespace zv::updater
