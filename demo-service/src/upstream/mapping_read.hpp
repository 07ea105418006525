#pragma once
// Reading the provider's JSON as it comes: absent keys, numbers as texts, percentages. Shared by
// the mapping files only.
#include <cstdint>
#include <optional>
#include <string>

#include "mapping.hpp"

namespace ds::upstream::detail {

// The member `key` of `j`, a null value when `j` is no object or has none.
const json& at(const json& j, const char* key);
std::string text_of(const json& j);
std::optional<int64_t> int_of(const json& j);
// Numbers arrive as numbers, as texts ("0.41"), as percentages ("58%") or as null.
std::optional<double> number_of(const json& j);
// A time given as seconds (`ts_key`) or else as ISO text (`iso_key`) into `out`; 0 when neither.
int time_of(const json& item, const char* ts_key, const char* iso_key, int64_t& out);
// 0 home, 1 away (by id, then by name), -1 neither.
int side_of(const world::MatchState& m, const json& team);

}  // namespace ds::upstream::detail
