#pragma once
// The viewer's update server: /update/viewer-cn/manifest.json, policy.json and package
// files, read from a release directory (see scripts/release.sh). Without a directory it
// offers nothing newer and an empty policy, so a viewer pointed at the demo stays put.
#include <filesystem>
#include <optional>
#include <string>

#include "http_types.hpp"

namespace ds::updates {

inline constexpr std::string_view kPrefix = "/update/viewer-cn/";

class UpdateServer {
 public:
  explicit UpdateServer(std::string dir = {});

  // Answers requests under kPrefix; nullopt for any other path.
  std::optional<Response> handle(const Request& req) const;

  // The file under the release directory for a relative name, or nullopt when the
  // name leaves the directory, names a hidden file or nothing regular.
  std::optional<std::filesystem::path> resolve(const std::string& rel) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:

  std::filesystem::path dir_;  // canonical; empty when none was given
};

}  // namespace ds::updates
