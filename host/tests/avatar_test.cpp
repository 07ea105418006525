// upload_avatar against a real HTTP server on 127.0.0.1: the multipart body,
// its headers, and the refusals that must happen before any network activity.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "commands/commands.h"
#include "loopback_server.h"

using zv::bridge::Outcome;
using zv::test::HttpReply;
using zv::test::HttpRequest;
using zv::test::LoopbackServer;

namespace {

struct Part {
  std::string headers;  // the part's header block, CRLF-separated
  std::string content;
};

// Splits a multipart/form-data body by the boundary of the request's Content-Type.
std::vector<Part> parse_multipart(const HttpRequest& req) {
  // A missing header becomes an empty string, which has no boundary and so ends in an empty
  // result.
  const std::string type = req.header("Content-Type").value_or("");
  const std::string key = "boundary=";
  const size_t at = type.find(key);
  if (at == std::string::npos) return {};
  // Takes the rest of the header as the boundary, so it must be the last parameter and unquoted. A
  // boundary of "abc" gives the delimiter "--abc".
  const std::string delimiter = "--" + type.substr(at + key.size());
  std::vector<Part> parts;
  size_t pos = req.body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (req.body.compare(pos, 2, "--") == 0) break;  // closing delimiter
    pos += 2;                                        // CRLF after the delimiter
    const size_t head_end = req.body.find("\r\n\r\n", pos);
    // The CRLF before a delimiter belongs to the framing, so searching for both together keeps it
    // out of the content.
    const size_t next = req.body.find("\r\n" + delimiter, pos);
    // Broken framing gives no parts at all, which the callers notice when they require exactly
    // one.
    if (head_end == std::string::npos || next == std::string::npos) return {};
    // The 4 skips the blank line "\r\n\r\n". With head_end at 100 and next at 120 the content
    // starts at 104 and is 16 bytes long; for an empty file next is head_end + 4 and the length is
    // 0.
    parts.push_back({req.body.substr(pos, head_end - pos), req.body.substr(head_end + 4, next - head_end - 4)});
    // Steps over the CRLF only, so pos is on the delimiter again, as the top of the loop expects.
    pos = next + 2;
  }
  return parts;
}

// Encodes with padding and zero in the unused low bits, the canonical form that the refusal cases
// below show the command insists on.
std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts stop bytes from 0x80 up from being sign-extended where char is signed. "IMG" gives
    // 0x494D47, which splits into 18, 20, 53 and 7, so "SU1H".
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  // One byte left fills two digits: "x" is 0x78, which gives 30 and 0, so "eA==".
  if (bytes.size() - i == 1) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    // Two bytes left are 16 bits, spread over three digits of 6, so the last digit ends in two
    // zero bits.
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

// The tests point the command at their own server through an environment variable. That is shared
// by the whole process, so the fixture saves its value before each test and puts it back
// afterwards.
class Avatar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the pointer from getenv may not survive a later
    // setenv.
    if (const char* v = std::getenv("ZENTRO_API_BASE")) saved_ = v;
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so a variable that was absent is
    // removed again, not set to "".
    if (saved_)
      ::setenv("ZENTRO_API_BASE", saved_->c_str(), 1);
    else
      ::unsetenv("ZENTRO_API_BASE");
  }
  // Turns the callback style of upload_avatar into a plain call that returns the Outcome.
  static Outcome upload(std::string b64, std::string filename, std::string mime, std::string token) {
    return zv::test::await_outcome([&](zv::bridge::Respond r) {
      zv::commands::upload_avatar(std::move(b64), std::move(filename), std::move(mime), std::move(token), std::move(r));
    });
  }
  std::optional<std::string> saved_;
};

