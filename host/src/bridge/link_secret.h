#pragma once
// The page link's greeting secret: made from the system's random source and
// compared in constant time.
#include <cstddef>
#include <string>
#include <string_view>

namespace zv::bridge::link {

// `bytes` random bytes as lowercase hex; empty when the random source fails.
std::string random_hex(std::size_t bytes);

// Equal texts, in a time that depends on their length only.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace zv::bridge::link
