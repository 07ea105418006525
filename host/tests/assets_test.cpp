// Serving the embedded document: lookup with fallbacks, media types, policy.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/serve.h"

using namespace zv::assets;

namespace {

// Owns the bytes behind one table entry. SetUp hands data.data() to an EmbeddedAsset, so a Packed
// has to outlive the tables built over it, and its vector must not be resized after that.
struct Packed {
  std::string key;
  std::string raw;
  std::vector<uint8_t> data;
};

// A table like the built document's: page, script, style sheet (plus a nested
// page to exercise the ".html" and "/index.html" steps).
class AssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Position matters here: the tests below use index 0 as the skeleton page and index 2 as the
    // style sheet, so further documents belong at the end.
    add("/index.html", "<!doctype html><html lang=\"zh-CN\"><div id=\"app\"></div></html>");
    add("/assets/index-AbC123.js", "console.log('实时看盘');");
    add("/assets/index-DSnl-q4e.css", ":root{--bg:#0f172a}");
    add("/help.html", "<p>help</p>");
    add("/docs/index.html", "<p>docs</p>");
    // Entries are taken in a second pass, once packed_ has stopped growing, so no later push_back
    // relocates what they were built from.
    for (auto& p : packed_) entries_.push_back({p.key, p.data.data(), p.data.size(), p.raw.size()});
  }
  // Must keep returning void, because ASSERT_TRUE leaves the function with a bare return. A failed
  // compression therefore skips the push_back.
  void add(std::string key, std::string raw) {
    Packed p{std::move(key), std::move(raw), {}};
    // The encoder writes into a fixed buffer and fails when it runs out of room, so the buffer
    // starts at the worst-case size and is trimmed afterwards.
    p.data.resize(BrotliEncoderMaxCompressedSize(p.raw.size()) + 16);
    // In and out parameter: the capacity going in, the number of bytes written coming out.
    size_t n = p.data.size();
    ASSERT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, p.raw.size(),
                                      reinterpret_cast<const uint8_t*>(p.raw.data()), &n, p.data.data()));
    // Cuts the buffer to the bytes really written, since data.size() becomes the compressed size
    // recorded in the entry.
    p.data.resize(n);
    packed_.push_back(std::move(p));
  }
  std::vector<Packed> packed_;
  std::vector<EmbeddedAsset> entries_;
};

// Each row gives a request path and the table key it must end at. "/help" is no key itself but
// matches with ".html" added, "/docs" matches with "/index.html" added, and a path that matches in
// no form ends at the skeleton "/index.html".
TEST_F(AssetsTest, ResolvesPathsWithTheFallbackSteps) {
  AssetTable table(entries_, "policy");
  const struct {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/orders", "/index.html"},  // unknown route of the page lands on the skeleton
      {"/orders/", "/index.html"},
      {"/assets/index-DSnl-q4e.css", "/assets/index-DSnl-q4e.css"},
      {"/assets/index-DSnl-q4e.css/", "/assets/index-DSnl-q4e.css"},  // one trailing "/" is stripped
      {"/assets/index-DSnl-q4e.css//", "/index.html"},                // only one
      {"/assets/index%2DDSnl-q4e.css", "/assets/index-DSnl-q4e.css"},  // percent-decoded
      {"/help", "/help.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/missing.js", "/index.html"},
      {"/../../etc/passwd", "/index.html"},  // decoded paths only index the table
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"/assets/index-AbC123.js%00.png", "/index.html"},
  };
  for (const auto& c : cases) {
    auto key = table.resolve(c.path);
    // Fatal on purpose: the next line dereferences the optional, which must not happen when it is
    // empty.
    ASSERT_TRUE(key.has_value()) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
  }
}

TEST_F(AssetsTest, ServesDecompressedBodiesWithMediaTypeAndPolicyOnHtmlOnly) {
  AssetTable table(entries_, "the-policy");
  // "/orders" has no entry, so this reply comes through the fallback to the skeleton. It is a
  // plain 200 with the page's media type and policy.
  auto page = table.serve("/orders");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html");
  // Comparing with the text from before compression shows that the body was decompressed and is
  // complete.
  EXPECT_EQ(page.body, packed_[0].raw);
  ASSERT_TRUE(page.csp.has_value());
  EXPECT_EQ(*page.csp, "the-policy");

  auto css = table.serve("/assets/index-DSnl-q4e.css");
  EXPECT_EQ(css.media_type, "text/css");
  EXPECT_EQ(css.body, ":root{--bg:#0f172a}");
  EXPECT_FALSE(css.csp.has_value());

  auto js = table.serve("/assets/index-AbC123.js");
  EXPECT_EQ(js.media_type, "text/javascript");
  EXPECT_EQ(js.body, "console.log('实时看盘');");
  EXPECT_FALSE(js.csp.has_value());

  // A second request answers from the text decompressed the first time.
  auto again = table.serve("/assets/index-AbC123.js");
  EXPECT_EQ(again.body, js.body);
  // Equal content alone would also hold after a second decompression. Equal addresses while both
  // replies are alive show that they share one buffer.
  EXPECT_EQ(again.body.data(), js.body.data());
}

