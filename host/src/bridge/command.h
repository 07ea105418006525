#pragma once
// What a host command hands back to the router: a JSON result or a failure text.
#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace zv::bridge {

using json = nlohmann::ordered_json;

struct Outcome {
  bool ok = true;
  json value;         // the result when ok (null for "nothing")
  std::string error;  // the failure text "{context}: {cause}" when !ok

  static Outcome success(json v = nullptr) { return Outcome{true, std::move(v), {}}; }
  static Outcome failure(std::string e) { return Outcome{false, nullptr, std::move(e)}; }
};

// Completion of an asynchronous command. Called exactly once, from any thread;
// the router carries it back to the main loop before answering the page.
using Respond = std::function<void(Outcome)>;

}  // namespace zv::bridge
