/*
 * Registers accounts, checks passwords and hands out paired access and refresh tokens, with
 * accounts, tokens and avatars kept as rows behind one shared Store. Registration runs check,
 * hash, insert; login runs lookup, verify, issue; the store steps and the hashing steps are
 * separate so that a caller can run them apart. Later requests present a raw token, which is
 * digested and matched against the tokens table. ensure_schema must have run on the database
 * before the other store-backed methods. Refusals leave as ApiFailure with an HTTP status, a
 * service code and a message, while plain lookups return an empty optional.
 */
#include "auth.hpp"

#include <sodium.h>

#include <chrono>
#include <regex>

namespace ds {

// Holds the store by reference, so it must outlive this object. The lifetimes are in seconds
// although the clock counts milliseconds. sodium_init returns 1 when the library is already
// initialised, so only a negative result is a failure and several instances can coexist.
Auth::Auth(Store& store, int access_ttl_s, int refresh_ttl_s, std::function<int64_t()> now_ms)
    : store_(store), access_ttl_(access_ttl_s), refresh_ttl_(refresh_ttl_s), now_ms_(std::move(now_ms)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium init failed");
}

// Milliseconds since the epoch, from the injected clock when one was given, which lets a caller
// move time to exercise expiry.
int64_t Auth::now() const {
  if (now_ms_) return now_ms_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Can be run at every start, but IF NOT EXISTS leaves an existing table as it is: a column added
// here does not reach an older database. NOCASE on username and email makes both the UNIQUE checks
// and the equality lookups ignore ASCII case, so "Bob" and "bob" are one account.
void Auth::ensure_schema() {
  store_.exec(
      "CREATE TABLE IF NOT EXISTS accounts ("
      " id INTEGER PRIMARY KEY AUTOINCREMENT,"
      " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
      " email TEXT UNIQUE COLLATE NOCASE,"
      " nickname TEXT NOT NULL,"
      " pw_hash TEXT NOT NULL,"
      " birth_date TEXT, residence_region TEXT,"
      " utm_source TEXT, utm_medium TEXT, utm_campaign TEXT,"
      " avatar_version INTEGER NOT NULL DEFAULT 0,"
      " created_at INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS tokens ("
      " digest TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),"
      " kind TEXT NOT NULL, pair TEXT NOT NULL, expires_at INTEGER NOT NULL,"
      " revoked INTEGER NOT NULL DEFAULT 0);"
      "CREATE INDEX IF NOT EXISTS tokens_pair ON tokens(pair);"
      "CREATE TABLE IF NOT EXISTS avatars ("
      " account_id INTEGER PRIMARY KEY REFERENCES accounts(id), mime TEXT NOT NULL, bytes BLOB NOT NULL);");
}

// Unkeyed and unsalted on purpose of lookup: the same token must give the same text each time to
// be found by equality. 32 bytes become 64 hex digits plus the terminator, hence 65.
std::string Auth::digest(const std::string& token) {
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

// 32 random bytes encode to 43 unpadded characters, so an "at_" token is 46 long. The URL-safe
// alphabet needs no escaping in a query string.
std::string Auth::random_token(const char* prefix) {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(b64, sizeof b64, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return std::string(prefix) + b64;
}

std::string Auth::password_problem(const std::string& pw) {
  bool letter = false, digit = false;
  // The unsigned type matters: passing a negative char, such as a UTF-8 byte, to isalpha or
  // isdigit is undefined.
  for (unsigned char c : pw) {
    if (std::isalpha(c)) letter = true;
    if (std::isdigit(c)) digit = true;
  }
  // Lengths are in bytes, not characters. "abc12" fails with 5, "abc123" passes.
  if (pw.size() < 6 || !letter || !digit) return "密码强度不足：至少 6 位，且需同时包含字母和数字";
  if (pw.size() > 128) return "密码过长";
  return {};
}

// A missing key, a non-string value and pure whitespace all come back as an empty string, so
// callers have one case to handle. "  bob " gives a = 2 and e = 4, hence substr(2, 3), "bob".
static std::string text_field(const json& b, const char* key) {
  auto it = b.find(key);
  if (it == b.end() || !it->is_string()) return {};
  std::string s = it->get<std::string>();
  auto a = s.find_first_not_of(" \t\r\n");
  auto e = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, e - a + 1);
}

// The order of the checks decides which error a body with several problems gets; the store is
// queried only once the form is valid. A body that is not an object reads as having no fields and
// stops at the terms check.
Auth::NewAccount Auth::check_registration(const json& b) {
  NewAccount a;
  a.username = text_field(b, "username");
  a.nickname = text_field(b, "nickname");
  a.email = text_field(b, "email");
  a.birth = text_field(b, "birthDate");
  a.region = text_field(b, "residenceRegion");
  // Taken as sent, without trimming, because login compares the password untrimmed too.
  a.password = b.contains("password") && b["password"].is_string() ? b["password"].get<std::string>() : "";
  // Only the JSON boolean true counts; the string "true" or the number 1 is refused.
  if (!b.contains("termsAccepted") || b["termsAccepted"] != true)
    throw ApiFailure(400, 1004, "请先阅读并同意《平台服务协议》");
  static const std::regex user_re("^[A-Za-z0-9_]{3,32}$");
  if (!std::regex_match(a.username, user_re)) throw ApiFailure(400, 1005, "用户名需为 3-32 位字母、数字或下划线");
  static const std::regex mail_re("^[^@\\s]{1,64}@[^@\\s]+\\.[^@\\s]{2,}$");
  // The length test comes first, so the regex never runs on more than 254 bytes.
  if (!a.email.empty() && (a.email.size() > 254 || !std::regex_match(a.email, mail_re)))
    throw ApiFailure(400, 1006, "邮箱格式不正确");
  if (auto p = password_problem(a.password); !p.empty()) throw ApiFailure(400, 1003, p);
  if (a.nickname.empty()) a.nickname = a.username;
  // Counts bytes: 30 Chinese characters of 3 bytes each just fit. A nickname defaulted from the
  // username is at most 32.
  if (a.nickname.size() > 90) throw ApiFailure(400, 1007, "昵称过长");
  static const std::regex date_re("^\\d{4}-\\d{2}-\\d{2}$");
  if (!a.birth.empty() && !std::regex_match(a.birth, date_re)) throw ApiFailure(400, 1008, "出生日期格式不正确");
  if (a.region.empty()) a.region = "OTHER";
  if (a.region != "HK" && a.region != "MO" && a.region != "TW" && a.region != "OTHER")
    throw ApiFailure(400, 1009, "常住国家/地区不正确");
  a.utm_source = text_field(b, "utmSource");
  a.utm_medium = text_field(b, "utmMedium");
  a.utm_campaign = text_field(b, "utmCampaign");

  {
    // Gives the specific message early, before the costly hash; the UNIQUE constraint in
    // add_account has the final say.
    auto s = store_.prepare("SELECT 1 FROM accounts WHERE username = ?1");
    s.bind(1, a.username);
    if (s.step()) throw ApiFailure(409, 1001, "用户名已被注册");
  }
  if (!a.email.empty()) {
    auto s = store_.prepare("SELECT 1 FROM accounts WHERE email = ?1");
    s.bind(1, a.email);
    if (s.step()) throw ApiFailure(409, 1002, "邮箱已被注册");
  }
  return a;
}

// The result carries its own salt and cost settings, so verifying needs no other column. It is
// empty when libsodium cannot finish the hash, typically for lack of memory.
std::optional<std::string> Auth::hash_password(const std::string& password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::nullopt;
  return std::string(hash);
}

int64_t Auth::add_account(const NewAccount& a, const std::string& hash) {
  // Checked again: another registration of the name may have got in while this one hashed.
  auto s = store_.prepare(
      "INSERT INTO accounts (username, email, nickname, pw_hash, birth_date, residence_region, utm_source,"
      " utm_medium, utm_campaign, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  s.bind(1, a.username);
  // Stored as NULL because a UNIQUE column accepts many NULLs but only one empty string; otherwise
  // a second account without an e-mail would conflict.
  if (a.email.empty())
    s.bind_null(2);
  else
    s.bind(2, a.email);
  s.bind(3, a.nickname).bind(4, hash).bind(5, a.birth).bind(6, a.region);
  s.bind(7, a.utm_source).bind(8, a.utm_medium).bind(9, a.utm_campaign);
  s.bind(10, now());
  try {
    s.run();
  } catch (const StoreError&) {
    throw ApiFailure(409, 1001, "用户名或邮箱已被注册");
  }
  // Must be read before another insert goes through this store.
  return store_.last_insert_id();
}

int64_t Auth::register_account(const json& b) {
  const NewAccount a = check_registration(b);
  const auto hash = hash_password(a.password);
  if (!hash) throw ApiFailure(500, 500, "服务繁忙，请稍后再试");
  return add_account(a, *hash);
}

// Goes through normal registration, so the given values must pass the same rules, and an e-mail
// held by another username still throws.
void Auth::seed_account(const std::string& username, const std::string& email, const std::string& password) {
  auto s = store_.prepare("SELECT 1 FROM accounts WHERE username = ?1");
  s.bind(1, username);
  if (s.step()) return;
  register_account({{"username", username},
                    {"nickname", "演示账号"},
                    {"email", email},
                    {"password", password},
                    {"birthDate", "1990-01-01"},
                    {"residenceRegion", "OTHER"},
                    {"termsAccepted", true}});
}

TokenPair Auth::issue(int64_t account_id, std::string pair) {
  TokenPair tp;
  tp.access = random_token("at_");
  tp.refresh = random_token("rt_");
  tp.expires_in = access_ttl_;
  if (pair.empty()) pair = random_token("p");
  int64_t t = now();
  // One transaction, so a failure cannot leave an access token without its refresh token.
  store_.transaction([&] {
    auto ins =
        store_.prepare("INSERT INTO tokens (digest, account_id, kind, pair, expires_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    // Widened before multiplying: 30 days is 2,592,000 s, and times 1000 that exceeds a 32-bit
    // int.
    ins.bind_all(digest(tp.access), account_id, "access", pair, t + int64_t(access_ttl_) * 1000).run();
    auto ins2 =
        store_.prepare("INSERT INTO tokens (digest, account_id, kind, pair, expires_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    ins2.bind_all(digest(tp.refresh), account_id, "refresh", pair, t + int64_t(refresh_ttl_) * 1000).run();
  });
  return tp;
}

Auth::Credentials Auth::credentials(const std::string& account) {
  Credentials c;
  // Usernames cannot contain "@" and e-mails must, so the text can match by only one of the two
  // columns.
  auto s = store_.prepare("SELECT id, pw_hash FROM accounts WHERE username = ?1 OR email = ?1 LIMIT 1");
  s.bind(1, account);
  if (!s.step()) return c;
  c.id = s.col_int(0);
  c.hash = s.col_text(1);
  return c;
}

bool Auth::password_matches(const std::string& hash, const std::string& password) {
  if (hash.empty()) {
    // Same work and answer whether or not the account exists.
    static const std::string dummy = hash_password("x").value_or("");
    if (!dummy.empty()) (void)!crypto_pwhash_str_verify(dummy.c_str(), password.c_str(), password.size());
    return false;
  }
  return crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
}

TokenPair Auth::login(const std::string& account, const std::string& password) {
  if (account.empty() || password.empty()) throw ApiFailure(400, 1010, "请输入账号和密码");
  const Credentials c = credentials(account);
  // The password check stands first so that an unknown account still costs a verification; both
  // failures share one message.
  if (!password_matches(c.hash, password) || !c.id) throw ApiFailure(400, 1010, "账号或密码错误");
  return start_login(*c.id);
}

TokenPair Auth::refresh(const std::string& refresh_token) {
  if (refresh_token.empty()) throw ApiFailure(401, 401, "登录已失效，请重新登录");
  auto s = store_.prepare(
      "SELECT account_id, pair FROM tokens WHERE digest = ?1 AND kind = 'refresh' AND revoked = 0 AND expires_at > ?2");
  s.bind(1, digest(refresh_token)).bind(2, now());
  if (!s.step()) throw ApiFailure(401, 401, "登录已失效，请重新登录");
  int64_t id = s.col_int(0);
  std::string pair = s.col_text(1);
  // Only the used refresh token dies; its access token stays valid until its own expiry, so a
  // second window still holding it keeps working while it picks up the new pair.
  auto rv = store_.prepare("UPDATE tokens SET revoked = 1 WHERE digest = ?1 AND kind = 'refresh' AND revoked = 0");
  rv.bind(1, digest(refresh_token)).run();
  // The update repeats revoked = 0, so if two uses of one token both passed the select, only the
  // one that changed the row goes on.
  if (store_.changes() != 1) throw ApiFailure(401, 401, "登录已失效，请重新登录");
  // The new pair joins the login's group, so a logout also ends the access tokens rotated away.
  return issue(id, pair);
}

void Auth::logout(const std::string& access_token) {
  // Expiry and revocation are not tested, so an expired access token whose row remains can still
  // end its login, refresh tokens included.
  auto s = store_.prepare("SELECT pair FROM tokens WHERE digest = ?1 AND kind = 'access'");
  s.bind(1, digest(access_token));
  if (!s.step()) return;
  std::string pair = s.col_text(0);
  auto rv = store_.prepare("UPDATE tokens SET revoked = 1 WHERE pair = ?1");
  rv.bind(1, pair).run();
}

std::optional<int64_t> Auth::resolve(const std::string& access_token) {
  auto s = store_.prepare(
      "SELECT account_id FROM tokens WHERE digest = ?1 AND kind = 'access' AND revoked = 0 AND expires_at > ?2");
  s.bind(1, digest(access_token)).bind(2, now());
  if (!s.step()) return std::nullopt;
  return s.col_int(0);
}

std::optional<Account> Auth::account(int64_t id) {
  auto s =
      store_.prepare("SELECT id, username, nickname, IFNULL(email, ''), avatar_version FROM accounts WHERE id = ?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  Account a;
  a.id = s.col_int(0);
  a.username = s.col_text(1);
  a.nickname = s.col_text(2);
  a.email = s.col_text(3);
  int64_t v = s.col_int(4);
  // Version 0 means no avatar and leaves the URL empty. Each upload raises it, so v=1 becomes v=2
  // and a cached picture is not reused.
  if (v > 0) a.avatar_url = kApi + "/users/" + std::to_string(a.id) + "/avatar?v=" + std::to_string(v);
  return a;
}

std::string Auth::set_avatar(int64_t account_id, const std::string& mime, const std::string& bytes) {
  store_.transaction([&] {
    auto s = store_.prepare(
        "INSERT INTO avatars (account_id, mime, bytes) VALUES (?1, ?2, ?3)"
        " ON CONFLICT(account_id) DO UPDATE SET mime = excluded.mime, bytes = excluded.bytes");
    s.bind(1, account_id).bind(2, mime).bind(3, Blob{bytes}).run();
    auto u = store_.prepare("UPDATE accounts SET avatar_version = avatar_version + 1 WHERE id = ?1");
    u.bind(1, account_id).run();
  });
  // The id must belong to an existing account, as the optional is dereferenced directly.
  return account(account_id)->avatar_url;
}

std::optional<std::pair<std::string, std::string>> Auth::avatar(int64_t account_id) {
  auto s = store_.prepare("SELECT mime, bytes FROM avatars WHERE account_id = ?1");
  s.bind(1, account_id);
  if (!s.step()) return std::nullopt;
  return std::make_pair(s.col_text(0), s.col_text(1));
}

int Auth::purge_expired() {
  // The exact complement of the expires_at > now test in resolve and refresh, so no token still
  // accepted at that instant is deleted.
  auto s = store_.prepare("DELETE FROM tokens WHERE expires_at <= ?1");
  s.bind(1, now()).run();
  return store_.changes();
}

}  // namespace ds
