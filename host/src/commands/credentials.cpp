// token_store, token_load and token_clear: one credential-store entry per account.
// Secrets pass through untouched and never reach a log.
#include "commands/commands.h"
#include "net/text.h"
#include "platform/credential_store.h"

namespace zv::commands {

using bridge::Outcome;

namespace {

// The store's limits, kept the same on every platform.
constexpr size_t kMaxSecretUtf16 = 1280;
constexpr size_t kMaxAccountBytes = 513;

std::optional<std::string> check_account(const std::string& account) {
  if (account.empty()) return "the account is empty";
  if (account.size() > kMaxAccountBytes)
    return "the account is longer than " + std::to_string(kMaxAccountBytes) + " bytes";
  if (account.find('\0') != std::string::npos) return "the account contains a NUL character";
  if (!net::is_valid_utf8(account)) return "the account is not valid UTF-8";
  return std::nullopt;
}

}  // namespace

Outcome token_store(const std::string& account, const std::string& secret) {
  if (auto cause = check_account(account)) return Outcome::failure("keyring entry: " + *cause);
  if (!net::is_valid_utf8(secret)) return Outcome::failure("keyring store: the secret is not valid UTF-8");
  if (net::utf16_length(secret) > kMaxSecretUtf16)
    return Outcome::failure("keyring store: the secret is longer than " + std::to_string(kMaxSecretUtf16) +
                            " UTF-16 code units");
  if (auto cause = platform::system_credential_store().store(account, secret))
    return Outcome::failure("keyring store: " + *cause);
  return Outcome::success();
}

Outcome token_load(const std::string& account) {
  if (auto cause = check_account(account)) return Outcome::failure("keyring entry: " + *cause);
  platform::LoadResult r = platform::system_credential_store().load(account);
  switch (r.kind) {
    case platform::LoadResult::Kind::found:
      if (!net::is_valid_utf8(r.secret)) return Outcome::failure("keyring load: the stored secret is not valid text");
      return Outcome::success(std::move(r.secret));
    case platform::LoadResult::Kind::missing:
      return Outcome::success(nullptr);
    case platform::LoadResult::Kind::failed:
      break;
  }
  return Outcome::failure("keyring load: " + r.cause);
}

Outcome token_clear(const std::string& account) {
  if (auto cause = check_account(account)) return Outcome::failure("keyring entry: " + *cause);
  if (auto cause = platform::system_credential_store().clear(account))
    return Outcome::failure("keyring clear: " + *cause);
  return Outcome::success();
}

}  // namespace zv::commands
