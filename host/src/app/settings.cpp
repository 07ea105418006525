/*
 * Turns the build-time ZV_ macros into one Deployment object and derives the API, WebSocket and
 * update addresses from it by joining strings. The object is built on the first call of
 * deployment() and shared read-only afterwards, while the derived functions take a Deployment
 * argument, so they also work on one made by hand. The loopback test stands apart from this state
 * and judges only the text it is given, without a name lookup.
 */
#include "app/settings.h"

#include "zv_config.h"

namespace zv::app {

namespace {

// Splits at ';', trims spaces and drops empty items, so "a; b;" gives "a" and "b".
std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The bound is inclusive: with text ending in ';' start equals size() for one last, empty item,
  // and end + 1 then passes the size and ends the loop.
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
  // A function-local static is initialised once, even with concurrent first callers, and the
  // returned reference stays valid until program exit.
  static const Deployment d = [] {
    Deployment x;
    x.api_scheme = ZV_API_SCHEME;
    x.api_server = ZV_API_SERVER;
    x.web_domain = ZV_WEB_DOMAIN;
    x.web_domain_second = ZV_WEB_DOMAIN_SECOND;
    x.updater_pubkey = ZV_UPDATER_PUBKEY;
    x.checkout_origins = split_list(ZV_CHECKOUT_ORIGINS);
    x.automation = ZV_AUTOMATION != 0;
    x.dev_server = ZV_DEV_SERVER != 0;
    x.release = ZV_RELEASE != 0;
    return x;
  }();
  return d;
}

std::string default_api_base(const Deployment& d) { return d.api_scheme + "://" + d.api_server + "/api/prognova"; }
// Uses wss whatever api_scheme says, unlike the API and update addresses.
std::string fallback_ws_base(const Deployment& d) { return "wss://www." + d.web_domain + "/ws"; }
std::string update_base(const Deployment& d) { return d.api_scheme + "://" + d.api_server + "/update/viewer-cn"; }
std::string update_endpoint(const Deployment& d) { return update_base(d) + "/manifest.json"; }

bool is_loopback_host(std::string_view host_port) {
  std::string_view host = host_port;
  // In the bracketed form the colons belong to the address, so a port is looked for only after
  // ']'. Only the exact spelling "[::1]" matches.
  if (host.starts_with('[')) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    return host.substr(0, close + 1) == "[::1]";
  }
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  // 127.a.b.c with four decimal parts
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  size_t i = 0;
  while (i <= host.size()) {
    size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(i, end - i);
    // At most three digits keeps value at 999 or less, so it cannot overflow before the range
    // check.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    i = end + 1;
  }
  return parts == 4;
}

std::string document_origin(const Deployment& d) {
  return std::string(d.dev_server ? kDevServerOrigin : kAppOrigin);
}

}  // namespace zv::app
