#pragma once
// scheme://host[:port] of an address, the way windows and the page link
// compare a page with the document's origin. Header-only: the web process
// extension uses it too.
#include <glib.h>

#include <string>

namespace zv::shell {

inline std::string uri_origin(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return {};
  std::string origin = g_uri_get_scheme(parsed);
  origin += "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  g_uri_unref(parsed);
  return origin;
}

}  // namespace zv::shell
