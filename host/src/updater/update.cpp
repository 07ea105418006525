/*
 * Decides whether a manifest offers a newer version and whether a downloaded package may be
 * installed. read_manifest orders the versions and returns an Offer; check_package later takes
 * that offer's signature and version together with the package bytes and runs them through the
 * minisign functions. The manifest's version is only a claim until it matches the one in the
 * signed comment. No state is kept, so the caller must hold to the order: replace_file only after
 * check_package has returned nullopt.
 */
#include "updater/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "updater/minisign.h"

namespace zv::updater {
namespace {

// After a successful parse, core holds exactly three numbers; pre holds the dot-separated
// pre-release parts and is empty for a release.
struct SemVer {
  std::vector<unsigned long long> core;
  std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Empty pieces are kept, so "1..2" gives "1", "" and "2" and parse can refuse it. There is at
// least one piece even for empty input.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::optional<SemVer> parse(std::string_view v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.remove_prefix(1);
  // Build data is cut before looking for '-', or "1.2.3+a-b" would pass for a pre-release.
  // "v1.2.3-rc.1+b5" ends as core 1, 2, 3 and pre "rc", "1".
  if (auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
  SemVer out;
  std::string_view core = v;
  if (auto dash = v.find('-'); dash != std::string_view::npos) {
    core = v.substr(0, dash);
    for (auto id : split(v.substr(dash + 1), '.')) {
      if (id.empty()) return std::nullopt;
      out.pre.emplace_back(id);
    }
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  for (auto p : parts) {
    // Values of at most 18 digits fit in unsigned long long, so stoull cannot throw.
    if (!all_digits(p) || p.size() > 18) return std::nullopt;
    out.core.push_back(std::stoull(std::string(p)));
  }
  return out;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse(a), y = parse(b);
  if (!x || !y) return std::nullopt;
  for (size_t i = 0; i < 3; ++i)
    if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
  // A pre-release sorts before its release.
  if (x->pre.empty() != y->pre.empty()) return x->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
    const auto &p = x->pre[i], &q = y->pre[i];
    bool pn = all_digits(p), qn = all_digits(q);
    if (pn && qn) {
      // Compared as text, so numbers of any length work: without leading zeros the longer one is
      // larger ("9" before "10"), and at equal length text order is numeric order.
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
      if (p != q) return p < q ? -1 : 1;
    } else if (pn != qn) {
      // Numeric parts sort before words: 1.0.0-1 comes before 1.0.0-alpha.
      return pn ? -1 : 1;
    } else if (p != q) {
      return p < q ? -1 : 1;
    }
  }
  // All shared parts are equal, so the shorter list comes first: 1.0.0-rc before 1.0.0-rc.1.
  if (x->pre.size() != y->pre.size()) return x->pre.size() < y->pre.size() ? -1 : 1;
  return 0;
}

std::optional<Offer> read_manifest(std::string_view text, std::string_view platform, std::string_view current,
                                   std::string* error) {
  // Callers tell "nothing newer" from a failure by whether this is empty, so old text must not
  // remain.
  error->clear();
  // With exceptions turned off, bad input yields a discarded value, tested next.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "manifest: not a JSON object";
    return std::nullopt;
  }
  // A missing field and one of the wrong type both become "". The required fields are refused
  // below when empty; notes and pub_date may stay so.
  auto str = [](const nlohmann::json& o, const char* k) -> std::string {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Offer offer;
  offer.version = str(doc, "version");
  auto order = compare_versions(offer.version, current);
  if (!order) {
    *error = "manifest: invalid version \"" + offer.version + "\"";
    return std::nullopt;
  }
  if (*order <= 0) return std::nullopt;  // nothing newer: no downgrades
  auto platforms = doc.find("platforms");
  // contains comes before operator[], which on this non-const object would insert a null for a
  // missing key.
  if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(std::string(platform)) ||
      !(*platforms)[std::string(platform)].is_object()) {
    *error = "manifest: no entry for platform " + std::string(platform);
    return std::nullopt;
  }
  const auto& entry = (*platforms)[std::string(platform)];
  offer.url = str(entry, "url");
  offer.signature = str(entry, "signature");
  if (offer.url.empty()) {
    *error = "manifest: the " + std::string(platform) + " entry has no \"url\"";
    return std::nullopt;
  }
  if (offer.signature.empty()) {
    *error = "manifest: the " + std::string(platform) + " entry has no \"signature\"";
    return std::nullopt;
  }
  offer.notes = str(doc, "notes");
  offer.pub_date = str(doc, "pub_date");
  // Comes last because `entry` refers into doc.
  offer.raw = std::move(doc);
  return offer;
}

std::optional<std::string> check_package(std::string_view public_key, std::string_view signature_text,
                                         std::string_view package, std::string_view expected_version,
                                         std::string_view platform) {
  std::string err;
  auto key = parse_public_key(public_key, &err);
  if (!key) return err;
  auto sig = parse_signature(signature_text, &err);
  if (!sig) return err;
  if (auto bad = verify(*key, *sig, package)) return bad;
  // Read only after verify, which is what authenticates the comment.
  std::string signed_for = signed_version(*sig);
  if (signed_for.empty()) return std::string("signature: names no version");
  // Plain text equality, stricter than compare_versions: "v1.2.3" and "1.2.3" differ here. It
  // keeps a genuinely signed older package from being installed under a newer number.
  if (signed_for != expected_version)
    return "signature: made for version " + signed_for + ", not " + std::string(expected_version);
  if (auto signed_platform = trusted_field(*sig, "platform"); signed_platform && *signed_platform != platform)
    return "signature: made for platform " + *signed_platform + ", not " + std::string(platform);
  return std::nullopt;
}

}  // namespace zv::updater
