// Registration, login, token refresh and logout.
#include "routes.hpp"

namespace ds {

namespace {
std::string text(const json& b, const char* k) {
  auto it = b.find(k);
  return it != b.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Runs a password check under the caller address's login limit; a refused attempt answers 429
// with Retry-After and costs no password hash.
template <class F>
Response guarded(Services& s, const Ctx& c, F&& attempt) {
  if (int wait = s.logins.admit(c.req.remote, Services::wall_ms())) return too_many(wait);
  try {
    Response r = attempt();
    s.logins.succeeded(c.req.remote);
    return r;
  } catch (const ApiFailure& f) {
    // Wrong account or password; the wait counts from the answer, not from before the hash.
    if (f.code == 1010) s.logins.failed(c.req.remote, Services::wall_ms());
    throw;
  }
}
}  // namespace

void register_auth_routes(Router& r, Services& s) {
  const std::string a = std::string(kApi) + "/auth";
  r.add("POST", a + "/register", Access::Public, [&s](Ctx& c) {
    if (int wait = s.logins.admit(c.req.remote, Services::wall_ms())) return too_many(wait);
    json b = c.body();
    int64_t id = s.auth.register_account(b);
    auto acc = s.auth.account(id);
    return ok({{"id", id}, {"username", acc->username}, {"nickname", acc->nickname}, {"email", acc->email}});
  });
  r.add("POST", a + "/login", Access::Public, [&s](Ctx& c) {
    json b = c.body();
    std::string account = text(b, "account");
    auto x = account.find_first_not_of(' ');
    account = x == std::string::npos ? "" : account.substr(x, account.find_last_not_of(' ') - x + 1);
    return guarded(s, c, [&] { return ok(s.auth.login(account, text(b, "password")).to_json()); });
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
