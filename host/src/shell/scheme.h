#pragma once
// The application scheme: app://localhost/… served from the embedded assets,
// with the content policy on every page.
#include <webkit2/webkit2.h>

#include "assets/serve.h"

namespace zv::shell {

// Registers "app" on `context` as a secure, CORS-enabled scheme answered from
// `assets`, which must outlive the context.
void register_app_scheme(WebKitWebContext* context, const assets::AssetTable& assets);

}  // namespace zv::shell
