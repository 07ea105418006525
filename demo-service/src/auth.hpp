#pragma once
// Accounts and bearer tokens. Passwords are kept only as crypto_pwhash_str hashes; tokens are
// random and stored as BLAKE2b digests, so a copy of the database gives no usable token.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "http_types.hpp"
#include "store.hpp"

namespace ds {

struct TokenPair {
  std::string access;
  std::string refresh;
  int expires_in = 0;
  json to_json() const { return {{"accessToken", access}, {"refreshToken", refresh}, {"expiresIn", expires_in}}; }
};

struct Account {
  int64_t id = 0;
  std::string username, nickname, email, avatar_url;
};

class Auth {
 public:
  Auth(Store& store, int access_ttl_s, int refresh_ttl_s, std::function<int64_t()> now_ms = {});
  void ensure_schema();

  // Throws ApiFailure with the service's messages on invalid input or conflicts.
  int64_t register_account(const json& body);
  TokenPair login(const std::string& account, const std::string& password);

  // The same in steps, so that the password hash (the slow part) can run elsewhere: the store
  // steps on the store lane, the static ones on any thread.
  struct NewAccount {
    std::string username, nickname, email, birth, region, password, utm_source, utm_medium, utm_campaign;
  };
  NewAccount check_registration(const json& body);  // throws as register_account
  static std::optional<std::string> hash_password(const std::string& password);
  int64_t add_account(const NewAccount& a, const std::string& hash);  // throws on a conflict
  // The stored hash of an account name or e-mail (id empty and hash empty when there is none).
  struct Credentials {
    std::optional<int64_t> id;
    std::string hash;
  };
  Credentials credentials(const std::string& account);
  // False for an empty hash too, after the same work as for a real one.
  static bool password_matches(const std::string& hash, const std::string& password);
  TokenPair start_login(int64_t account_id) { return issue(account_id, {}); }
  TokenPair refresh(const std::string& refresh_token);
  void logout(const std::string& access_token);
  std::optional<int64_t> resolve(const std::string& access_token);
  // Deletes tokens past their expiry; returns how many.
  int purge_expired();
  std::optional<Account> account(int64_t id);
  // Creates the demo account unless it exists.
  void seed_account(const std::string& username, const std::string& email, const std::string& password);

  std::string set_avatar(int64_t account_id, const std::string& mime, const std::string& bytes);
  std::optional<std::pair<std::string, std::string>> avatar(int64_t account_id);  // (mime, bytes)

  static std::string password_problem(const std::string& pw);  // empty when acceptable

 private:
  // Tokens of one login share a group id (`pair`) across refreshes; empty starts a new login.
  TokenPair issue(int64_t account_id, std::string pair);
  static std::string digest(const std::string& token);
  static std::string random_token(const char* prefix);
  int64_t now() const;

  Store& store_;
  int access_ttl_, refresh_ttl_;
  std::function<int64_t()> now_ms_;
};

}  // namespace ds
