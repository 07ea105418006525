#pragma once
// Serving the embedded document on the application origin: path lookup with
// the single-page fallbacks, media types and the content-security policy.
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "assets/embedded.h"

namespace zv::assets {

// The policy text every page is served under, built from the deployment settings
// and the API base in effect (empty: the built-in one). The feed is opened by the
// page itself, so the API's origin is allowed in its ws/wss form; a release allows
// plain http/ws only on loopback.
std::string content_security_policy(const app::Deployment& d = app::deployment(),
                                    std::string_view api_base = {});

// Media type for a key, from its extension.
std::string_view media_type(std::string_view key);

// Percent-decodes; malformed escapes are kept as they are.
std::string percent_decode(std::string_view text);

struct Response {
  int status = 200;
  std::string key;         // the asset that answered
  std::string media_type;  // e.g. "text/html"
  std::string_view body;   // decompressed; valid as long as the table
  std::optional<std::string> csp;  // only on HTML
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets, std::string csp = content_security_policy());

  // The key that answers a request path (before query), or nullopt when even
  // "/index.html" is absent. The decoded path only indexes the table.
  std::optional<std::string> resolve(std::string_view request_path) const;

  // Status 404 only when no asset answers; 500 if stored data is corrupt.
  // An asset is decompressed on its first request and kept: a second window
  // or a reload costs no Brotli work.
  Response serve(std::string_view request_path) const;

 private:
  const std::string* decoded(const std::string& key) const;

  std::map<std::string, EmbeddedAsset, std::less<>> by_key_;
  std::string csp_;
  mutable std::mutex decoded_mutex_;
  mutable std::map<std::string, std::string, std::less<>> decoded_;  // nodes never move
};

// Brotli decompression of one asset; nullopt when the data is corrupt or its
// size differs from what was recorded.
std::optional<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace zv::assets
