// Which addresses a window keeps for itself, and how a refused one is logged.
#include <gtest/gtest.h>

#include "shell/navigation.h"

namespace {

using zv::shell::is_document_address;
using zv::shell::redact_address;

TEST(Navigation, OnlyTheDocumentsOwnAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost/index.html?view=widget#x", true},
      {"app://localhost?x", true},
      {"app://localhost#top", true},
      {"app://localhost.evil.example/", false},
      {"app://localhost@evil.example/", false},
      {"app://localhost:8080/", false},
      {"app://localhos", false},
      {"https://app://localhost/", false},
      {"", false},
  };
  for (const auto& [url, ours] : cases) EXPECT_EQ(is_document_address(url, "app://localhost"), ours) << url;
  // Every string begins with the empty one, so a plain prefix test would accept this address.
  EXPECT_FALSE(is_document_address("app://localhost/", ""));
}

TEST(Navigation, LogLinesLeaveOutQueryAndFragment) {
  // The URL is looked up inside the text and cut at its first "?" or "#"; both cuts are marked
  // "?…". Each occurrence is replaced, and a text that doesn't contain the URL stays as it is.
  const struct {
    const char* text;
    const char* url;
    const char* logged;
  } cases[] = {
      {"opener: not allowed to open https://evil.example/p?token=abc#f", "https://evil.example/p?token=abc#f",
       "opener: not allowed to open https://evil.example/p?…"},
      {"opener: not allowed to open https://evil.example/#secret", "https://evil.example/#secret",
       "opener: not allowed to open https://evil.example/?…"},
      {"opener: not allowed to open https://evil.example/p", "https://evil.example/p",
       "opener: not allowed to open https://evil.example/p"},
      {"a?b=1 and a?b=1", "a?b=1", "a?… and a?…"},
      {"opener: no application opens it", "https://x.example/?q=1", "opener: no application opens it"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_address(c.text, c.url), c.logged) << c.text;
}

}  // namespace
