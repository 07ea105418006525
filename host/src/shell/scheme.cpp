/*
 * Answers the web view's app: requests from an asset table in memory. register_app_scheme hands
 * WebKit the table's address, and serve gets it back with each request, refuses hosts other than
 * localhost, and builds a response from the table's status, body, media type and optional content
 * policy.
 */
#include "shell/scheme.h"

#include <libsoup/soup.h>

#include <string_view>

#include "shell/gobj.h"

namespace zv::shell {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<const assets::AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  // An address that does not parse or has no host counts as foreign. The comparison is finished
  // before the unref, because the host string belongs to the parsed address.
  const bool ours = parsed && g_uri_get_host(parsed) && std::string_view(g_uri_get_host(parsed)) == "localhost";
  if (parsed) g_uri_unref(parsed);
  if (!ours) {
    GErr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, err.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  assets::Response res = assets.serve(path ? path : "/");
  const gsize size = res.body.size();
  // The body lives as long as the asset table, for the life of the program.
  GBytes* bytes = g_bytes_new_static(res.body.data(), size);
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes.
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), res.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), res.media_type.c_str());
  // With explicit headers WebKit takes the media type from them, not from
  // the content type set above.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Textual types get a charset: "image/svg+xml" is sent as "image/svg+xml; charset=utf-8", while
  // "image/png" goes out unchanged.
  const bool text =
      res.media_type.starts_with("text/") || res.media_type == "application/json" || res.media_type == "image/svg+xml";
  soup_message_headers_append(headers, "Content-Type", (res.media_type + (text ? "; charset=utf-8" : "")).c_str());
  if (res.csp) soup_message_headers_append(headers, "Content-Security-Policy", res.csp->c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const assets::AssetTable& assets) {
  // The cast is needed only because user data is a non-const pointer; serve reads the table as
  // const. The final null means WebKit frees nothing when the registration ends.
  webkit_web_context_register_uri_scheme(context, "app", &serve, const_cast<assets::AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
}

}  // namespace zv::shell
