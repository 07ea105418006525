// Loaded by WebKit into the web process. Gives the document's own pages a
// short way to the host's relay: a Unix socket to the host instead of a script
// message through the UI process's main loop (two fewer wake-ups and no
// script values made in the UI process). Pages of any other origin get nothing.
// The host passes the socket, its secret and the document's origin; without
// them, or when the host does not answer, the page keeps the script messages.
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bridge/link_wire.h"
#include "shell/uri_origin.h"

namespace wire = zv::bridge::link;

namespace {

// The page's side. `send` and `open` are native; the rest is plain script in
// the page's own world. Reactions to a settled request run as soon as the
// native call that settles it returns, not at the page's next task.
constexpr const char* kShim = R"JS((function (send, open) {
  const waiting = new Map();
  const link = Object.freeze({
    open: () => open(),
    request(method, path, body, token) {
      return new Promise((resolve, reject) => {
        const id = send(String(method), String(path), body ?? null, token ?? null);
        if (!id) return reject(new Error('relay link unavailable'));
        waiting.set(id, { resolve, reject });
      });
    },
  });
  window.__zentroLink = link;
  return function settle(id, ok, status, text, retry) {
    const w = waiting.get(id);
    if (!w) return;
    waiting.delete(id);
    if (ok) w.resolve({ status, body: text, retryAfter: retry < 0 ? null : retry });
    else w.reject(new Error(text));
  };
})
)JS";

struct Link {
  int fd = -1;
  std::string origin;
  std::string in;
  std::string out;  // what the socket did not take yet
  guint read_source = 0;
  guint write_source = 0;
  std::uint32_t next_id = 1;
  std::map<std::uint32_t, std::uint64_t> waiting;  // request id -> page
  std::map<std::uint64_t, JSCValue*> settle;       // page -> its settle function
};

Link g_link;

void close_link();

gboolean on_writable(gint, GIOCondition, gpointer) {
  const bool ok = wire::send_pending(g_link.fd, g_link.out);
  if (ok && !g_link.out.empty()) return G_SOURCE_CONTINUE;
  g_link.write_source = 0;  // this source ends with the return below
  if (!ok) close_link();
  return G_SOURCE_REMOVE;
}

bool queue_frame(const std::string& frame) {
  if (g_link.fd < 0) return false;
  g_link.out += frame;
  if (!wire::send_pending(g_link.fd, g_link.out)) {
    close_link();
    return false;
  }
  if (!g_link.out.empty() && !g_link.write_source)
    g_link.write_source = g_unix_fd_add(g_link.fd, G_IO_OUT, on_writable, nullptr);
  return true;
}

