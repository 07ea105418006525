#pragma once
// What a feed client may send: {"op":"sub"|"unsub","ids":[...]}. Ids are texts
// (numbers are taken as their decimal text); anything else is ignored.
#include <string>
#include <string_view>
#include <vector>

namespace ds {

struct FeedCommand {
  enum class Op { none, sub, unsub };
  Op op = Op::none;  // none: not a command (malformed or unknown op)
  std::vector<std::string> ids;
};

FeedCommand read_feed_command(std::string_view text);

}  // namespace ds
