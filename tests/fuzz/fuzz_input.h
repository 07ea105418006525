#pragma once
// Splitting one fuzz input into the fields a target needs.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zv::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Up to `max` fields separated by `sep`; the last field keeps any further separators.
inline std::vector<std::string_view> fields(std::string_view in, std::string_view sep, size_t max) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < max) {
    const size_t at = in.find(sep);
    if (at == std::string_view::npos) break;
    out.push_back(in.substr(0, at));
    in.remove_prefix(at + sep.size());
  }
  out.push_back(in);
  return out;
}

}  // namespace zv::fuzz
