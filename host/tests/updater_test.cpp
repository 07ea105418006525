// Package verification and install, with vectors made by the real minisign tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "updater/minisign.h"
#include "updater/update.h"

namespace fs = std::filesystem;
using namespace zv::updater;

namespace {

// A file that is missing or can't be opened reads as an empty string, with no error of its own;
// the callers' checks on the content have to notice.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// Padded base64 in the standard alphabet, three bytes to four characters. One byte left over gives
// two characters and "==", two give three and "=". For "M" (0x4D), v is 0x4D0000, the top six bits
// are 19 ('T') and the next six are 16 ('Q'), so the result is "TQ==". The unsigned char casts
// keep bytes from 0x80 up from sign-extending over their neighbours.
std::string b64(std::string_view s) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < s.size(); i += 3) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (s.size() - i == 1) {
    unsigned v = (unsigned char)s[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (s.size() - i == 2) {
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// Returns the raw status from std::system, which is 0 only when the whole command line succeeded.
// A tool that isn't installed therefore shows up as nonzero.
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The suite shares two key pairs, k for the configured key and o for a foreign one, and a single
// package. Tests must leave these statics as they are and alter copies, since later tests read
// them too.
class MinisignVectors : public ::testing::Test {
 protected:
  static fs::path dir;
  static std::string key_b64, other_key_b64, package;

  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("zv-updater-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // -W makes a secret key without a password, so neither this command nor the later signing
    // stops at a prompt.
    ASSERT_EQ(run("cd " + dir.string() + " && minisign -G -W -p k.pub -s k.sec"), 0);
    ASSERT_EQ(run("cd " + dir.string() + " && minisign -G -W -p o.pub -s o.sec"), 0);
    // The setting is the base64 of the entire .pub file, comment line included, not just the key
    // line inside it.
    key_b64 = b64(slurp(dir / "k.pub"));
    other_key_b64 = b64(slurp(dir / "o.pub"));
    package = std::string("\x7f" "ELF fake viewer 0.1.3\n", 23) + std::string(70000, 'x');
    // The tool signs this file while the checks receive the string, so both must hold the same
    // bytes.
    spit(dir / "pkg", package);
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  // Signs the package with `key` ("k" or "o") and a trusted comment; returns the .minisig text.
  static std::string sign(const std::string& key, const std::string& comment, bool legacy = false) {
    // Without this, a failed signing would hand back the previous call's signature.
    fs::remove(dir / "pkg.minisig");
    // The comment goes to the shell in single quotes, so it must not contain one. -l selects
    // minisign's older format, which signs the file's bytes rather than their hash.
    std::string cmd = "cd " + dir.string() + " && minisign -S " + (legacy ? "-l " : "") + "-s " + key +
                      ".sec -m pkg -t '" + comment + "'";
    // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_EQ(run(cmd), 0) << cmd;
    return slurp(dir / "pkg.minisig");
  }
};
fs::path MinisignVectors::dir;
std::string MinisignVectors::key_b64, MinisignVectors::other_key_b64, MinisignVectors::package;

TEST_F(MinisignVectors, PublicKeySettingIs152Base64Characters) {
  // 152 characters are 38 groups of four, which stand for 112 to 114 bytes: a comment line plus a
  // 56-character key line.
  EXPECT_EQ(key_b64.size(), 152u);
  std::string err;
  EXPECT_TRUE(parse_public_key(key_b64, &err).has_value()) << err;
}

TEST_F(MinisignVectors, GoodPackageIsAcceptedInEveryCarriedForm) {
  std::string sig = sign("k", "version:0.1.3");
  // nullopt means accepted; otherwise the result holds the reason for the refusal.
  EXPECT_EQ(check_package(key_b64, sig, package, "0.1.3"), std::nullopt);
  EXPECT_EQ(check_package(key_b64, b64(sig), package, "0.1.3"), std::nullopt);  // base64 of the file
  std::string legacy = sign("k", "timestamp:1 version:0.1.3", true);
  EXPECT_EQ(check_package(key_b64, legacy, package, "0.1.3"), std::nullopt);
}

TEST_F(MinisignVectors, TamperedOrForeignPackagesAreRefused) {
  std::string sig = sign("k", "version:0.1.3");
  std::string flipped = package;
  // Byte 100 lies past the 23-byte header, in the run of 'x', and becomes 'y'; the length stays
  // the same.
  flipped[100] ^= 1;
  std::string edited_comment = sig;
  // The matching case below asks for 0.1.4, so the edited comment agrees with the wanted version
  // and only the signature over the comment can give it away.
  edited_comment.replace(edited_comment.find("version:0.1.3"), 13, "version:0.1.4");
  std::string bad_b64 = sig;
  // Puts a character outside the base64 alphabet into the second line, the one that carries the
  // signature.
  bad_b64.replace(bad_b64.find('\n') + 5, 1, "!");
  std::string foreign = sign("o", "version:0.1.3");
  // Same key id as ours but the other key's bytes: the signature check must still fail.
  auto ours = parse_public_key(key_b64, nullptr);
  auto theirs = parse_signature(foreign, nullptr);
  ASSERT_TRUE(ours && theirs);
  theirs->key_id = ours->key_id;

  struct Case {
    const char* name;
    std::string key, sig, data, version;
  } cases[] = {
      {"one byte changed", key_b64, sig, flipped, "0.1.3"},
      {"truncated", key_b64, sig, package.substr(0, package.size() - 1), "0.1.3"},
      {"another key", key_b64, foreign, package, "0.1.3"},
      {"trusted comment edited", key_b64, edited_comment, package, "0.1.4"},
      {"malformed base64", key_b64, bad_b64, package, "0.1.3"},
      {"signed for another version", key_b64, sig, package, "0.1.4"},
      {"no version in comment", key_b64, sign("k", "release build"), package, "0.1.3"},
      {"empty signature", key_b64, "", package, "0.1.3"},
      {"garbage key setting", "AAAA", sig, package, "0.1.3"},
  };
  for (const auto& c : cases) EXPECT_NE(check_package(c.key, c.sig, c.data, c.version), std::nullopt) << c.name;
  // Calls verify directly because the forged id exists only in the parsed struct. With equal ids,
  // a refusal can't come from comparing them.
  EXPECT_NE(verify(*ours, *theirs, package), std::nullopt) << "key id forged";
}

TEST_F(MinisignVectors, ASignedPlatformMustBeOurs) {
  // Releases so far sign "version:X.Y.Z" alone; a platform, once signed, binds too.
  struct Case {
    std::string comment;
    bool ok;
  } cases[] = {
      {"version:0.1.3", true},
      {"version:0.1.3 platform:linux-x86_64", true},
      {"platform:linux-x86_64\tversion:0.1.3", true},
      {"version:0.1.3 platform:windows-x86_64", false},
      {"version:0.1.3 platform:", false},
      {"version:0.1.3 platform:linux-x86_64-musl", false},
  };
  // The platform has to match as a whole word: "linux-x86_64-musl" starts with ours and is still
  // refused, and so is an empty value.
  for (const auto& c : cases) {
    const auto bad = check_package(key_b64, sign("k", c.comment), package, "0.1.3", "linux-x86_64");
    EXPECT_EQ(!bad, c.ok) << c.comment << ": " << bad.value_or("accepted");
    if (!c.ok && bad) {
      // rfind with position 0 is a starts-with test. It shows that the platform caused the
      // refusal, not a bad signature or version.
      EXPECT_EQ(bad->rfind("signature: made for platform ", 0), 0u) << *bad;
    }
  }
}

// "deb-version:0.1.3" contains "version:0.1.3", so a plain substring search would accept it.
TEST_F(MinisignVectors, TheDebianPackagesSignatureIsNeverTheExecutables) {
  // release.sh signs the .deb beside the executable with a comment of its own kind.
  const auto bad = check_package(key_b64, sign("k", "deb-version:0.1.3"), package, "0.1.3", "linux-x86_64");
  ASSERT_TRUE(bad.has_value());
}

// Numeric parts compare as numbers: 0.1.10 is above 0.1.9 and prerelease 2 below 10, where text
// order would reverse both. A leading "v" and build metadata don't count.
TEST(UpdaterVersions, OrderFollowsSemanticVersioning) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {{"0.1.3", "0.1.2", 1},        {"0.1.2", "0.1.2", 0},       {"0.1.10", "0.1.9", 1},
               {"1.0.0-beta", "1.0.0", -1},  {"1.0.0-2", "1.0.0-10", -1}, {"v0.2.0", "0.1.99", 1},
               {"1.0.0+build7", "1.0.0", 0}, {"1.0.0-alpha", "1.0.0-alpha.1", -1}};
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  // An unreadable version yields nullopt, which keeps it apart from 0 for equal.
  EXPECT_EQ(compare_versions("1.2", "1.2.0"), std::nullopt);
  EXPECT_EQ(compare_versions("x.y.z", "1.2.0"), std::nullopt);
}

TEST(UpdaterManifest, OffersOnlyStrictlyNewerCompleteEntries) {
  const char* platform = "linux-x86_64";
  auto manifest = [](const std::string& version, const std::string& entry) {
    return R"({"version":")" + version + R"(","notes":"修复","pub_date":"2026-12-01T00:00:00Z","platforms":{)" +
           entry + "}}";
  };
  std::string full = R"("linux-x86_64":{"url":"http://127.0.0.1:8787/update/viewer-cn/p","signature":"c2ln"})";
  std::string err;
  auto offer = read_manifest(manifest("0.1.3", full), platform, "0.1.2", &err);
  ASSERT_TRUE(offer) << err;
  EXPECT_EQ(offer->version, "0.1.3");
  EXPECT_EQ(offer->notes, "修复");
  EXPECT_EQ(offer->url, "http://127.0.0.1:8787/update/viewer-cn/p");

  for (const char* same_or_older : {"0.1.2", "0.1.1", "0.0.9"}) {
    EXPECT_FALSE(read_manifest(manifest(same_or_older, full), platform, "0.1.2", &err));
    // An empty err tells "nothing newer" from a broken manifest, as both return no offer.
    EXPECT_EQ(err, "") << same_or_older;
  }
  struct Bad {
    std::string text, want;
  } bad[] = {
      {"not json", "manifest: not a JSON object"},
      {manifest("0.1.3", R"("windows-x86_64":{"url":"u","signature":"s"})"), "no entry for platform"},
      {manifest("0.1.3", R"("linux-x86_64":{"signature":"s"})"), "has no \"url\""},
      {manifest("0.1.3", R"("linux-x86_64":{"url":"u"})"), "has no \"signature\""},
      {manifest("soon", full), "invalid version"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(read_manifest(b.text, platform, "0.1.2", &err));
    EXPECT_NE(err.find(b.want), std::string::npos) << err;
  }
}

TEST(UpdaterInstall, ReplacesAtomicallyAndLeavesTargetIntactOnFailure) {
  fs::path dir = fs::temp_directory_path() / ("zv-install-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path target = dir / "zentrovia-viewer";
  spit(target, "old program");
  ASSERT_EQ(replace_file(target.string(), "new program"), std::nullopt);
  EXPECT_EQ(slurp(target), "new program");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask drops the file type bits. The old target was written by a plain ofstream, which never
  // sets execute bits, so 0755 has to come from replace_file.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  if (geteuid() != 0) {  // root ignores directory write bits
    // With no write bit on the directory no new name can be created in it, yet the target itself
    // stays writable. Overwriting it in place would succeed and fail this test.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    auto err = replace_file(target.string(), "newer program");
    // Restored before the checks, since remove_all at the end needs write access to the directory.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_NE(err, std::nullopt);
    EXPECT_EQ(slurp(target), "new program");
  }
  // A location that cannot be written (missing directory) fails cleanly.
  auto err = replace_file((dir / "missing" / "zentrovia-viewer").string(), "x");
  ASSERT_NE(err, std::nullopt);
  EXPECT_NE(err->find("install:"), std::string::npos);
  EXPECT_EQ(slurp(target), "new program");
  fs::remove_all(dir);
}

}  // namespace