// One server takes all three uploads. The base ends in "///", yet the expected target has a single
// slash before "users", so trailing slashes must be dropped.
TEST_F(Avatar, UploadsExactlyTheDecodedBytesAsOneFilePart) {
  LoopbackServer server([](const HttpRequest&) {
    return HttpReply::make(200, R"({"code":0,"data":{"avatarUrl":"/a/1.png"}})", {"Retry-After: 5"});
  });
  ::setenv("ZENTRO_API_BASE", (server.base() + "/api/prognova///").c_str(), 1);

  std::string image;
  // Covers each byte value once, zero included. The counter is an int because an 8-bit one could
  // not reach 256.
  for (int i = 0; i < 256; ++i) image.push_back(static_cast<char>(i));
  image += "\r\n--not-a-boundary\r\n";  // body bytes that look like framing stay content

  struct Case {
    std::string bytes, filename, mime, token;
  };
  // The image is 276 bytes, a multiple of 3, so its base64 has no padding; the second row is 4
  // bytes and ends in "==". The last two rows add an empty token and an empty file, both of which
  // are still sent.
  const Case cases[] = {
      {image, "头像.png", "image/png", "tok-1"},
      {"\xFF\xD8\xFF\xE0", "avatar.jpg", "image/jpeg; q=\"a b\"", ""},
      {"", "empty.png", "image/png", "t"},
  };
  for (const auto& c : cases) {
    Outcome o = upload(base64(c.bytes), c.filename, c.mime, c.token);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value["status"], 200);
    EXPECT_EQ(o.value["body"], R"({"code":0,"data":{"avatarUrl":"/a/1.png"}})");
    EXPECT_TRUE(o.value["retryAfter"].is_null()) << "uploads do not read Retry-After";

    // The newest request is the one from this round, since the server keeps those of earlier rows
    // too.
    const HttpRequest got = server.requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/prognova/users/me/avatar");
    EXPECT_EQ(got.header("Authorization"), "Bearer " + c.token);
    // The line breaks on both sides pin the whole raw line, so with an empty token the space after
    // "Bearer" must still be there.
    EXPECT_NE(got.raw.find("\r\nAuthorization: Bearer " + c.token + "\r\n"), std::string::npos);
    // HTTP clients often add these three on their own; here none may be sent.
    EXPECT_EQ(got.header_count("Accept"), 0u);
    EXPECT_EQ(got.header_count("Expect"), 0u);
    EXPECT_EQ(got.header_count("User-Agent"), 0u);
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(got.header("Content-Type").value_or("").rfind("multipart/form-data; boundary=", 0), 0u);
    EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));

    const auto parts = parse_multipart(got);
    ASSERT_EQ(parts.size(), 1u) << got.body;
    EXPECT_NE(parts[0].headers.find("Content-Disposition: form-data; name=\"file\"; filename=\"" + c.filename + "\""),
              std::string::npos)
        << parts[0].headers;
    EXPECT_NE(parts[0].headers.find("Content-Type: " + c.mime), std::string::npos) << parts[0].headers;
    // A std::string comparison goes by length, so the zero byte in the image does not cut it
    // short.
    EXPECT_EQ(parts[0].content, c.bytes);
  }
}

// A reply with an error status is still an answer from the server: ok is true and the page gets
// status and body. Failures are kept for uploads that got no usable reply.
TEST_F(Avatar, ErrorStatusesAreReplies) {
  LoopbackServer server([](const HttpRequest&) {
    return HttpReply::make(413, R"({"code":413,"message":"图片过大"})", {"Retry-After: 30"});
  });
  ::setenv("ZENTRO_API_BASE", server.base().c_str(), 1);
  Outcome o = upload(base64(std::string(4096, 'x')), "big.png", "image/png", "t");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["status"], 413);
  EXPECT_EQ(o.value["body"], R"({"code":413,"message":"图片过大"})");
  EXPECT_TRUE(o.value["retryAfter"].is_null());
}

