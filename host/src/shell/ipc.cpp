#include "shell/ipc.h"

#include "shell/gobj.h"

namespace zv::shell {

std::optional<IpcCall> decode_ipc(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  GPtr<JSCValue> c(jsc_value_object_get_property(message, "cmd"));
  GPtr<JSCValue> a(jsc_value_object_get_property(message, "args"));
  if (!(c && jsc_value_is_string(c.get()) && a && jsc_value_is_string(a.get()))) return std::nullopt;
  GStr cs(jsc_value_to_string(c.get()));
  GStr as(jsc_value_to_string(a.get()));
  return IpcCall{cs.get(), as.get()};
}

bridge::Respond answer_to(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The reply and its JS context stay alive until the (maybe later) answer.
  webkit_script_message_reply_ref(reply);
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  return [reply, ctx](bridge::Outcome o) {
    if (o.ok) {
      // The result travels as its JSON text, which the page parses: WebKit's
      // copy of a structured value across processes does not keep the order of
      // object fields, and replies such as the relay reply have a fixed order.
      const std::string text = o.value.dump(-1, ' ', false, bridge::json::error_handler_t::replace);
      JSCValue* value = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, o.error.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  };
}

}  // namespace zv::shell
