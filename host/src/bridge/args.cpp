/*
 * Turns a call's JSON text into checked C++ values, or into one error text. parse_args yields the
 * object, an Args reader refers to it, and each getter hands back an optional, noting a failure in
 * the shared error_ slot instead of throwing. Callers therefore read their keys first, test
 * failed() once, and only then dereference the required ones. decode_window_create follows that
 * path and adds the checks on label, address and position.
 */
#include "bridge/args.h"

#include <cmath>

namespace zv::bridge {

std::string argument_error(std::string_view cmd, std::string_view key, std::string_view why) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += cmd;
  s += "`: ";
  s += why;
  return s;
}

std::variant<json, ArgError> parse_args(std::string_view cmd, std::string_view text) {
  // With exceptions off, a syntax error, empty text included, comes back as a discarded value, so
  // that has to be tested before the type.
  json v = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) {
    return ArgError{"invalid args for command `" + std::string(cmd) + "`: not JSON text"};
  }
  if (!v.is_object()) {
    return ArgError{"invalid args for command `" + std::string(cmd) + "`: expected an object"};
  }
  return v;
}

// The pointer reaches into the caller's JSON object, which Args only refers to, so that object
// must outlive the reader.
const json* Args::find(std::string_view key) const {
  auto it = obj_.find(key);
  return it == obj_.end() ? nullptr : &*it;
}

void Args::fail(std::string_view key, std::string_view why) {
  // The first failure wins: when label and width are both bad, the error names label because it
  // was read first.
  if (!error_) error_ = argument_error(cmd_, key, why);
}

std::optional<std::string> Args::text(std::string_view key) {
  const json* v = find(key);
  // Null counts as missing for a required key, so {"label": null} and {} give the same error; an
  // empty string passes and is left to the caller.
  if (!v || v->is_null()) {
    fail(key, "command " + cmd_ + " missing required key " + std::string(key));
    return std::nullopt;
  }
  if (!v->is_string()) {
    fail(key, std::string("expected a text, got ") + v->type_name());
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    fail(key, std::string("expected a text or null, got ") + v->type_name());
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> Args::boolean(std::string_view key) {
  const json* v = find(key);
  if (!v || v->is_null()) {
    fail(key, "command " + cmd_ + " missing required key " + std::string(key));
    return std::nullopt;
  }
  if (!v->is_boolean()) {
    fail(key, std::string("expected a boolean, got ") + v->type_name());
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<bool> Args::optional_boolean(std::string_view key) {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, std::string("expected a boolean, got ") + v->type_name());
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<double> Args::number(std::string_view key) {
  const json* v = find(key);
  if (!v || v->is_null()) {
    fail(key, "command " + cmd_ + " missing required key " + std::string(key));
    return std::nullopt;
  }
  if (!v->is_number()) {
    fail(key, std::string("expected a number, got ") + v->type_name());
    return std::nullopt;
  }
  return v->get<double>();
}

std::optional<double> Args::optional_number(std::string_view key) {
  const json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) {
    fail(key, std::string("expected a number, got ") + v->type_name());
    return std::nullopt;
  }
  return v->get<double>();
}

// The parser stores 7 as unsigned, -7 as signed and 7.0 as floating, and each form is checked in
// its own type before it is returned. The signed type test is also true of unsigned values, so the
// unsigned branch has to come first. A number that no branch accepts reaches the shared range
// error at the end.
std::optional<std::int64_t> Args::integer(std::string_view key, std::int64_t lo, std::int64_t hi) {
  const json* v = find(key);
  if (!v || v->is_null()) {
    fail(key, "command " + cmd_ + " missing required key " + std::string(key));
    return std::nullopt;
  }
  const std::string why = "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // A negative hi cast to unsigned would become a huge bound, hence the hi >= 0 test first. With
    // lo 1 and hi 10, 10 passes and 11 does not.
    if (hi >= 0 && u <= static_cast<std::uint64_t>(hi) && static_cast<std::int64_t>(u) >= lo)
      return static_cast<std::int64_t>(u);
  } else if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    if (i >= lo && i <= hi) return i;
  } else if (v->is_number_float()) {
    // A page's numbers are doubles: integers are exact up to 2^53, and only a value
    // known to fit may be converted.
    constexpr double kExact = 9007199254740992.0;
    const double d = v->get<double>();
    // The bound is tested before the cast because converting an out-of-range double is undefined.
    // 3.0 becomes 3, 2.5 fails the truncation test and 1e300 fails the bound.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -kExact && d <= kExact) {
      const auto i = static_cast<std::int64_t>(d);
      if (i >= lo && i <= hi) return i;
    }
  } else {
    fail(key, std::string("expected a number, got ") + v->type_name());
    return std::nullopt;
  }
  fail(key, why + ", got " + v->dump());
  return std::nullopt;
}

