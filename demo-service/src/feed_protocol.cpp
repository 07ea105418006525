/*
 * Turns one client message into a command, giving op none for bad input instead of throwing on
 * malformed JSON.
 */
#include "feed_protocol.hpp"

#include <nlohmann/json.hpp>

namespace ds {

FeedCommand read_feed_command(std::string_view text) {
  using json = nlohmann::json;
  FeedCommand cmd;
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("op") || !j["op"].is_string()) return cmd;
  const std::string& op = j["op"].get_ref<const std::string&>();
  if (op == "sub") {
    cmd.op = FeedCommand::Op::sub;
  } else if (op == "unsub") {
    cmd.op = FeedCommand::Op::unsub;
  } else {
    return cmd;
  }
  // A missing or non-array ids leaves the list empty but keeps the op; entries such as 1.5 or null
  // are skipped singly.
  if (j.contains("ids") && j["ids"].is_array())
    for (const auto& v : j["ids"]) {
      if (v.is_string()) cmd.ids.push_back(v.get<std::string>());
      else if (v.is_number_integer()) cmd.ids.push_back(std::to_string(v.get<int64_t>()));
    }
  return cmd;
}

}  // namespace ds
