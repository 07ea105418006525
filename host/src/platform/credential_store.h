#pragma once
// The operating system's credential store, one secret text per (service, account).
// Implementations report a missing entry apart from every other outcome: a locked
// or unreachable store is a failure, never "no entry".
#include <optional>
#include <string>
#include <string_view>

namespace zv::platform {

inline constexpr std::string_view kCredentialService = "com.zentrovia.viewer.cn";

struct LoadResult {
  enum class Kind { found, missing, failed };
  Kind kind = Kind::failed;
  std::string secret;  // when found
  std::string cause;   // when failed
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Creates the entry or overwrites its secret; returns the cause on failure.
  virtual std::optional<std::string> store(std::string_view account, std::string_view secret) = 0;
  virtual LoadResult load(std::string_view account) = 0;
  // Deletes the entry; a missing entry is a success. Returns the cause on failure.
  virtual std::optional<std::string> clear(std::string_view account) = 0;
};

// The store of this platform (Secret Service through libsecret on Linux).
CredentialStore& system_credential_store();

}  // namespace zv::platform
