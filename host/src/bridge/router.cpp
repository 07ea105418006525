/*
 * Takes a call by name through lookup, permission check and argument parsing to its registered
 * operation. The caller's respond function is wrapped before the first of these steps, so
 * refusals, parse errors and the operation's own answer share one path: the first answer wins and
 * is posted to the main thread. Operations must be registered before calls for them arrive, or the
 * calls are answered as not found.
 */
#include "bridge/router.h"

#include <atomic>

#include "bridge/permissions.h"

namespace zv::bridge {

namespace {

// Answers once. If the last copy of a respond function is dropped without an
// answer, the page still gets one instead of a promise that never settles.
class ReplyOnce {
 public:
  ReplyOnce(std::string cmd, Respond respond, std::function<void(std::function<void()>)> post)
      : cmd_(std::move(cmd)), respond_(std::move(respond)), post_(std::move(post)) {}
  // A copy would carry its own done_ flag and could answer a second time; the respond functions
  // share one object instead.
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    // exchange returns the old value, so this sends "no reply" just when answer() has not run.
    if (!done_.exchange(true)) deliver(Outcome::failure(cmd_ + ": no reply"));
  }
  void answer(Outcome o) {
    // The atomic exchange settles a race between threads: one sees false and delivers, later ones
    // see true and their outcome is dropped.
    if (done_.exchange(true)) return;
    deliver(std::move(o));
  }

 private:
  void deliver(Outcome o) {
    // respond_ is copied into the posted function rather than reached through `this`: the
    // destructor also calls deliver, and the object may be gone when the function runs.
    post_([respond = respond_, o = std::move(o)]() mutable { respond(std::move(o)); });
  }
  std::string cmd_;
  Respond respond_;
  std::function<void(std::function<void()>)> post_;
  std::atomic<bool> done_{false};
};

}  // namespace

Router::Router(std::function<void(std::function<void()>)> post_to_main, std::string document_origin)
    : post_(std::move(post_to_main)), document_origin_(std::move(document_origin)) {}

// Registering a name again replaces the earlier operation.
void Router::add_operation(std::string name, Operation op) { operations_[std::move(name)] = std::move(op); }

std::string Router::not_found(std::string_view cmd) { return "command " + std::string(cmd) + " not found"; }

std::string Router::refused(std::string_view cmd, std::string_view label) {
  return std::string(cmd) + " not allowed on window \"" + std::string(label) + "\" (permission set " +
         std::string(kCapability) + ")";
}

Respond Router::once_on_main(std::string cmd, Respond respond) {
  auto once = std::make_shared<ReplyOnce>(std::move(cmd), std::move(respond), post_);
  return [once](Outcome o) { once->answer(std::move(o)); };
}

void Router::dispatch(const Caller& caller, std::string_view cmd, std::string_view args_text, Respond respond) {
  // From here on, respond has been moved from; use reply for every exit below.
  Respond reply = once_on_main(std::string(cmd), std::move(respond));
  auto op = operations_.find(cmd);
  if (op == operations_.end()) {
    reply(Outcome::failure(not_found(cmd)));
    return;
  }
  // Arguments are parsed after this check, so a refused window gets the refusal even when its
  // arguments are malformed.
  if (!permitted(caller.label, caller.origin, document_origin_, cmd)) {
    reply(Outcome::failure(refused(cmd, caller.label)));
    return;
  }
  auto parsed = parse_args(cmd, args_text);
  if (auto* err = std::get_if<ArgError>(&parsed)) {
    reply(Outcome::failure(err->text));
    return;
  }
  op->second(caller, std::get<json>(parsed), std::move(reply));
}

}  // namespace zv::bridge
