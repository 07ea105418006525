// The update server's file lookup against a real release directory, made under /tmp at
// start: manifest, policy, packages, a hidden file, a symlink inside, and symlinks that lead
// out (to a sibling folder and to /etc/passwd). Input: a byte choosing the way in (the lookup
// itself, or a request through handle() with the path decoded and normalised as the service
// does), then the name.
//
// Checked: a name that resolves is a regular file whose canonical path lies inside the
// canonical release directory, component by component (never reached through a symlink out);
// a file served by handle() is one of the release's, never the outside one.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "updates/update_server.hpp"

namespace {

namespace fs = std::filesystem;

struct Release {
  fs::path root, dir, outside;
  std::unique_ptr<ds::updates::UpdateServer> server;

  Release() {
    char tmpl[] = "/tmp/ds_update_resolve.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    root = tmpl;
    dir = root / "release";
    outside = root / "outside";
    fs::create_directories(dir / "packages");
    fs::create_directories(dir / "sub" / "deeper");
    fs::create_directories(outside);
    auto put = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
    put(dir / "manifest.json", R"({"version":"1.2.3"})");
    put(dir / "policy.json", "{}");
    put(dir / "packages" / "viewer-1.2.3-x86_64.AppImage", "inside: package");
    put(dir / "packages" / "viewer-1.2.3-x86_64.AppImage.minisig", "inside: signature");
    put(dir / "packages" / "a+b_c-d.deb", "inside: deb");
    put(dir / ".hidden", "inside: hidden");
    put(dir / "sub" / "deeper" / "x", "inside: deep");
    put(outside / "secret", "OUTSIDE");
    fs::create_symlink("../outside", dir / "out");
    fs::create_symlink("../outside/secret", dir / "packages" / "leak");
    fs::create_symlink("/etc/passwd", dir / "packages" / "passwd");
    fs::create_symlink("../manifest.json", dir / "packages" / "same");
    fs::create_symlink(root, dir / "up");
    server = std::make_unique<ds::updates::UpdateServer>(dir.string());
  }
  ~Release() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Release& release() {
  static Release r;
  return r;
}

bool inside(const fs::path& dir, const fs::path& p) {
  auto [d, q] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
  return d == dir.end() && q != p.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Release& r = release();
  const std::string name(zv::fuzz::as_text(data + 1, size - 1));
  if (data[0] & 1) {
    ds::Request req;
    req.method = "GET";
    ds::split_target(std::string(ds::updates::kPrefix) + name, req.path, req.query);
    req.path = ds::normal_path(req.path).value_or(req.path);
    auto reply = r.server->handle(req);
    if (!reply) return 0;
    if (reply->status < 100 || reply->status > 599) std::abort();
    if (reply->body.find("OUTSIDE") != std::string::npos || reply->body.find("root:") != std::string::npos)
      std::abort();
    return 0;
  }
  const auto p = r.server->resolve(name);
  if (!p) return 0;
  std::error_code ec;
  const fs::path canon = fs::canonical(*p, ec);
  if (ec || canon != *p || !inside(r.server->dir(), canon) || !fs::is_regular_file(canon, ec)) std::abort();
  if (inside(fs::canonical(r.outside), canon)) std::abort();
  return 0;
}
