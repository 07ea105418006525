/*
 * Maps a request path under kPrefix to a file in the release directory and builds the reply.
 * handle strips the prefix, turns away methods other than GET and HEAD, and leaves it to resolve
 * to turn the remaining name into a path on disk. A manifest or policy that cannot be read is
 * replaced by built-in JSON, while other names end in 404. The directory is fixed at construction
 * but files are read again per request, so replaced files show up without a restart.
 */
#include "updates/update_server.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace ds::updates {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

Response plain(int status, const std::string& text) {
  Response r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = text;
  return r;
}

Response json_reply(std::string body) {
  Response r;
  r.content_type = "application/json; charset=utf-8";
  r.body = std::move(body);
  return r;
}

// The document reads policy.json itself from app://localhost; the updater reads the
// manifest natively. Neither may be served stale, or a forced upgrade would lag.
void no_store(Response& r) {
  r.headers["Cache-Control"] = "no-store";
  r.headers["Pragma"] = "no-cache";
}

}  // namespace

UpdateServer::UpdateServer(std::string dir) {
  // dir_ stays empty, which makes resolve refuse every name.
  if (dir.empty()) return;
  std::error_code ec;
  // Symlinks are resolved once here, because resolve compares dir_ with a path that is canonical
  // too.
  fs::path canon = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(canon, ec)) throw std::runtime_error("updates dir is not a directory: " + dir);
  dir_ = canon;
}

std::optional<fs::path> UpdateServer::resolve(const std::string& rel) const {
  if (dir_.empty() || rel.empty() || rel.size() > 255) return std::nullopt;
  // One or two plain segments (manifest.json, packages/<name>); no dot segments,
  // no hidden files, no backslashes or NULs.
  size_t segments = 0;
  size_t start = 0;
  // The bound is <= so that a trailing slash still produces a last, empty segment: "packages/" has
  // 9 characters, start becomes 9, and the empty segment is refused.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string seg = rel.substr(start, end - start);
    if (seg.empty() || seg.front() == '.') return std::nullopt;
    for (char c : seg) {
      bool okc = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '-' || c == '_' || c == '+';
      if (!okc) return std::nullopt;
    }
    ++segments;
    start = end + 1;
  }
  if (segments > 2) return std::nullopt;
  std::error_code ec;
  // canonical needs an existing target, so missing files also end here.
  fs::path p = fs::canonical(dir_ / rel, ec);
  if (ec) return std::nullopt;
  // A symlink may not lead out of the release directory.
  auto [d, q] = std::mismatch(dir_.begin(), dir_.end(), p.begin(), p.end());
  // The comparison goes by whole path components, so a sibling such as "rel-old" does not pass as
  // being inside "rel".
  if (d != dir_.end()) return std::nullopt;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

std::optional<Response> UpdateServer::handle(const Request& req) const {
  if (req.path.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  std::string rel = req.path.substr(kPrefix.size());
  bool is_policy = rel == "policy.json";
  bool is_manifest = rel == "manifest.json";

  if (req.method != "GET" && req.method != "HEAD") {
    Response r = plain(405, "method not allowed");
    r.headers["Allow"] = "GET, OPTIONS";
    return r;
  }

  if (is_manifest || is_policy) {
    std::optional<std::string> body;
    if (auto p = resolve(rel)) body = read_file(*p);
    if (!body) {
      if (is_manifest) {
        json empty = {{"version", "0.0.0"}, {"notes", ""}, {"pub_date", "1970-01-01T00:00:00Z"},
                      {"platforms", json::object()}};
        // Reached only when the file could not be resolved or read; an existing file goes out as
        // it is, without being parsed.
        body = empty.dump();
      } else {
        body = "{}";
      }
    }
    Response r = json_reply(std::move(*body));
    no_store(r);  // CORS headers for the document come from the router
    return r;
  }

  auto p = resolve(rel);
  if (!p) return plain(404, "not found");
  auto bytes = read_file(*p);
  if (!bytes) return plain(404, "not found");
  Response r;
  // The suffix has 8 characters; asking for more than 8 keeps the subtraction from wrapping on
  // short names.
  r.content_type = rel.size() > 8 && rel.compare(rel.size() - 8, 8, ".minisig") == 0
                       ? "text/plain; charset=utf-8"
                       : "application/octet-stream";
  r.body = std::move(*bytes);
  // Unlike no-store, this lets a client keep a package but makes it revalidate before reuse.
  r.headers["Cache-Control"] = "no-cache";
  return r;
}

}  // namespace ds::updates
