// token_store, token_load and token_clear: one credential-store entry per account.
// Secrets pass through untouched and never reach a log.
#include <exception>
#include <functional>

#include "commands/commands.h"
#include "net/text.h"
#include "platform/credential_store.h"
#include "platform/serial_worker.h"

namespace zv::commands {

using bridge::Outcome;

namespace {

// The store's limits, kept the same on every platform.
constexpr size_t kMaxSecretUtf16 = 1280;
constexpr size_t kMaxAccountBytes = 513;

// Returns the cause when the account cannot be used, or nothing when it can. The three synchronous
// calls run it before they touch the store, so a name refused for storing is refused for loading
// and clearing too.
std::optional<std::string> check_account(const std::string& account) {
  if (account.empty()) return "the account is empty";
  // The limit counts bytes, not characters: 200 characters of three bytes each make 600 and are
  // refused.
  if (account.size() > kMaxAccountBytes)
    return "the account is longer than " + std::to_string(kMaxAccountBytes) + " bytes";
  // A std::string can hold a NUL, but a C interface would stop reading there, and two different
  // accounts could end up as the same entry.
  if (account.find('\0') != std::string::npos) return "the account contains a NUL character";
  if (!net::is_valid_utf8(account)) return "the account is not valid UTF-8";
  return std::nullopt;
}

// One worker for both windows: a write and a later read arrive in order.
platform::SerialWorker& worker() {
  static platform::SerialWorker w;
  return w;
}

// Queues the call and answers from the worker thread. `context` is kept as a bare pointer, so it
// must outlive the job; the callers pass string literals.
void off_main(const char* context, std::function<Outcome()> call, bridge::Respond respond) {
  worker().post([context, call = std::move(call), respond = std::move(respond)] {
    Outcome o;
    try {
      o = call();
    } catch (const std::exception& e) {
      // An exception becomes a failure, so the caller still gets its answer.
      o = Outcome::failure(std::string(context) + ": " + e.what());
    }
    // This stands outside the try block, so an exception from respond itself cannot lead to a
    // second answer.
    respond(std::move(o));
  });
}

}  // namespace

Outcome token_store(const std::string& account, const std::string& secret, platform::CredentialStore& store) {
  if (auto cause = check_account(account)) return Outcome::failure("keyring entry: " + *cause);
  if (!net::is_valid_utf8(secret)) return Outcome::failure("keyring store: the secret is not valid UTF-8");
  // The limit counts UTF-16 units, where a character beyond U+FFFF takes two: 640 such characters
  // make 1280 and fit, 641 do not. The UTF-8 check comes first so that the count runs on
  // well-formed text.
  if (net::utf16_length(secret) > kMaxSecretUtf16)
    return Outcome::failure("keyring store: the secret is longer than " + std::to_string(kMaxSecretUtf16) +
                            " UTF-16 code units");
  if (auto cause = store.store(account, secret)) return Outcome::failure("keyring store: " + *cause);
  return Outcome::success();
}

Outcome token_load(const std::string& account, platform::CredentialStore& store) {
  if (auto cause = check_account(account)) return Outcome::failure("keyring entry: " + *cause);
  platform::LoadResult r = store.load(account);
  switch (r.kind) {
    case platform::LoadResult::Kind::found:
      // The entry may hold bytes that were not written through token_store, and a JSON answer can
      // carry only valid UTF-8.
      if (!net::is_valid_utf8(r.secret)) return Outcome::failure("keyring load: the stored secret is not valid text");
      return Outcome::success(std::move(r.secret));
    case platform::LoadResult::Kind::missing:
      // No entry is a success with null, which lets the document tell "nothing stored" from a
      // store that failed.
      return Outcome::success(nullptr);
    case platform::LoadResult::Kind::failed:
      break;
  }
  return Outcome::failure("keyring load: " + r.cause);
}

Outcome token_clear(const std::string& account, platform::CredentialStore& store) {
  if (auto cause = check_account(account)) return Outcome::failure("keyring entry: " + *cause);
  if (auto cause = store.clear(account)) return Outcome::failure("keyring clear: " + *cause);
  return Outcome::success();
}

void token_store(std::string account, std::string secret, bridge::Respond respond, platform::CredentialStore& store) {
  // The closure owns the strings because it runs after this function has returned; the store is
  // held by reference only. Passing the store without a Respond selects the synchronous overload
  // above, not this function again.
  off_main(
      "keyring store",
      [account = std::move(account), secret = std::move(secret), &store] {
        return token_store(account, secret, store);
      },
      std::move(respond));
}

void token_load(std::string account, bridge::Respond respond, platform::CredentialStore& store) {
  off_main(
      "keyring load", [account = std::move(account), &store] { return token_load(account, store); },
      std::move(respond));
}

void token_clear(std::string account, bridge::Respond respond, platform::CredentialStore& store) {
  off_main(
      "keyring clear", [account = std::move(account), &store] { return token_clear(account, store); },
      std::move(respond));
}

}  // namespace zv::commands
