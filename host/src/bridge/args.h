#pragma once
// Decoding the named arguments of a call. Keys match exactly; other keys are
// ignored. Every failure is the shell's argument error, naming command and key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/settings.h"

namespace zv::bridge {

using json = nlohmann::ordered_json;

struct ArgError {
  std::string text;
};

std::string argument_error(std::string_view cmd, std::string_view key, std::string_view why);

// Parses the JSON text of a call's arguments; it must be an object.
std::variant<json, ArgError> parse_args(std::string_view cmd, std::string_view text);

class Args {
 public:
  Args(std::string_view cmd, const json& obj) : cmd_(cmd), obj_(obj) {}

  // Required text: missing, null or not a text is an error.
  std::optional<std::string> text(std::string_view key);
  // Optional text: absent or null gives nullopt without error.
  std::optional<std::string> optional_text(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  std::optional<bool> optional_boolean(std::string_view key);
  std::optional<double> number(std::string_view key);
  std::optional<double> optional_number(std::string_view key);
  // A number that names an integer in [lo, hi] (1 and 1.0 alike); anything else is an error.
  std::optional<std::int64_t> integer(std::string_view key, std::int64_t lo, std::int64_t hi);

  bool failed() const { return error_.has_value(); }
  const std::string& error() const { return *error_; }

 private:
  const json* find(std::string_view key) const;
  void fail(std::string_view key, std::string_view why);

  std::string cmd_;
  const json& obj_;
  std::optional<std::string> error_;
};

// A number brought into [lo, hi] and truncated toward zero; NaN gives lo. A
// double outside the target type's range must never reach a plain cast (undefined).
template <class T>
T clamp_number(double v, T lo, T hi) {
  if (!(v > static_cast<double>(lo))) return lo;
  if (!(v < static_cast<double>(hi))) return hi;
  return static_cast<T>(v);
}

// Window labels: letters, digits, '-', '/', ':' and '_'.
bool valid_label(std::string_view label);
// Event names: the same alphabet, non-empty.
bool valid_event_name(std::string_view name);

// window:create arguments, with the address made absolute on `origin`.
// Only addresses of the document itself are accepted.
std::variant<app::WindowConfig, ArgError> decode_window_create(const json& args, std::string_view origin);

}  // namespace zv::bridge