TEST_F(Avatar, InvalidInputIsRefusedBeforeAnyNetworkActivity) {
  // Would answer 200, so an input that slipped through would show up as a success.
  LoopbackServer server([](const HttpRequest&) { return HttpReply::make(200, "{}"); });
  ::setenv("ZENTRO_API_BASE", server.base().c_str(), 1);

  struct Case {
    std::string b64, mime, token, prefix;
  };
  // "aGVsbG8=" is "hello". Its last digit "8" is 60, binary 111100, with the two unused bits zero;
  // "9" is 61 and sets one of them, which makes "aGVsbG9=" non-canonical.
  const Case cases[] = {
      {"aGVsbG8$", "image/png", "t", "base64 decode: "},
      {"aGVsbG8", "image/png", "t", "base64 decode: "},   // padding missing
      {"aGVsbA=8", "image/png", "t", "base64 decode: "},  // data after padding
      {"aGVsbG9=", "image/png", "t", "base64 decode: "},  // non-canonical trailing bits
      {"aGVs bG8=", "image/png", "t", "base64 decode: "},
      {"aGVsbG8=", "png", "t", "mime: "},
      {"aGVsbG8=", "image/", "t", "mime: "},
      {"aGVsbG8=", "/png", "t", "mime: "},
      {"aGVsbG8=", "", "t", "mime: "},
      {"aGVsbG8=", "image /png", "t", "mime: "},
      {"aGVsbG8=", "image/png\r\nX-Injected: 1", "t", "mime: "},
      {"aGVsbG8=", "image/png; charset", "t", "mime: "},
      {"aGVsbG8=", "image/png; a=\"b\r\nc\"", "t", "mime: "},
      {"aGVsbG8=", "image/png", "t\r\nX-Injected: 1", "upload request: "},
  };
  for (const auto& c : cases) {
    Outcome o = upload(c.b64, "a.png", c.mime, c.token);
    EXPECT_FALSE(o.ok) << c.b64 << " " << c.mime;
    EXPECT_EQ(o.error.rfind(c.prefix, 0), 0u) << c.b64 << " " << c.mime << " -> " << o.error;
    // The prefix names only the stage, so the message must go on after it.
    EXPECT_GT(o.error.size(), c.prefix.size()) << "the cause is missing";
  }
  // Checked after the loop, so it covers all rows, and it counts connections, not just complete
  // requests.
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(Avatar, LineBreaksInTheFileNameNeverReachThePartHeader) {
  LoopbackServer server([](const HttpRequest&) { return HttpReply::make(200, "{}"); });
  ::setenv("ZENTRO_API_BASE", server.base().c_str(), 1);
  // Written as it stands, the quote would end the file name and the line breaks would start a
  // header and then the content.
  const std::string evil = "a.png\"\r\nContent-Type: text/html\r\n\r\n<script>\r\n";
  Outcome o = upload(base64("IMG"), evil, "image/png", "t");
  ASSERT_TRUE(o.ok) << o.error;
  const auto parts = parse_multipart(server.requests().back());
  ASSERT_EQ(parts.size(), 1u);
  // Exactly two header lines: the disposition and our media type.
  const std::string& h = parts[0].headers;
  // The first and the last line break are the same one, so the block has no more than two lines.
  // The Content-Type check below needs a break, which makes it exactly two.
  EXPECT_EQ(h.find("\r\n"), h.rfind("\r\n")) << h;
  EXPECT_EQ(h.rfind("Content-Disposition: form-data; name=\"file\"; filename=\"", 0), 0u) << h;
  EXPECT_NE(h.find("\r\nContent-Type: image/png"), std::string::npos) << h;
  EXPECT_EQ(parts[0].content, "IMG");
}

TEST_F(Avatar, TransportFailuresCarryTheUploadContext) {
  ::setenv("ZENTRO_API_BASE", ("http://127.0.0.1:" + std::to_string(LoopbackServer::closed_port())).c_str(), 1);
  Outcome o = upload(base64("x"), "a.png", "image/png", "t");
  EXPECT_FALSE(o.ok);
  // The same prefix as for a refused token, so the page cannot tell the two apart by the prefix
  // alone.
  EXPECT_EQ(o.error.rfind("upload request: ", 0), 0u) << o.error;
}

TEST_F(Avatar, RedirectsComeBackAndRepliesOverTheCapFail) {
  // The image and the token go to the API base only, and a reply is kept only up to the cap.
  LoopbackServer other([](const HttpRequest&) { return HttpReply::make(200, "collected"); });
  // Atomic because the test sets it while the server may read it from another thread. It is
  // declared before the server, as is other, since the handler refers to both.
  std::atomic<bool> big_reply{false};
  LoopbackServer server([&](const HttpRequest&) {
    // 16,777,217 bytes, one more than 16 MiB.
    if (big_reply) return HttpReply::make(200, std::string((16u << 20) + 1, 'x'));
    // 307 tells a client to repeat the same method and body at the new address, so following it
    // would send the image and the token to the other server.
    return HttpReply::make(307, "{}", {"Location: " + other.base() + "/collect"});
  });
  ::setenv("ZENTRO_API_BASE", server.base().c_str(), 1);

  Outcome moved = upload(base64("IMG"), "a.png", "image/png", "secret-token");
  ASSERT_TRUE(moved.ok) << moved.error;
  EXPECT_EQ(moved.value["status"], 307);
  // The 307 itself is the reply, and the second server was not asked for anything.
  EXPECT_EQ(other.requests().size(), 0u);

  big_reply = true;
  Outcome big = upload(base64("IMG"), "a.png", "image/png", "t");
  EXPECT_FALSE(big.ok);
  EXPECT_EQ(big.error, "upload request: reply too large");
}

}  // namespace
