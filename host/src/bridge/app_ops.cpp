/*
 * Answers three calls of the page from the application settings and the AppHost. The handlers keep
 * a reference to that host, so it must live as long as they can be called.
 */
#include "bridge/app_ops.h"

#include "app/settings.h"

namespace zv::bridge {

// Works on single bytes: a carriage return, a line feed and "x" come out as '?', a backslash, 'n'
// and "x".
std::string clean_log_text(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed
      // and turn into '?'.
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

void add_app_operations(Router& r, AppHost& app) {
  r.add_operation("app:info", [&app](const Caller&, const json&, Respond respond) {
    respond(Outcome::success({{"name", std::string(app::kProductName)},
                              {"version", std::string(app::kVersion)},
                              {"identifier", std::string(app::kIdentifier)},
                              {"updateBase", app::update_base()},
                              // false for a system package's file: updates go through its package manager
                              {"selfUpdate", app.self_update()},
                              // Lets the document honour test-only settings (e.g. a short idle pause).
                              {"automation", app::deployment().automation}}));
  });
  r.add_operation("process:restart", [&app](const Caller&, const json&, Respond respond) {
    // Must come before restart(), which ends this process.
    respond(Outcome::success());
    app.restart();
  });
  r.add_operation("log:write", [&app](const Caller& c, const json& args, Respond respond) {
    Args a("log:write", args);
    auto level = a.text("level");
    auto message = a.text("message");
    // Past this check both optionals hold a value, so they may be dereferenced.
    if (a.failed()) return respond(Outcome::failure(a.error()));
    app.log("[" + c.label + "] " + clean_log_text(*level) + ": " + clean_log_text(*message));
    respond(Outcome::success());
  });
}

}  // namespace zv::bridge
