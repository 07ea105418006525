// Credential store over the freedesktop Secret Service (gnome-keyring, KWallet)
// through libsecret. Entries carry the attributes service and account and the
// label "{account}.{service}".
#include <libsecret/secret.h>

#include <memory>

#include "platform/credential_store.h"

namespace zv::platform {
namespace {

// The function-local static is built on the first call and lasts until the program ends, so the
// pointer can be handed to libsecret freely. The row with a null name ends the attribute list.
// With SECRET_SCHEMA_NONE the schema name takes part in matching, so an item stored under another
// name is not found; changing the name would orphan existing entries.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.zentrovia.viewer.cn",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct HashDeleter {
  void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
// Frees the nodes and drops the reference held on each item. unique_ptr skips the deleter for a
// null pointer, which is how GLib writes an empty list.
struct ItemListDeleter {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using HashPtr = std::unique_ptr<GHashTable, HashDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

// Falls back when there is no error, no message or an empty message, so a caller that reports
// failure through a string has some text to give.
std::string cause_of(const ErrorPtr& error, const char* fallback) {
  return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
}

// The attribute table owns copies of its strings.
HashPtr attributes(std::string_view account) {
  HashPtr h(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(h.get(), g_strdup("service"), g_strndup(kCredentialService.data(), kCredentialService.size()));
  // A string_view need not end in a zero byte, so the length is passed and g_strndup adds the
  // terminator that the string hash needs.
  g_hash_table_insert(h.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return h;
}

// Returns null on failure and writes the reason to cause; on success cause is left as it was.
ServicePtr connect(std::string& cause) {
  GError* raw = nullptr;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service) cause = cause_of(error, "the Secret Service is not available");
  return service;
}

// Every item of the entry, locked ones included (a locked item must not look like no entry).
std::optional<ItemList> find(SecretService* service, std::string_view account, bool load_secrets, std::string& cause) {
  GError* raw = nullptr;
  HashPtr attrs = attributes(account);
  // Without SECRET_SEARCH_ALL the search gives at most one item, and load could not notice
  // duplicates. No unlock flag is set, so locked items come back locked for any_locked to see.
  int flags = SECRET_SEARCH_ALL;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GList* found = secret_service_search_sync(service, schema(), attrs.get(), static_cast<SecretSearchFlags>(flags),
                                            nullptr, &raw);
  ErrorPtr error(raw);
  // The error decides, not the list: a null list is also the normal answer when nothing matches.
  // Callers therefore see nullopt for a failed search and an empty ItemList for no entry.
  if (error) {
    g_list_free_full(found, g_object_unref);
    cause = cause_of(error, "the search failed");
    return std::nullopt;
  }
  return ItemList(found);
}

bool any_locked(GList* items) {
  for (GList* l = items; l; l = l->next)
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
  return false;
}

class SecretServiceStore final : public CredentialStore {
 public:
  // An empty optional means success; a string is the reason for the failure. clear answers the
  // same way.
  std::optional<std::string> store(std::string_view account, std::string_view secret) override {
    std::string cause;
    ServicePtr service = connect(cause);
    if (!service) return cause;
    HashPtr attrs = attributes(account);
    const std::string label = std::string(account) + "." + std::string(kCredentialService);
    // The size is given explicitly, so the secret needs no terminator and may contain zero bytes.
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    // libsecret updates an item in the collection whose attributes match, so storing twice for one
    // account replaces the secret instead of adding a second entry that load would refuse.
    const gboolean ok = secret_service_store_sync(service.get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!ok || error) return cause_of(error, "the secret was not stored");
    return std::nullopt;
  }

  // Sets kind only for missing and found. The other returns leave it at its default and put the
  // reason in cause.
  LoadResult load(std::string_view account) override {
    LoadResult r;
    ServicePtr service = connect(r.cause);
    if (!service) return r;
    auto items = find(service.get(), account, true, r.cause);
    if (!items) return r;
    GList* list = items->get();
    if (!list) {
      r.kind = LoadResult::Kind::missing;
      return r;
    }
    // Comes before the secret is read, because a locked item has none loaded, and the caller gets
    // the real reason.
    if (any_locked(list)) {
      r.cause = "the credential store is locked";
      return r;
    }
    // Nothing here tells which of two matching items is the right one, so none is picked.
    if (list->next) {
      r.cause = "several entries match";
      return r;
    }
    ValuePtr value(secret_item_get_secret(SECRET_ITEM(list->data)));
    if (!value) {
      r.cause = "the secret could not be read";
      return r;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // A null pointer becomes an empty string with length 0; otherwise length bytes are copied
    // before value releases its buffer.
    r.secret.assign(bytes ? bytes : "", bytes ? length : 0);
    r.kind = LoadResult::Kind::found;
    return r;
  }

  // Deletes each match, so it also clears up duplicates that load refuses. With no match the loop
  // does not run and the call succeeds.
  std::optional<std::string> clear(std::string_view account) override {
    std::string cause;
    ServicePtr service = connect(cause);
    if (!service) return cause;
    auto items = find(service.get(), account, false, cause);
    if (!items) return cause;
    // Checked before the first delete, so one locked item leaves the whole set in place.
    if (any_locked(items->get())) return std::string("the credential store is locked");
    for (GList* l = items->get(); l; l = l->next) {
      GError* raw = nullptr;
      const gboolean ok = secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &raw);
      ErrorPtr error(raw);
      // Stops at the first failure; items deleted earlier in the loop stay deleted.
      if (!ok || error) return cause_of(error, "the entry was not deleted");
    }
    return std::nullopt;
  }
};

}  // namespace

CredentialStore& system_credential_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace zv::platform