TEST_F(AssetsTest, WithoutTheSkeletonAnUnknownPathIsNotFound) {
  // Copying an entry copies its pointer, not the compressed bytes; packed_ still owns those.
  std::vector<EmbeddedAsset> only_css = {entries_[2]};
  AssetTable table(only_css, "p");
  // With no "/index.html" in the table the last fallback finds nothing, so resolve() returns an
  // empty optional and serve() turns that into 404. Exact keys still work.
  EXPECT_FALSE(table.resolve("/orders").has_value());
  EXPECT_EQ(table.serve("/orders").status, 404);
  EXPECT_EQ(table.serve("/assets/index-DSnl-q4e.css").status, 200);
}

// Both halves use a key that resolves but a body that cannot be produced, which is why the status
// is 500 and not 404.
TEST_F(AssetsTest, CorruptOrMisrecordedDataIsNotServed) {
  // A copy, so that entries_[0] stays intact for the second half.
  auto bad = entries_[0];
  // The page is 61 bytes long, so the entry now claims 62 while the data still decodes to 61.
  bad.original_size += 1;  // recorded size disagrees with the data
  std::vector<EmbeddedAsset> one = {bad};
  EXPECT_EQ(AssetTable(one, "p").serve("/").status, 500);
  // Same compressed length as the real data, so that only the content differs. The vector has to
  // stay alive while the table reads through bad.data.
  std::vector<uint8_t> garbage(bad.size, 0xff);
  // Starts again from the good entry to drop the altered original_size; otherwise the second 500
  // could still come from the size mismatch.
  bad = entries_[0];
  bad.data = garbage.data();
  one = {bad};
  EXPECT_EQ(AssetTable(one, "p").serve("/").status, 500);
}

TEST(MediaType, ByExtension) {
  EXPECT_EQ(media_type("/index.html"), "text/html");
  EXPECT_EQ(media_type("/assets/a.js"), "text/javascript");
  EXPECT_EQ(media_type("/assets/a.css"), "text/css");
  EXPECT_EQ(media_type("/assets/logo.svg"), "image/svg+xml");
  // The dot belongs to a directory name. Only a dot in the last path segment starts an extension,
  // so this name has none and gets the generic type.
  EXPECT_EQ(media_type("/a.dir/noext"), "application/octet-stream");
  EXPECT_EQ(media_type("/x.unknown"), "application/octet-stream");
}

TEST(PercentDecode, KeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  // Three escapes form the three UTF-8 bytes of one character, so decoding works byte by byte.
  EXPECT_EQ(percent_decode("/%E5%AE%9E"), "/实");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  // "%zz" has no hex digits and "%4" is one digit short; both are copied through unchanged, like
  // the lone "%" above.
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

// Compares the whole header, so order, spacing and separators count. Each web domain gives an
// https source for the bare and the www host, the API server gives an http and ws pair, and the
// www hosts follow once more with wss.
TEST(ContentPolicy, DirectivesInOrderFromTheDeploymentSettings) {
  zv::app::Deployment d;
  d.api_server = "10.0.0.5:9000";
  d.web_domain = "zentrovia.example";
  d.web_domain_second = "zentrovia.test";
  const std::string csp = content_security_policy(d);
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src 'self' "
            "https://zentrovia.example https://www.zentrovia.example https://zentrovia.test "
            "https://www.zentrovia.test http://10.0.0.5:9000 ws://10.0.0.5:9000 "
            "wss://www.zentrovia.example wss://www.zentrovia.test; worker-src 'self' blob:; font-src 'self' data:; "
            "base-uri 'none'; form-action 'none'");
  EXPECT_EQ(csp.find("wss://zentrovia."), std::string::npos);
}

// The connect-src entries that name the API, for the base in effect.
std::string api_sources(const zv::app::Deployment& d, std::string_view base) {
  const std::string csp = content_security_policy(d, base);
  // Cuts out what lies between the last https source of the web domains and the first wss one. The
  // cut keeps its leading space, hence the space at the start of each expected string. It works
  // only for deployments with these two domains.
  const size_t from = csp.find("https://www.zentrovia.test") + std::string_view("https://www.zentrovia.test").size();
  const size_t to = csp.find(" wss://www.zentrovia.example");
  return csp.substr(from, to - from);
}

