// Registration, login, token refresh and logout.
#include "routes.hpp"

namespace ds {

namespace {
std::string text(const json& b, const char* k) {
  auto it = b.find(k);
  return it != b.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr int kBusyRetryS = 1;

Response hashing_busy() {
  Response r = fail(503, 503, "服务繁忙，请稍后再试", json{{"retryAfter", kBusyRetryS}});
  r.headers.emplace("Retry-After", std::to_string(kBusyRetryS));
  return r;
}

// Runs `work` (a password hash, tens of milliseconds) on the hashing pool, then `then(result)`
// back on the store lane, whose reply is the answer; the store lane serves other requests
// meanwhile. With the pool's queue full the answer is 503 with Retry-After at once.
template <class Work, class Then>
Response off_the_store_lane(Services& s, Work work, Then then) {
  Response r;
  r.later = [&s, work = std::move(work), then = std::move(then)](Finish done) {
    const bool queued = s.run_hash([&s, work, then, done] {
      auto result = work();
      s.run_on_store([then, result = std::move(result), done] {
        Response reply;
        try {
          reply = then(result);
        } catch (...) {
          reply = current_failure();
        }
        done(std::move(reply));
      });
    });
    if (!queued) done(hashing_busy());
  };
  return r;
}
}  // namespace

void register_auth_routes(Router& r, Services& s) {
  const std::string a = std::string(kApi) + "/auth";
  // Registrations count against the same per-address limit as password attempts: each costs a hash.
  r.add("POST", a + "/register", Access::Public, [&s](Ctx& c) {
    if (int wait = s.logins.admit(c.req.remote, Services::wall_ms())) return too_many(wait);
    Auth::NewAccount acc = s.auth.check_registration(c.body());
    const std::string password = acc.password;
    return off_the_store_lane(
        s, [password] { return Auth::hash_password(password); },
        [&s, acc](const std::optional<std::string>& hash) {
          if (!hash) throw ApiFailure(500, 500, "服务繁忙，请稍后再试");
          const int64_t id = s.auth.add_account(acc, *hash);
          auto made = s.auth.account(id);
          return ok({{"id", id}, {"username", made->username}, {"nickname", made->nickname}, {"email", made->email}});
        });
  });
  r.add("POST", a + "/login", Access::Public, [&s](Ctx& c) {
    json b = c.body();
    std::string account = text(b, "account");
    auto x = account.find_first_not_of(' ');
    account = x == std::string::npos ? "" : account.substr(x, account.find_last_not_of(' ') - x + 1);
    const std::string password = text(b, "password"), remote = c.req.remote;
    // A refused attempt answers 429 with Retry-After and costs no password hash.
    if (int wait = s.logins.admit(remote, Services::wall_ms())) return too_many(wait);
    if (account.empty() || password.empty()) {
      s.logins.failed(remote, Services::wall_ms());
      throw ApiFailure(400, 1010, "请输入账号和密码");
    }
    const Auth::Credentials who = s.auth.credentials(account);
    return off_the_store_lane(
        s, [hash = who.hash, password] { return Auth::password_matches(hash, password); },
        [&s, id = who.id, remote](bool matches) {
          // Wrong account or password; the wait counts from the answer, not from before the hash.
          if (!matches || !id) {
            s.logins.failed(remote, Services::wall_ms());
            throw ApiFailure(400, 1010, "账号或密码错误");
          }
          s.logins.succeeded(remote);
          return ok(s.auth.start_login(*id).to_json());
        });
  });
  r.add("POST", a + "/refresh", Access::Public, [&s](Ctx& c) {
    json b = c.body();
    return ok(s.auth.refresh(text(b, "refreshToken")).to_json());
  });
  r.add("POST", a + "/logout", Access::Account, [&s](Ctx& c) {
    s.auth.logout(c.token);
    s.feed.drop_token(c.token);  // its feed goes too
    return ok(nullptr);
  });
}

}  // namespace ds