namespace {
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}
}  // namespace

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 128) return false;
  for (char c : label) {
    if (!name_char(c)) return false;
  }
  return true;
}

bool valid_event_name(std::string_view name) { return valid_label(name); }

namespace {

// A path of the document ("index.html?view=widget", "/orders") or an address
// on the document's own origin; nullopt for anything else.
std::optional<std::string> document_address(std::string_view url, std::string_view origin) {
  // Requiring '/' right after the origin keeps out a host that merely begins with the same text,
  // such as app.test.other for app.test; that address is then refused below for its scheme colon.
  if (url.size() >= origin.size() + 1 && url.substr(0, origin.size()) == origin && url[origin.size()] == '/') {
    return std::string(url);
  }
  if (url.empty()) return std::string(origin) + "/";
  if (url.substr(0, 2) == "//" || url.substr(0, 2) == "/\\" || url.front() == '\\') return std::nullopt;
  // No scheme: a ':' before any '/', '?' or '#' would make it an absolute address.
  const auto colon = url.find(':');
  const auto stop = url.find_first_of("/?#");
  // "orders?at=10:30" has '?' at 6 and ':' at 12, so it stays a path, while "mailto:a" has no stop
  // character and is refused.
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) return std::nullopt;
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  return std::string(origin) + (url.front() == '/' ? "" : "/") + std::string(url);
}

// Sizes may arrive fractional, negative or huge: 0.4 gives 1, 800.9 gives 800 and 1e9 gives 16384.
int clamp_size(double v) { return clamp_number(v, 1, 16384); }

int clamp_pos(double v) { return clamp_number(v, -100000, 100000); }

}  // namespace

std::variant<app::WindowConfig, ArgError> decode_window_create(const json& obj, std::string_view origin) {
  constexpr std::string_view cmd = "window:create";
  Args a(cmd, obj);
  app::WindowConfig w;
  auto label = a.text("label");
  auto url = a.optional_text("url");
  auto title = a.optional_text("title");
  auto width = a.optional_number("width");
  auto height = a.optional_number("height");
  auto min_w = a.optional_number("minWidth");
  auto min_h = a.optional_number("minHeight");
  auto x = a.optional_number("x");
  auto y = a.optional_number("y");
  auto on_top = a.optional_boolean("alwaysOnTop");
  auto resizable = a.optional_boolean("resizable");
  auto decorations = a.optional_boolean("decorations");
  auto skip = a.optional_boolean("skipTaskbar");
  auto focus = a.optional_boolean("focus");
  // The required label may be dereferenced only after this test, since a failed read leaves it
  // empty.
  if (a.failed()) return ArgError{a.error()};
  if (!valid_label(*label)) return ArgError{argument_error(cmd, "label", "not a valid window label")};
  auto address = document_address(url.value_or("index.html"), origin);
  if (!address) return ArgError{argument_error(cmd, "url", "only addresses of the document can be opened")};
  // A position needs both halves; with only x given, the error names y. Past this line, x having a
  // value means y has one too.
  if (x.has_value() != y.has_value()) return ArgError{argument_error(cmd, x ? "y" : "x", "x and y go together")};
  w.label = *label;
  w.url = *address;
  w.title = title.value_or("");
  if (width) w.width = clamp_size(*width);
  if (height) w.height = clamp_size(*height);
  if (min_w) w.min_width = clamp_size(*min_w);
  if (min_h) w.min_height = clamp_size(*min_h);
  if (x) {
    w.has_position = true;
    w.x = clamp_pos(*x);
    w.y = clamp_pos(*y);
  }
  w.always_on_top = on_top.value_or(false);
  w.resizable = resizable.value_or(true);
  w.decorations = decorations.value_or(true);
  w.skip_taskbar = skip.value_or(false);
  w.focus = focus.value_or(true);
  return w;
}

}  // namespace zv::bridge
