/*
 * Registers the document's window and event calls with the router, each as a closure that turns
 * JSON arguments into calls on the host. The usual path decodes every argument, tests once for a
 * decoding error, checks that the target window exists, then acts and answers. The closures keep
 * the host by reference, so it must outlive the router that stores them. Closing a window and
 * emitting an event answer first and act afterwards.
 */
#include "bridge/window_ops.h"

namespace zv::bridge {

namespace {

// Falls back to the caller's own window, so a call without a label acts on the window that made
// it. The result always holds a value and may be dereferenced, but whatever decoding found wrong
// stays in `a`, so callers test a.failed() before they use the label.
std::optional<std::string> optional_label(Args& a, const Caller& caller) {
  auto label = a.optional_text("label");
  return label ? label : std::optional<std::string>(caller.label);
}

std::string no_window(std::string_view op, const std::string& label) {
  return std::string(op) + ": no window labelled \"" + label + "\"";
}

}  // namespace

void add_window_operations(Router& r, WindowHost& host, std::string origin) {
  r.add_operation("window:create", [&host, origin](const Caller&, const json& args, Respond respond) {
    // The result holds either an ArgError or a complete WindowConfig. The std::get below relies on
    // the error case having returned already.
    auto decoded = decode_window_create(args, origin);
    if (auto* e = std::get_if<ArgError>(&decoded)) return respond(Outcome::failure(e->text));
    const auto& cfg = std::get<app::WindowConfig>(decoded);
    // Labels are how the other operations find a window, so a second window under the same label
    // is refused before the host is asked.
    if (host.exists(cfg.label)) {
      return respond(Outcome::failure("window:create: a window labelled \"" + cfg.label + "\" already exists"));
    }
    if (auto error = host.create(cfg)) return respond(Outcome::failure("window:create: " + *error));
    respond(Outcome::success());
  });
  r.add_operation("window:close", [&host](const Caller& c, const json& args, Respond respond) {
    Args a("window:close", args);
    auto label = optional_label(a, c);
    if (a.failed()) return respond(Outcome::failure(a.error()));
    if (!host.exists(*label)) return respond(Outcome::failure(no_window("window:close", *label)));
    // The answer goes out before the close because the label defaults to the caller's own window,
    // whose page could not receive an answer once it is gone.
    respond(Outcome::success());
    host.close(*label);
  });
  r.add_operation("window:set_always_on_top", [&host](const Caller& c, const json& args, Respond respond) {
    Args a("window:set_always_on_top", args);
    auto on = a.boolean("alwaysOnTop");
    auto label = optional_label(a, c);
    // One test covers both arguments. Until it has passed, `on` may be empty and must not be
    // dereferenced.
    if (a.failed()) return respond(Outcome::failure(a.error()));
    if (!host.exists(*label)) return respond(Outcome::failure(no_window("window:set_always_on_top", *label)));
    host.keep_above(*label, *on);
    respond(Outcome::success());
  });
  r.add_operation("window:set_focus", [&host](const Caller& c, const json& args, Respond respond) {
    Args a("window:set_focus", args);
    auto label = optional_label(a, c);
    if (a.failed()) return respond(Outcome::failure(a.error()));
    if (!host.exists(*label)) return respond(Outcome::failure(no_window("window:set_focus", *label)));
    host.present(*label);
    respond(Outcome::success());
  });
  r.add_operation("window:start_dragging", [&host](const Caller& c, const json&, Respond respond) {
    // Dragging takes no label: it applies to the calling window, and the arguments are ignored.
    if (!host.exists(c.label)) return respond(Outcome::failure("window:start_dragging: no window"));
    if (auto error = host.start_dragging(c.label)) return respond(Outcome::failure("window:start_dragging: " + *error));
    respond(Outcome::success());
  });
  r.add_operation("window:exists", [&host](const Caller&, const json& args, Respond respond) {
    Args a("window:exists", args);
    auto label = a.text("label");
    if (a.failed()) return respond(Outcome::failure(a.error()));
    // A missing window is an ordinary answer here (false), not a failure as in the operations that
    // act on one.
    respond(Outcome::success(host.exists(*label)));
  });
  // Whether the user has the window in front: the document's own focus state
  // cannot tell a closed or minimised main window from the widget.
  r.add_operation("window:state", [&host](const Caller& c, const json& args, Respond respond) {
    Args a("window:state", args);
    auto label = optional_label(a, c);
    if (a.failed()) return respond(Outcome::failure(a.error()));
    if (!host.exists(*label)) {
      // A closed window is reported as a state of its own, so the document can ask about it
      // without handling an error.
      return respond(Outcome::success({{"exists", false}, {"focused", false}, {"minimized", false}}));
    }
    const WindowHost::State st = host.state(*label);
    // A minimised window does not count as focused, even if the host reports both flags: focused
    // and minimized both true gives focused false.
    respond(Outcome::success(
        {{"exists", true}, {"focused", st.focused && !st.minimized}, {"minimized", st.minimized}}));
  });
  // Known to the shell but outside the permission set: refused for every window.
  r.add_operation("window:set_size", [&host](const Caller& c, const json& args, Respond respond) {
    Args a("window:set_size", args);
    auto width = a.number("width");
    auto height = a.number("height");
    auto label = optional_label(a, c);
    if (a.failed()) return respond(Outcome::failure(a.error()));
    // Sizes are kept within 1 to 16384, so a width of 0 becomes 1 and 20000 becomes 16384. An
    // unknown label is skipped and still answered with success, unlike in window:set_focus.
    if (host.exists(*label)) host.resize(*label, clamp_number(*width, 1, 16384), clamp_number(*height, 1, 16384));
    respond(Outcome::success());
  });
  r.add_operation("window:set_position", [&host](const Caller& c, const json& args, Respond respond) {
    Args a("window:set_position", args);
    auto x = a.number("x");
    auto y = a.number("y");
    auto label = optional_label(a, c);
    if (a.failed()) return respond(Outcome::failure(a.error()));
    if (host.exists(*label)) {
      // Negative coordinates are allowed, since a monitor may lie to the left of or above the
      // origin.
      host.move(*label, clamp_number(*x, -100000, 100000), clamp_number(*y, -100000, 100000));
    }
    respond(Outcome::success());
  });
  r.add_operation("event:emit", [&host](const Caller&, const json& args, Respond respond) {
    Args a("event:emit", args);
    auto event = a.text("event");
    if (a.failed()) return respond(Outcome::failure(a.error()));
    if (!valid_event_name(*event)) {
      return respond(Outcome::failure(argument_error("event:emit", "event", "not a valid event name")));
    }
    auto it = args.find("payload");
    // A missing payload becomes JSON null, so the host receives valid JSON text either way.
    const json payload = it == args.end() ? json(nullptr) : *it;
    respond(Outcome::success());
    // With its default handler dump throws on text that is not valid UTF-8. The replace handler
    // substitutes the bad bytes, so nothing is thrown here after the call has been answered.
    host.emit(*event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
  });
}

}  // namespace zv::bridge
