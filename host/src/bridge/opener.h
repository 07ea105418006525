#pragma once
// The URL opener's allow-list, matched on the parsed address.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

namespace zv::bridge {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = -1;       // -1 when the address names none
  std::string path;
};

// Parses an absolute http(s)/mailto/tel address strictly; nullopt when it
// is malformed or carries characters a browser would reinterpret.
std::optional<UrlParts> parse_url(std::string_view url);

struct OpenerEntry {
  std::string scheme;
  std::string host;              // exact host, or the domain when any_subdomain
  bool any_subdomain = false;    // a true subdomain of `host` (not `host` itself)
  int port = -1;                 // -1: the scheme's default port
  std::string path_prefix = "/";
};

// Built-in entries plus the deployment's extra checkout addresses.
std::vector<OpenerEntry> opener_allow_list(const app::Deployment& d = app::deployment());

// Parses "scheme://host[:port]/prefix" ("*." before the host for subdomains).
std::optional<OpenerEntry> parse_opener_entry(std::string_view text);

bool opener_allows(std::string_view url, const std::vector<OpenerEntry>& list);

}  // namespace zv::bridge
