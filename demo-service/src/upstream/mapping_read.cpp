/*
 * Turns loosely typed JSON into plain values without throwing on absent or mistyped fields.
 * Lookups through at() can be chained, since a missing step yields a null that the next one
 * accepts, and the converters report an unusable value as empty. time_of builds on these and on
 * parse_time to give milliseconds since the epoch, and side_of uses them to place a team within a
 * match.
 */
#include "mapping_read.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace ds::upstream {

using world::MatchState;

namespace detail {

namespace {

// Has to outlive every call, because at() hands out references to it.
const json kNull;

}  // namespace

const json& at(const json& j, const char* key) {
  if (!j.is_object()) return kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

std::string text_of(const json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_integer()) return std::to_string(j.get<int64_t>());
  return {};
}

std::optional<int64_t> int_of(const json& j) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_float()) return static_cast<int64_t>(j.get<double>());
  if (j.is_string()) {
    try {
      size_t used = 0;
      std::string s = j.get<std::string>();
      int64_t v = std::stoll(s, &used);
      // The whole text must be a number: "90+2" gives nothing, not 90.
      if (used == s.size()) return v;
    } catch (...) {
    }
  }
  return std::nullopt;
}

std::optional<double> number_of(const json& j) {
  if (j.is_number()) return j.get<double>();
  if (!j.is_string()) return std::nullopt;
  std::string s = j.get<std::string>();
  // The sign is dropped without scaling, so "58%" becomes 58, not 0.58.
  if (!s.empty() && s.back() == '%') s.pop_back();
  try {
    size_t used = 0;
    double v = std::stod(s, &used);
    if (used == s.size() && std::isfinite(v)) return v;
  } catch (...) {
  }
  return std::nullopt;
}

int time_of(const json& item, const char* ts_key, const char* iso_key, int64_t& out) {
  if (auto ts = int_of(at(item, ts_key)); ts && *ts > 0) {
    out = *ts * 1000;
    return 1;
  }
  if (auto iso = parse_time(text_of(at(item, iso_key)))) {
    out = *iso;
    return 1;
  }
  return 0;
}

int side_of(const MatchState& m, const json& team) {
  auto id = int_of(at(team, "id"));
  if (id && *id == m.home) return 0;
  if (id && *id == m.away) return 1;
  std::string name = text_of(at(team, "name"));
  // The check for an empty name keeps a team without one from matching a club whose name is
  // unknown.
  if (!name.empty() && name == m.home_name) return 0;
  if (!name.empty() && name == m.away_name) return 1;
  return -1;
}

}  // namespace detail

std::optional<int64_t> parse_time(const std::string& iso) {
  std::tm tm{};
  int off_h = 0, off_m = 0;
  char sign = '+';
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  // Starts behind the 19 characters of date and time, so the hyphens of the date are not taken for
  // an offset.
  auto tz = iso.find_first_of("+-Z", 19);
  if (tz != std::string::npos && iso[tz] != 'Z') {
    sign = iso[tz];
    if (std::sscanf(iso.c_str() + tz + 1, "%2d:%2d", &off_h, &off_m) != 2) return std::nullopt;
  }
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  int64_t t = static_cast<int64_t>(timegm(&tm));
  int64_t off = (off_h * 60 + off_m) * 60;
  // 20:00 at +02:00 is 18:00 UTC, hence a positive offset is subtracted. A text without a zone
  // counts as UTC.
  return (sign == '-' ? t + off : t - off) * 1000;
}

}  // namespace ds::upstream
