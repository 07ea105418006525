#pragma once
// Where the service lives: the API base (built in, or ZENTRO_API_BASE read on
// every call) and the live-feed base derived from it.
#include <string>
#include <string_view>

namespace zv::commands {

// ZENTRO_API_BASE when set and valid UTF-8 (unchanged, even empty), else the default.
std::string api_base();

std::string derive_ws_base(std::string_view api_base);

// The base with every trailing "/" removed.
std::string_view without_trailing_slashes(std::string_view base);

}  // namespace zv::commands