void settle(const wire::Reply& r) {
  auto w = g_link.waiting.find(r.id);
  if (w == g_link.waiting.end()) return;
  const std::uint64_t page = w->second;
  g_link.waiting.erase(w);
  auto s = g_link.settle.find(page);
  if (s == g_link.settle.end()) return;
  JSCContext* ctx = jsc_value_get_context(s->second);
  GBytes* bytes = g_bytes_new(r.text.data(), r.text.size());
  JSCValue* text = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  JSCValue* result =
      jsc_value_function_call(s->second, G_TYPE_UINT, static_cast<guint>(r.id), G_TYPE_BOOLEAN, r.ok ? TRUE : FALSE,
                              G_TYPE_INT, static_cast<gint>(r.status), JSC_TYPE_VALUE, text, G_TYPE_DOUBLE,
                              static_cast<double>(r.retry_after), G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(text);
}

// Every page's waiting requests fail; the page does not send them again.
void fail_waiting() {
  std::vector<std::uint32_t> ids;
  for (const auto& entry : g_link.waiting) ids.push_back(entry.first);
  for (std::uint32_t id : ids) settle(wire::Reply{id, false, 0, -1, "relay link closed"});
}

void close_link() {
  if (g_link.fd < 0) return;
  if (g_link.read_source) g_source_remove(g_link.read_source);
  if (g_link.write_source) g_source_remove(g_link.write_source);
  g_link.read_source = g_link.write_source = 0;
  ::close(g_link.fd);
  g_link.fd = -1;
  g_link.in.clear();
  g_link.out.clear();
  fail_waiting();
}

gboolean on_readable(gint fd, GIOCondition, gpointer) {
  const bool open = wire::receive_available(fd, g_link.in);
  // Settling runs page script, which may send: the buffer is the link's, not this loop's.
  std::string in;
  in.swap(g_link.in);
  const bool well_formed = wire::take_replies(in, [](const wire::Reply& reply) { settle(reply); });
  if (open && well_formed && g_link.fd >= 0) {
    g_link.in.insert(0, in);  // an incomplete frame waits for the rest
    return G_SOURCE_CONTINUE;
  }
  g_link.read_source = 0;  // this source ends with the return below
  close_link();
  return G_SOURCE_REMOVE;
}

bool connect_link(const char* path, const char* secret) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return false;
  std::strcpy(addr.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  g_link.fd = fd;
  if (!queue_frame(wire::encode(wire::Hello{wire::kVersion, secret}))) return false;
  g_link.read_source = g_unix_fd_add(fd, G_IO_IN, on_readable, nullptr);
  return true;
}

struct PageCall {
  std::uint64_t page;
};

// send(method, path, body, token) -> request id, or 0 when the link is closed.
guint send_cb(GPtrArray* args, gpointer data) {
  const auto* call = static_cast<const PageCall*>(data);
  if (g_link.fd < 0 || args->len != 4) return 0;
  auto text_at = [&](guint i) -> std::optional<std::string> {
    auto* v = static_cast<JSCValue*>(g_ptr_array_index(args, i));
    if (!jsc_value_is_string(v)) return std::nullopt;
    GBytes* b = jsc_value_to_string_as_bytes(v);
    gsize n = 0;
    const auto* p = static_cast<const char*>(g_bytes_get_data(b, &n));
    std::string s(p ? p : "", n);
    g_bytes_unref(b);
    return s;
  };
  wire::Request q;
  auto method = text_at(0);
  auto path = text_at(1);
  if (!method || !path) return 0;
  q.method = std::move(*method);
  q.path = std::move(*path);
  q.body = text_at(2);
  q.token = text_at(3);
  q.page = call->page;
  q.id = g_link.next_id++;
  if (g_link.next_id == 0) g_link.next_id = 1;
  std::string frame = wire::encode(q);
  // The host hangs up on a frame over the limit, failing every waiting request:
  // this one takes the script message instead.
  if (frame.size() - 4 > wire::kMaxFrame || !queue_frame(frame)) return 0;
  g_link.waiting.emplace(q.id, q.page);
  return q.id;
}

gboolean open_cb(gpointer) { return g_link.fd >= 0; }

void forget_page(std::uint64_t id) {
  if (auto old = g_link.settle.find(id); old != g_link.settle.end()) {
    g_object_unref(old->second);
    g_link.settle.erase(old);
  }
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const std::uint64_t id = webkit_web_page_get_id(page);
  forget_page(id);  // a new document in the page: the old one's requests are dropped with it
  if (g_link.fd < 0) return;
  if (zv::shell::uri_origin(webkit_frame_get_uri(frame)) != g_link.origin) return;

  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* send = jsc_value_new_function_variadic(
      ctx, "send", G_CALLBACK(send_cb), new PageCall{id}, [](gpointer p) { delete static_cast<PageCall*>(p); },
      G_TYPE_UINT);
  JSCValue* open = jsc_value_new_function(ctx, "open", G_CALLBACK(open_cb), nullptr, nullptr, G_TYPE_BOOLEAN, 0);
  JSCValue* shim = jsc_context_evaluate(ctx, kShim, -1);
  JSCValue* settle_fn = nullptr;
  if (shim && jsc_value_is_function(shim))
    settle_fn = jsc_value_function_call(shim, JSC_TYPE_VALUE, send, JSC_TYPE_VALUE, open, G_TYPE_NONE);
  if (settle_fn && jsc_value_is_function(settle_fn))
    g_link.settle[id] = settle_fn;
  else if (settle_fn)
    g_object_unref(settle_fn);
  if (JSCException* e = jsc_context_get_exception(ctx)) {
    g_printerr("zentrovia-viewer page link: %s\n", jsc_exception_get_message(e));
    jsc_context_clear_exception(ctx);
  }
  if (shim) g_object_unref(shim);
  g_object_unref(send);
  g_object_unref(open);
  g_object_unref(ctx);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  const char* path = nullptr;
  const char* secret = nullptr;
  const char* origin = nullptr;
  auto* v = const_cast<GVariant*>(data);
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("(sss)"))) return;
  g_variant_get(v, "(&s&s&s)", &path, &secret, &origin);
  g_link.origin = origin;
  if (!connect_link(path, secret)) return;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
  // A closed window's page goes; so does what the link kept for it.
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     const auto id = static_cast<std::uintptr_t>(webkit_web_page_get_id(page));
                     g_object_weak_ref(
                         G_OBJECT(page),
                         +[](gpointer data, GObject*) {
                           forget_page(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
                         },
                         reinterpret_cast<gpointer>(id));
                   }),
                   nullptr);
}