TEST(ContentPolicy, AllowsOnlyTheApiBaseInEffect) {
  zv::app::Deployment dev;
  dev.api_server = "127.0.0.1:8787";
  dev.web_domain = "zentrovia.example";
  dev.web_domain_second = "zentrovia.test";
  // Copied from dev so that both share the web domains api_sources() searches for.
  zv::app::Deployment release = dev;
  release.release = true;
  release.api_scheme = "https";
  release.api_server = "api.zentrovia.example";
  struct Case {
    // A reference, so dev and release must outlive the table of cases.
    const zv::app::Deployment& d;
    std::string_view base;
    std::string_view sources;
  };
  const Case cases[] = {
      {dev, "", " http://127.0.0.1:8787 ws://127.0.0.1:8787"},
      // another port through ZENTRO_API_BASE: that port, and no other
      {dev, "http://127.0.0.1:40123/api/prognova",
       " http://127.0.0.1:8787 ws://127.0.0.1:8787 http://127.0.0.1:40123 ws://127.0.0.1:40123"},
      {dev, "http://127.0.0.1:8787/api/prognova", " http://127.0.0.1:8787 ws://127.0.0.1:8787"},
      {dev, "https://api.example.org/api/prognova?x#y",
       " http://127.0.0.1:8787 ws://127.0.0.1:8787 https://api.example.org wss://api.example.org"},
      // a base that could write policy text falls back to the built-in one
      {dev, "http://a.example;script-src *", " http://127.0.0.1:8787 ws://127.0.0.1:8787"},
      {dev, "http://u:p@a.example/", " http://127.0.0.1:8787 ws://127.0.0.1:8787"},
      {dev, "ftp://a.example/", " http://127.0.0.1:8787 ws://127.0.0.1:8787"},
      {release, "", " https://api.zentrovia.example wss://api.zentrovia.example"},
      // a release keeps plain http/ws for loopback only
      {release, "http://127.0.0.1:8787/api/prognova",
       " https://api.zentrovia.example wss://api.zentrovia.example http://127.0.0.1:8787 ws://127.0.0.1:8787"},
      {release, "http://[::1]:8787/api/prognova",
       " https://api.zentrovia.example wss://api.zentrovia.example http://[::1]:8787 ws://[::1]:8787"},
      {release, "http://10.0.0.5:9000/api/prognova", " https://api.zentrovia.example wss://api.zentrovia.example"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api_sources(c.d, c.base), c.sources) << c.base;
    const std::string csp = content_security_policy(c.d, c.base);
    if (c.d.release) {
      // nothing plain but loopback
      for (std::string_view plain : {" http://", " ws://"}) {
        for (size_t at = csp.find(plain); at != std::string::npos; at = csp.find(plain, at + 1)) {
          const std::string_view rest = std::string_view(csp).substr(at + plain.size());
          EXPECT_TRUE(zv::app::is_loopback_host(rest.substr(0, rest.find(' ')))) << csp;
        }
      }
    }
  }
}

TEST(Settings, LoopbackHosts) {
  // The whole 127.x.x.x range counts, with or without a port, but it must be four numbers up to
  // 255 with nothing except a port behind them. The same holds after "[::1]".
  const std::pair<std::string_view, bool> cases[] = {
      {"127.0.0.1", true},         {"127.0.0.1:8787", true}, {"127.1.2.3:1", true},   {"localhost:80", true},
      {"[::1]:8787", true},        {"[::1]", true},          {"128.0.0.1", false},    {"127.0.0.1.evil.example", false},
      {"127.0.0.256", false},      {"127.0.0", false},       {"localhost.example", false}, {"[::2]:1", false},
      {"[::1]x", false},           {"", false},              {"api.zentrovia.example", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(zv::app::is_loopback_host(host), loopback) << host;
}

TEST(Settings, AddressesFollowTheApiScheme) {
  zv::app::Deployment d;
  // The release flag is not touched here: scheme and server alone decide both addresses.
  d.api_scheme = "https";
  d.api_server = "api.zentrovia.example";
  EXPECT_EQ(zv::app::default_api_base(d), "https://api.zentrovia.example/api/prognova");
  EXPECT_EQ(zv::app::update_endpoint(d), "https://api.zentrovia.example/update/viewer-cn/manifest.json");
}

}  // namespace
