#pragma once
// The one web context of the windows and the settings of their views.
#include <webkit2/webkit2.h>

#include <string>

namespace zv::shell {

// A context whose local storage lives under `data_dir` (it survives restarts),
// with the memory and cache settings of a one-page document. The caller owns it.
WebKitWebContext* new_web_context(const std::string& data_dir);

// Turns on WebKit's sandbox for the web processes, with `link_folder` in reach,
// unless it cannot start here (then says why, once).
void enable_sandbox(WebKitWebContext* context, const std::string& link_folder);

// The settings of every view of the document.
void configure_settings(WebKitSettings* settings);

}  // namespace zv::shell
