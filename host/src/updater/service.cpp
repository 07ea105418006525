/*
 * Runs update checks and installs on threads that the Service owns and joins. A check fetches the
 * manifest and stores a newer offer under a fresh rid; an install looks that rid up, downloads the
 * package, verifies it in memory and replaces the target file. mu_ guards the offers and the
 * callers waiting on installs, workers_mu_ guards the thread list, and callbacks run with neither
 * held. stopping_ both refuses new threads and is handed to fetch to abandon running transfers.
 */
#include "updater/service.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/settings.h"
#include "updater/fetch.h"

namespace zv::updater {
namespace {

namespace fs = std::filesystem;

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What replace_file's mkstemp names: the target's name, ".update-", six letters or digits.
void remove_stale_temporaries(const std::string& target) {
  if (target.empty()) return;
  const fs::path path(target);
  const std::string prefix = path.filename().string() + ".update-";
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  // The error_code overloads make an unreadable directory end the scan quietly instead of throwing
  // out of the Service constructor.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // For target "app", "app.update-a1B2c3" matches while "app.update-log" has too short a suffix.
    // Checking the size first keeps the iterator arithmetic below in range.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), is_alnum))
      continue;
    std::error_code file_ec;
    // symlink_status does not follow links, so a link or directory with a matching name is left
    // alone.
    if (it->symlink_status(file_ec).type() != fs::file_type::regular) continue;
    fs::remove(it->path(), file_ec);
  }
}

}  // namespace

Service::Service(Config config) : config_(std::move(config)) { remove_stale_temporaries(config_.target); }

Service::~Service() { stop(); }

void Service::stop() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(workers_mu_);
    stopping_ = true;
    // The list is taken under the lock but joined outside it: a worker's callback may call check,
    // whose spawn needs workers_mu_, and joining with the lock held would deadlock. A worker must
    // not call stop itself, as a thread cannot join itself.
    workers.swap(workers_);
  }
  for (auto& w : workers) {
    if (w->thread.joinable()) w->thread.join();
  }
}

bool Service::spawn(std::function<void()> work) {
  std::lock_guard lock(workers_mu_);
  // Read under workers_mu_, so no thread can be added after stop has taken the list.
  if (stopping_) return false;
  // Finished workers are joined here (at once), so the list stays short.
  std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) {
    // The flag is set after `work` returns, so a callback that spawns more work never joins its
    // own thread here.
    if (!w->finished.load()) return false;
    w->thread.join();
    return true;
  });
  auto w = std::make_unique<Worker>();
  // Stays valid while the vector grows, because the Worker is on the heap and is destroyed only
  // after its thread is joined.
  Worker* raw = w.get();
  w->thread = std::thread([raw, work = std::move(work)] {
    work();
    raw->finished = true;
  });
  workers_.push_back(std::move(w));
  return true;
}

void Service::check(long timeout_ms, Done done) {
  // Shared so that a refused spawn can still answer.
  auto answer = std::make_shared<Done>(std::move(done));
  const bool started = spawn([this, timeout_ms, answer] {
    const Done& done = *answer;
    const Limits limits{timeout_ms, 0, config_.manifest_max_bytes, config_.max_redirects};
    Fetch f = fetch(config_.endpoint, limits, config_.verify_tls, nullptr, &stopping_);
    if (!f.ok) {
      done(bridge::Outcome::failure("manifest: " + f.error));
      return;
    }
    std::string err;
    auto offer = read_manifest(f.body, config_.platform, config_.current_version, &err);
    if (!offer) {
      // An empty err means nothing newer, which is a success carrying null.
      done(err.empty() ? bridge::Outcome::success(nullptr) : bridge::Outcome::failure(err));
      return;
    }
    // Built before the lock because the offer is moved into offers_ below.
    nlohmann::json reply = {{"version", offer->version},
                            {"body", offer->notes},
                            {"date", offer->pub_date},
                            {"currentVersion", config_.current_version},
                            {"rawJson", offer->raw}};
    {
      std::lock_guard lock(mu_);
      // Rids only count up, so a closed one never comes to mean a later offer. The offer is stored
      // before the answer goes out, so the caller can install at once.
      int64_t rid = next_rid_++;
      offers_[rid] = std::move(*offer);
      reply["rid"] = rid;
    }
    done(bridge::Outcome::success(std::move(reply)));
  });
  if (!started) (*answer)(bridge::Outcome::failure(std::string("manifest: ") + kClosing));
}

void Service::download_and_install(int64_t rid, Progress progress, Done done) {
  Offer offer;
  bool known = false;
  {
    std::lock_guard lock(mu_);
    auto it = offers_.find(rid);
    if (it != offers_.end()) {
      known = true;
      // An entry in installing_ marks a running download. The first caller makes the size 1 and
      // goes on to spawn; a second makes it 2 and only waits.
      std::vector<Done>& waiting = installing_[rid];
      waiting.push_back(std::move(done));
      if (waiting.size() > 1) return;  // joins the download that runs
      // The worker gets its own copy, so close(rid) during the download does not disturb it.
      offer = it->second;
    }
  }
  if (!known) {
    done(bridge::Outcome::failure("update: no pending update (check again)"));
    return;
  }
  const bool started = spawn([this, rid, offer = std::move(offer), progress = std::move(progress)] {
    finish_install(rid, fetch_and_install(offer, progress));
  });
  // `done` already sits in installing_, perhaps with callers that joined meanwhile, so the refusal
  // has to go through finish_install to reach them all.
  if (!started) finish_install(rid, bridge::Outcome::failure(std::string("download: ") + kClosing));
}

void Service::finish_install(int64_t rid, const bridge::Outcome& outcome) {
  std::vector<Done> waiting;
  {
    std::lock_guard lock(mu_);
    // Removed before the callbacks run, so a retry made from one starts a new download instead of
    // joining the ended one.
    auto node = installing_.extract(rid);
    if (node) waiting = std::move(node.mapped());
  }
  for (const Done& done : waiting) done(outcome);
}

bridge::Outcome Service::fetch_and_install(const Offer& offer, const Progress& progress) {
  // Besides the total deadline, a connection that stops delivering is abandoned
  // well before it: a large file on a slow link is fine, a dead one is not.
  const Limits limits{config_.download_timeout_ms, config_.stall_seconds, config_.package_max_bytes,
                      config_.max_redirects};
  Fetch f = fetch(offer.url, limits, config_.verify_tls, &progress, &stopping_);
  if (!f.ok) return bridge::Outcome::failure("download: " + f.error);
  if (!f.started && progress) progress({{"event", "Started"}, {"data", {{"contentLength", 0}}}});
  // Tells of the end of the transfer only; a bad signature or a failed replacement still follows
  // through the outcome.
  if (progress) progress({{"event", "Finished"}, {"data", nlohmann::json::object()}});
  if (auto bad = check_package(config_.public_key, offer.signature, f.body, offer.version, config_.platform))
    return bridge::Outcome::failure(*bad);
  if (config_.target.empty()) return bridge::Outcome::failure("install: the running executable cannot be located");
  if (auto bad = replace_file(config_.target, f.body)) return bridge::Outcome::failure(*bad);
  return bridge::Outcome::success(nullptr);
}

void Service::close(int64_t rid) {
  std::lock_guard lock(mu_);
  offers_.erase(rid);
}

Service& shared_service() {
  static Service service([] {
    Config c;
    c.endpoint = app::update_endpoint();
    c.public_key = app::deployment().updater_pubkey;
    c.current_version = std::string(app::kVersion);
    c.target = platform::running_executable().value_or("");
    return c;
  }());
  return service;
}

}  // namespace zv::updater
