#pragma once
// scheme://host[:port] of an address, the way windows and the page link
// compare a page with the document's origin. Header-only: the web process
// extension uses it too.
#include <glib.h>

#include <string>
#include <string_view>

namespace zv::shell {

// Empty unless the address begins with its origin as written: GLib decodes
// "%68" in a host, drops a user part and a port of 0, which would give
// "app://local%68ost/" or "app://x@localhost/" the document's origin.
inline std::string uri_origin(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return {};
  std::string origin = g_uri_get_scheme(parsed);
  origin += "://";
  if (const char* host = g_uri_get_host(parsed)) {
    const bool ipv6 = std::string_view(host).find(':') != std::string_view::npos;
    origin += ipv6 ? "[" + std::string(host) + "]" : host;
  }
  if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  const std::string_view whole(uri);
  if (!whole.starts_with(origin)) return {};
  if (whole.size() > origin.size() && std::string_view("/?#").find(whole[origin.size()]) == std::string_view::npos)
    return {};
  return origin;
}

}  // namespace zv::shell
