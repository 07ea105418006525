// Serving the embedded document: lookup with fallbacks, media types, policy.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/serve.h"

using namespace zv::assets;

namespace {

// Owns the bytes of one table entry. raw is kept beside the compressed data so that tests can
// compare served bodies with it.
struct Packed {
  std::string key;
  std::string raw;
  std::vector<uint8_t> data;
};

// A table like the built document's: page, script, style sheet (plus a nested
// page to exercise the ".html" and "/index.html" steps).
class AssetsTest : public ::testing::Test {
 protected:
  // The order matters: tests use index 0 for the page and index 2 for the style sheet. entries_ is
  // filled after the last add, when packed_ no longer grows, because the entries point into
  // buffers that packed_ owns.
  void SetUp() override {
    add("/index.html", "<!doctype html><html lang=\"zh-CN\"><div id=\"app\"></div></html>");
    add("/assets/index-AbC123.js", "console.log('实时看盘');");
    add("/assets/index-DSnl-q4e.css", ":root{--bg:#0f172a}");
    add("/help.html", "<p>help</p>");
    add("/docs/index.html", "<p>docs</p>");
    for (auto& p : packed_) entries_.push_back({p.key, p.data.data(), p.data.size(), p.raw.size()});
  }
  // Compresses raw with Brotli and stores it. A failed assertion here returns from add only, so
  // SetUp would go on without that entry.
  void add(std::string key, std::string raw) {
    Packed p{std::move(key), std::move(raw), {}};
    p.data.resize(BrotliEncoderMaxCompressedSize(p.raw.size()) + 16);
    // n goes in as the capacity of the buffer and comes back as the number of bytes written.
    size_t n = p.data.size();
    ASSERT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, p.raw.size(),
                                      reinterpret_cast<const uint8_t*>(p.raw.data()), &n, p.data.data()));
    // Trimmed because the vector's size becomes the compressed size recorded in the entry.
    p.data.resize(n);
    packed_.push_back(std::move(p));
  }
  std::vector<Packed> packed_;
  std::vector<EmbeddedAsset> entries_;
};

// Each path maps to the table key that should answer it. "/help" needs the ".html" step and
// "/docs" the "/index.html" step. "/assets/index-DSnl-q4e.css//" still ends in "/" after one is
// stripped, so it matches no key and gets the skeleton. The "%00" row shows that a decoded zero
// byte does not cut the path short, since that would have found the script.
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
    // Fatal, because the next line dereferences the key.
    ASSERT_TRUE(key.has_value()) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
  }
}

// An unknown route must get the same body and policy as the page itself, while the style sheet and
// script carry no policy.
TEST_F(AssetsTest, ServesDecompressedBodiesWithMediaTypeAndPolicyOnHtmlOnly) {
  AssetTable table(entries_, "the-policy");
  auto page = table.serve("/orders");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html");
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
  // Both responses are alive here, so equal addresses mean that they share one buffer; a fresh
  // copy would pass the comparison above but fail this one.
  EXPECT_EQ(again.body.data(), js.body.data());
}

// The fallback is an ordinary table entry: without "/index.html" an unknown route has no key and
// gives 404, and the entries that do exist are still served.
TEST_F(AssetsTest, WithoutTheSkeletonAnUnknownPathIsNotFound) {
  std::vector<EmbeddedAsset> only_css = {entries_[2]};
  AssetTable table(only_css, "p");
  EXPECT_FALSE(table.resolve("/orders").has_value());
  EXPECT_EQ(table.serve("/orders").status, 404);
  EXPECT_EQ(table.serve("/assets/index-DSnl-q4e.css").status, 200);
}

// In both halves the key is found but its data cannot be used, so the answer is 500 and not 404.
TEST_F(AssetsTest, CorruptOrMisrecordedDataIsNotServed) {
  auto bad = entries_[0];
  bad.original_size += 1;  // recorded size disagrees with the data
  std::vector<EmbeddedAsset> one = {bad};
  EXPECT_EQ(AssetTable(one, "p").serve("/").status, 500);
  std::vector<uint8_t> garbage(bad.size, 0xff);
  // Starts again from the good entry, so the recorded size is right and only the bytes are wrong.
  // garbage has the same length as the real data, so the entry never points past its buffer.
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
  // The dot belongs to a directory, so the extension must be taken from the last path segment
  // only.
  EXPECT_EQ(media_type("/a.dir/noext"), "application/octet-stream");
  EXPECT_EQ(media_type("/x.unknown"), "application/octet-stream");
}

// Decoding works byte by byte, so three escapes form one UTF-8 character. A "%" without two hex
// digits after it stays as it is: at the end of the text, before "zz", or with the single digit in
// "%4".
TEST(PercentDecode, KeepsMalformedEscapes) {
  EXPECT_EQ(percent_decode("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode("/%E5%AE%9E"), "/实");
  EXPECT_EQ(percent_decode("/100%"), "/100%");
  EXPECT_EQ(percent_decode("/%zz%4"), "/%zz%4");
}

TEST(ContentPolicy, DirectivesInOrderFromTheDeploymentSettings) {
  zv::app::Deployment d;
  d.api_server = "10.0.0.5:9000";
  d.web_domain = "zentrovia.example";
  d.web_domain_second = "zentrovia.test";
  const std::string csp = content_security_policy(d);
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src 'self' ipc: http://ipc.localhost "
            "https://zentrovia.example https://www.zentrovia.example https://zentrovia.test "
            "https://www.zentrovia.test http://10.0.0.5:9000 ws://127.0.0.1:* ws://10.0.0.5:9000 "
            "wss://www.zentrovia.example wss://www.zentrovia.test; worker-src 'self' blob:; font-src 'self' data:");
  EXPECT_EQ(csp.find("wss://zentrovia."), std::string::npos);
}

}  // namespace
