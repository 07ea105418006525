#pragma once
// Identity, main window configuration and deployment settings, all fixed at
// build time. Everything that names a host (policy, opener, endpoints,
// updater) derives from deployment().
#include <string>
#include <string_view>
#include <vector>

#include "zv_config.h"

namespace zv::app {

inline constexpr std::string_view kIdentifier = "com.zentrovia.viewer";
inline constexpr std::string_view kProductName = "ZENTROVIA";
// The release version ("0.1.2" unless the build says otherwise, for example
// when a test makes the package of a newer release).
inline constexpr std::string_view kVersion = ZV_VERSION;
// Application name shown to WebDriver sessions (their browserName).
inline constexpr std::string_view kAutomationName = "zentrovia-viewer";

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the application origin, or absolute
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool has_position = false;
  int x = 0;
  int y = 0;
  bool always_on_top = false;
  bool resizable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool focus = true;
};

// The one window created at start-up.
WindowConfig main_window();

inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1421";

struct Deployment {
  std::string api_scheme = "http";  // "http" or "https"; the feed follows it (ws / wss)
  std::string api_server;         // host[:port]
  std::string web_domain;         // main web domain, without "www."
  std::string web_domain_second;  // second web domain, without "www."
  std::string updater_pubkey;     // base64 of the minisign .pub file
  std::vector<std::string> checkout_origins;  // extra opener entries: scheme://host[:port]/prefix
  bool automation = false;
  bool dev_server = false;
  bool release = false;  // a build to ship: no plain HTTP but for loopback
};

// The settings this executable was built with.
const Deployment& deployment();

// Derived addresses.
std::string default_api_base(const Deployment& d = deployment());  // {scheme}://{api}/api/prognova
std::string fallback_ws_base(const Deployment& d = deployment());  // wss://www.{domain}/ws
std::string update_base(const Deployment& d = deployment());       // {scheme}://{api}/update/viewer-cn
std::string update_endpoint(const Deployment& d = deployment());   // {update_base}/manifest.json

// Whether host[:port] names this machine (127.0.0.0/8, [::1], localhost).
bool is_loopback_host(std::string_view host_port);

// Where the windows load the document from: the application origin, or the
// dev server in development builds.
std::string document_origin(const Deployment& d = deployment());

}  // namespace zv::app
