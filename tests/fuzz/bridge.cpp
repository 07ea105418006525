// Bridge calls as a page could make them: window label, command name and the
// argument text, through the router's decoding, permission set and dispatch.
// Every call must be answered exactly once.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bridge/args.h"
#include "bridge/program_commands.h"
#include "bridge/router.h"
#include "fuzz_input.h"
#include "bridge/updater_ops.h"
#include "updater/service.h"

using namespace zv::bridge;

namespace {

constexpr const char* kOrigin = "app://localhost";

ProgramCommands immediate() {
  ProgramCommands c;
  c.get_endpoints = [] { return Outcome::success({{"apiBase", "http://127.0.0.1:1/api"}}); };
  c.api_request = [](std::string, std::string, std::optional<std::string>, std::optional<std::string>,
                     Respond respond) { respond(Outcome::success()); };
  c.upload_avatar = [](std::string, std::string, std::string, std::string, Respond respond) {
    respond(Outcome::success());
  };
  c.token_store = [](std::string, std::string, Respond respond) { respond(Outcome::success()); };
  c.token_load = [](std::string, Respond respond) { respond(Outcome::success()); };
  c.token_clear = [](std::string, Respond respond) { respond(Outcome::success()); };
  c.app_restart = [] { return Outcome::success(); };
  return c;
}

Router& router() {
  static zv::updater::Service service{zv::updater::Config{}};
  static Router r = [] {
    Router r([](std::function<void()> f) { f(); }, kOrigin);
    add_program_commands(r, immediate());
    // No offer is ever held, so these never reach the network.
    add_updater_operations(
        r, service, [](std::function<void()> f) { f(); }, [](const std::string&, const nlohmann::json&) {});
    r.add_operation("window:create", [](const Caller&, const json& args, Respond respond) {
      auto w = decode_window_create(args, kOrigin);
      if (auto* e = std::get_if<ArgError>(&w)) return respond(Outcome::failure(e->text));
      const auto& cfg = std::get<zv::app::WindowConfig>(w);
      if (cfg.width < 1 || cfg.height < 1 || cfg.url.rfind(std::string(kOrigin) + "/", 0) != 0) std::abort();
      respond(Outcome::success());
    });
    return r;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = zv::fuzz::fields(zv::fuzz::as_text(data, size), "\n", 3);
  if (f.size() < 3) return 0;
  auto answers = std::make_shared<std::atomic<int>>(0);
  router().dispatch({std::string(f[0]), kOrigin}, f[1], f[2], [answers](Outcome o) {
    answers->fetch_add(1);
    if (!o.ok && o.error.empty()) std::abort();  // a failure always says why
  });
  // The update check answers from its worker thread (here at once: no endpoint).
  for (int i = 0; i < 10000 && answers->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (answers->load() != 1) std::abort();
  return 0;
}
