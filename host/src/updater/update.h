#pragma once
// Update manifest, version order, and installing a verified package.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace zv::updater {

// Semantic versions: X.Y.Z with optional "-prerelease" and "+build" (an
// optional leading "v" is accepted). nullopt when unparsable.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct Offer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
  nlohmann::json raw;
};

// Reads a manifest for `platform`. Returns nullopt with *error empty when it
// offers nothing newer than `current`; nullopt with *error set when it is
// unusable (bad JSON, no version, no entry, entry without url or signature).
std::optional<Offer> read_manifest(std::string_view text, std::string_view platform, std::string_view current,
                                   std::string* error);

// Checks the package against the signature and the key, that the signed
// version equals `expected_version`, and, when the trusted comment names a
// "platform:" (releases signed so far name only the version), that it is
// `platform`. Returns an error message or nullopt.
std::optional<std::string> check_package(std::string_view public_key, std::string_view signature_text,
                                         std::string_view package, std::string_view expected_version,
                                         std::string_view platform = "linux-x86_64");

// Installing a package is replacing the running executable's file.
using platform::replace_file;

}  // namespace zv::updater
