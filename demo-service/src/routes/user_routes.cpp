// The signed-in user: profile and avatar upload.
#include <algorithm>

#include "routes.hpp"

namespace ds {

namespace {

// Compared with the extracted file part, not with the whole request body.
constexpr size_t kAvatarMax = 2 * 1024 * 1024;

// Changes single bytes and keeps the length, so an offset found in the result also fits the
// original string; parse_multipart depends on that. The unsigned char parameter matters because
// std::tolower is undefined for negative values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The content type is held in lower case, the other fields as they were sent.
struct Part {
  std::string name, filename, content_type, data;
};

// Minimal multipart/form-data reader (RFC 7578): enough for one or a few parts.
std::vector<Part> parse_multipart(const std::string& content_type, const std::string& body) {
  // Malformed input does not throw: parsing stops and returns the parts completed so far, possibly
  // none.
  std::vector<Part> parts;
  std::string ct = content_type;
  auto bpos = lower(ct).find("boundary=");
  if (lower(ct).rfind("multipart/form-data", 0) != 0 || bpos == std::string::npos) return parts;
  // Cut from the original text, since boundaries are case-sensitive; 9 is the length of
  // "boundary=". A header ending in boundary="aB1"; x=y is reduced to aB1 by the next two steps.
  std::string boundary = ct.substr(bpos + 9);
  if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
    boundary = boundary.substr(1, boundary.size() - 2);
  if (boundary.empty() || boundary.size() > 200) return parts;
  const std::string delim = "--" + boundary;
  size_t pos = body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    // Two dashes after the delimiter mark the end of the body. Anything else but a line break also
    // ends the loop.
    if (body.compare(pos, 2, "--") == 0) break;
    if (body.compare(pos, 2, "\r\n") != 0) break;
    pos += 2;
    size_t head_end = body.find("\r\n\r\n", pos);
    if (head_end == std::string::npos) break;
    Part p;
    std::string head = body.substr(pos, head_end - pos);
    size_t ls = 0;
    while (ls < head.size()) {
      size_t le = head.find("\r\n", ls);
      if (le == std::string::npos) le = head.size();
      std::string line = head.substr(ls, le - ls);
      std::string ll = lower(line);
      if (ll.rfind("content-disposition:", 0) == 0) {
        // Finds the key in the lower-case copy but cuts the value from the original line, so names
        // keep their case. A missing key or closing quote gives an empty string.
        auto grab = [&](const std::string& key) {
          auto k = ll.find(key + "=\"");
          if (k == std::string::npos) return std::string();
          auto e = line.find('"', k + key.size() + 2);
          return e == std::string::npos ? std::string() : line.substr(k + key.size() + 2, e - k - key.size() - 2);
        };
        // The leading separator keeps this from matching inside filename=", which also contains
        // name=". The second try covers extra spaces after the semicolon.
        p.name = grab("; name");
        if (p.name.empty()) p.name = grab(" name");
        p.filename = grab("filename");
      } else if (ll.rfind("content-type:", 0) == 0) {
        std::string v = line.substr(13);
        v.erase(0, v.find_first_not_of(' '));
        p.content_type = lower(v);
      }
      ls = le + 2;
    }
    size_t data_start = head_end + 4;
    // The line break before a delimiter belongs to the delimiter, not to the data. With boundary
    // X, the bytes ab\r\n--X-- give the data ab. A part with no delimiter after it is dropped.
    size_t next = body.find("\r\n" + delim, data_start);
    if (next == std::string::npos) break;
    p.data = body.substr(data_start, next - data_start);
    parts.push_back(std::move(p));
    // Skips only the line break, so the loop starts again right on the delimiter.
    pos = next + 2;
  }
  return parts;
}

// Compares only the leading signature bytes with the declared type and does not decode the image.
// Any other type gives false.
bool looks_like(const std::string& mime, const std::string& d) {
  if (mime == "image/png") return d.size() > 8 && d.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  if (mime == "image/jpeg" || mime == "image/jpg")
    return d.size() > 3 && static_cast<unsigned char>(d[0]) == 0xFF && static_cast<unsigned char>(d[1]) == 0xD8 &&
           static_cast<unsigned char>(d[2]) == 0xFF;
  return false;
}

}  // namespace

void register_user_routes(Router& r, Services& s) {
  const std::string u = std::string(kApi) + "/users";
  r.add("GET", u + "/me", Access::Account, [&s](Ctx& c) {
    auto a = s.auth.account(*c.account);
    // The account can be missing even though the router let the request through.
    if (!a) throw ApiFailure(401, 401, "未登录或登录已过期");
    return ok({{"id", a->id}, {"username", a->username}, {"nickname", a->nickname}, {"email", a->email},
               {"avatarUrl", a->avatar_url.empty() ? json(nullptr) : json(s.cfg.public_base + a->avatar_url)}});
  });
  r.add("POST", u + "/me/avatar", Access::Account, [&s](Ctx& c) {
    auto parts = parse_multipart(c.req.header("content-type"), c.req.body);
    // Points into parts, which must stay alive and unchanged while it is used. If several parts
    // are named file, the last one wins.
    const Part* file = nullptr;
    for (const auto& p : parts)
      if (p.name == "file") file = &p;
    if (!file) throw ApiFailure(400, 400, "缺少头像文件（file）");
    if (file->data.size() > kAvatarMax) throw ApiFailure(413, 413, "头像不能超过 2MB");
    // Folds the alias first, so just two types can reach set_avatar.
    std::string mime = file->content_type == "image/jpg" ? "image/jpeg" : file->content_type;
    if ((mime != "image/jpeg" && mime != "image/png") || !looks_like(mime, file->data))
      throw ApiFailure(400, 400, "头像仅支持 JPG / PNG");
    // An absolute address: the viewer's document lives on another origin.
    std::string url = s.cfg.public_base + s.auth.set_avatar(*c.account, mime, file->data);
    return ok({{"avatarUrl", url}});
  }, Body::Multipart);
  r.add("GET", u + "/{id}/avatar", Access::Public, [&s](Ctx& c) {
    int64_t id = 0;
    try {
      // stoll throws for text that is not a number and for values out of range; both get the same
      // 404 as an unknown id.
      id = std::stoll(c.param("id"));
    } catch (...) {
      throw ApiFailure(404, 404, "头像不存在");
    }
    auto img = s.auth.avatar(id);
    if (!img) throw ApiFailure(404, 404, "头像不存在");
    Response resp;
    resp.content_type = img->first;
    resp.body = img->second;
    // Caches may reuse the image for a day, so a replaced avatar can take that long to show at the
    // same address.
    resp.headers["Cache-Control"] = "public, max-age=86400";
    resp.headers["X-Content-Type-Options"] = "nosniff";
    return resp;
  });
}

}  // namespace ds
