/*
 * Decides whether an address may be opened by comparing its parsed parts with a list of entries.
 * Candidates and entries read from text both pass through parse_url, so they meet in one form:
 * scheme and host in lower case, a default port as -1. The query and fragment play no part in the
 * match. An address that does not parse matches nothing.
 */
#include "bridge/opener.h"

#include <algorithm>
#include <cctype>

namespace zv::bridge {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

int default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return -1;
}

bool host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// "." and ".." segments (also percent-encoded) are resolved by the browser,
// so a path holding one could leave an allowed prefix.
bool has_dot_segment(std::string_view path) {
  size_t start = 0;
  // With `<=` the empty segment after a final '/' is visited too; `start` then passes the size and
  // the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Lower case lets one search find "%2E" and "%2e": in "/a/%2E%2e/b" the second segment becomes
    // ".." and the path is refused.
    std::string seg = lower(path.substr(start, end - start));
    size_t p;
    while ((p = seg.find("%2e")) != std::string::npos) seg.replace(p, 3, ".");
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  for (unsigned char c : url) {
    // Browsers read a backslash in an http address as '/', so the host they see could differ from
    // the one parsed here.
    if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts u;
  u.scheme = lower(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(u.scheme[0]))) return std::nullopt;
  for (char c : u.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  if (u.scheme == "mailto" || u.scheme == "tel") {
    if (rest.empty()) return std::nullopt;
    // These schemes have no authority: all after the colon becomes the path, while host stays
    // empty and port -1.
    u.path = std::string(rest);
    return u;
  }
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const auto auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
  // Whatever precedes the last '@' is user information, not the host.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  const auto port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    std::string_view port = authority.substr(port_colon + 1);
    if (!port.empty()) {
      // Five digits keep `value` at 99999 or less, so it cannot overflow before the range check.
      if (port.size() > 5) return std::nullopt;
      int value = 0;
      for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
      }
      if (value < 1 || value > 65535) return std::nullopt;
      u.port = value;
    }
  }
  u.host = lower(host);
  if (u.host.empty() || u.host.front() == '.' || u.host.back() == '.') return std::nullopt;
  // Brackets fail here too, so IPv6 literals are refused.
  if (!std::all_of(u.host.begin(), u.host.end(), host_char)) return std::nullopt;
  const auto path_end = tail.find_first_of("?#");
  u.path = std::string(tail.substr(0, path_end));
  if (u.path.empty()) u.path = "/";
  if (u.path.front() != '/') return std::nullopt;
  if (has_dot_segment(u.path)) return std::nullopt;
  if (u.port == default_port(u.scheme)) u.port = -1;
  return u;
}

std::optional<OpenerEntry> parse_opener_entry(std::string_view text) {
  OpenerEntry e;
  std::string t(text);
  const auto star = t.find("://*.");
  if (star != std::string::npos) {
    e.any_subdomain = true;
    t.erase(star + 3, 2);
  }
  auto u = parse_url(t);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return std::nullopt;
  e.scheme = u->scheme;
  e.host = u->host;
  e.port = u->port;
  e.path_prefix = u->path;
  return e;
}

std::vector<OpenerEntry> opener_allow_list(const app::Deployment& d) {
  std::vector<OpenerEntry> list = {
      {"https", "checkout.stripe.com", false, -1, "/"},
      {"https", "stripe.com", true, -1, "/"},
      {"https", "www.paypal.com", false, -1, "/"},
      {"https", "paypal.com", true, -1, "/"},
      {"https", "www." + d.web_domain, false, -1, "/"},
      {"https", d.web_domain, false, -1, "/"},
  };
  for (const auto& extra : d.checkout_origins) {
    // An entry that does not parse is skipped and the others still count.
    if (auto e = parse_opener_entry(extra)) list.push_back(*e);
  }
  // Release packages (.deb) for users whose system package manager installed the viewer.
  if (!d.api_server.empty()) {
    // The final '/' matters because prefixes are compared as text: without it "/packages-old"
    // would match as well.
    if (auto e = parse_opener_entry(app::update_base(d) + "/packages/")) list.push_back(*e);
  }
  return list;
}

bool opener_allows(std::string_view url, const std::vector<OpenerEntry>& list) {
  auto u = parse_url(url);
  if (!u) return false;
  for (const auto& e : list) {
    if (u->scheme != e.scheme || u->port != e.port) continue;
    const bool host_ok =
        e.any_subdomain
            ? (u->host.size() > e.host.size() + 1 && u->host.ends_with("." + e.host))
            : u->host == e.host;
    if (!host_ok) continue;
    if (u->path.compare(0, e.path_prefix.size(), e.path_prefix) != 0) continue;
    return true;
  }
  return false;
}

}  // namespace zv::bridge
