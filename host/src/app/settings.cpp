/*
 * Supplies the start-up window and the addresses the application uses. The build macros are read
 * once into a Deployment, and the address functions only join its strings, so another Deployment
 * can be passed to get other addresses.
 */
#include "app/settings.h"

#include "zv_config.h"

namespace zv::app {

namespace {

// Cuts at semicolons, trims spaces and drops empty items: "a; ;b;" gives a and b, and an empty
// text gives an empty list.
std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

}  // namespace

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "ZENTROVIA · 实时看盘";
  w.width = 1280;
  w.height = 820;
  w.min_width = 1024;
  w.min_height = 700;
  return w;
}

const Deployment& deployment() {
  // Built on the first call, which C++ makes thread-safe for local statics; later calls return the
  // same object, so the reference stays valid.
  static const Deployment d = [] {
    Deployment x;
    x.api_server = ZV_API_SERVER;
    x.web_domain = ZV_WEB_DOMAIN;
    x.web_domain_second = ZV_WEB_DOMAIN_SECOND;
    x.updater_pubkey = ZV_UPDATER_PUBKEY;
    x.checkout_origins = split_list(ZV_CHECKOUT_ORIGINS);
    x.automation = ZV_AUTOMATION != 0;
    x.dev_server = ZV_DEV_SERVER != 0;
    return x;
  }();
  return d;
}

std::string default_api_base(const Deployment& d) { return "http://" + d.api_server + "/api/prognova"; }
std::string fallback_ws_base(const Deployment& d) { return "wss://www." + d.web_domain + "/ws"; }
std::string update_base(const Deployment& d) { return "http://" + d.api_server + "/update/viewer-cn"; }
std::string update_endpoint(const Deployment& d) { return update_base(d) + "/manifest.json"; }

std::string document_origin(const Deployment& d) {
  return std::string(d.dev_server ? kDevServerOrigin : kAppOrigin);
}

}  // namespace zv::app
