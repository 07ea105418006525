// The URL opener's allow-list against friendly and hostile addresses.
#include <gtest/gtest.h>

#include "bridge/opener.h"

using namespace zv::bridge;

namespace {

// Gives the list one web domain that the cases expect to open (zentrovia.example) and a second one
// that they expect to be refused (zentrovia.test).
zv::app::Deployment deployment() {
  zv::app::Deployment d;
  d.api_server = "127.0.0.1:8787";
  d.web_domain = "zentrovia.example";
  d.web_domain_second = "zentrovia.test";
  // The entry carries a path, so it opens /checkout/ on this server and not the rest:
  // /api/prognova/x on the same host and port is refused.
  d.checkout_origins = {"http://127.0.0.1:8787/checkout/"};
  return d;
}

TEST(Opener, AllowList) {
  const auto list = opener_allow_list(deployment());
  // Scheme, host, port and path must all fit one entry. The host compares without regard to case
  // and an explicit :443 equals the https default, while a trailing dot, a backslash, a space, a
  // line break or an escaped dot in the host is refused. Dot segments are refused even under an
  // allowed prefix, plain or as %2e%2E.
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://checkout.stripe.com/c/pay/cs_test_123#frag", true},
      {"https://CHECKOUT.Stripe.com/pay", true},
      {"https://checkout.stripe.com:443/pay", true},
      {"https://pay.stripe.com/x", true},
      {"https://a.b.stripe.com/", true},
      {"https://www.paypal.com/checkoutnow?token=1", true},
      {"https://www.sandbox.paypal.com/", true},
      {"https://www.zentrovia.example/help", true},
      {"https://zentrovia.example", true},
      {"http://127.0.0.1:8787/checkout/pay/42?x=1", true},
      {"http://127.0.0.1:8787/update/viewer-cn/packages/zentrovia-viewer_0.2.0_amd64.deb", true},
      {"http://127.0.0.1:8787/update/viewer-cn/manifest.json", false},
      {"http://127.0.0.1:8787/update/viewer-cn/packages/../policy.json", false},
      // refused
      {"https://checkout.stripe.com.evil.example/", false},
      {"https://www.paypal.com@evil.example/", false},
      {"https://user:pw@www.paypal.com.evil.example/", false},
      {"http://checkout.stripe.com/", false},
      {"https://stripe.com/", false},  // the bare domain is not a subdomain of itself
      {"https://paypal.com/", false},
      {"https://evilstripe.com/", false},
      {"https://zentrovia.test/", false},
      {"https://www.zentrovia.test/", false},
      {"https://checkout.stripe.com:8443/", false},
      {"https://checkout.stripe.com./", false},
      {"https://checkout.stripe.com\\@evil.example/", false},
      {"https://checkout.stripe%2ecom/", false},
      {"https://check out.stripe.com/", false},
      {"https://www.paypal.com\n.evil.example/", false},
      {"ftp://checkout.stripe.com/", false},
      {"javascript:alert(1)", false},
      {"mailto:help@zentrovia.example", false},
      {"checkout.stripe.com/pay", false},
      {"https:checkout.stripe.com", false},
      {"", false},
      {"http://127.0.0.1:8787/api/prognova/x", false},
      {"http://127.0.0.1:8787/checkout/../api/prognova/x", false},
      {"http://127.0.0.1:8787/checkout/%2e%2E/api", false},
      {"http://127.0.0.1:8788/checkout/x", false},
      {"https://127.0.0.1:8787/checkout/x", false},
      {"http://localhost:8787/checkout/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_allows(c.url, list), c.allowed) << c.url;
}

// What stands before the "@" is user information, so the host is evil.example although the address
// begins like a known site.
TEST(Opener, ParsesTheHostAfterUserInformation) {
  auto u = parse_url("https://www.paypal.com@evil.example:8080/a/b?q#f");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "evil.example");
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(u->path, "/a/b");
}

// The "*." becomes the any_subdomain flag and is cut from the host, so eu.pay.example matches the
// stored pay.example.
TEST(Opener, ExtraEntriesFromTheSettings) {
  auto e = parse_opener_entry("https://*.pay.example/checkout/");
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->any_subdomain);
  EXPECT_EQ(e->host, "pay.example");
  EXPECT_EQ(e->path_prefix, "/checkout/");
  EXPECT_TRUE(opener_allows("https://eu.pay.example/checkout/1", {*e}));
  // The subdomain fits, but /account lies outside the /checkout/ prefix.
  EXPECT_FALSE(opener_allows("https://eu.pay.example/account", {*e}));
  // An entry with another scheme gives no value, so it can't be added to a list.
  EXPECT_FALSE(parse_opener_entry("ftp://x.example/").has_value());
}

}  // namespace
