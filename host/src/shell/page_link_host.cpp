/*
 * Makes a private folder in the runtime directory, writes the web process extension into it and
 * opens the page link's socket beside it. The constructor works in steps and returns at the first
 * failure, leaving link_ null and the signal unconnected. When all steps succeed, WebKit's signal
 * leads to the callback that hands over the extension folder and the link's details. Requests from
 * the link go to windows_, which set_page and forget_label keep up to date.
 */
#include "shell/page_link_host.h"

#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "commands/commands.h"
#include "net/http_client.h"

namespace zv::shell {

namespace {

constexpr const char* kExtensionResource = "/com/zentrovia/viewer/webext/libzv-page-link.so";
constexpr const char* kExtensionFile = "libzv-page-link.so";
constexpr const char* kFolderPrefix = "zentrovia-viewer-";
constexpr gint64 kStaleAfterSeconds = 60;

// A true result keeps the folder. ECONNREFUSED means a socket file without a listener and ENOENT
// no socket file; other connect errors prove nothing and count as in use.
bool someone_listens(const std::string& socket_path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socket_path.data(), socket_path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave it
  const bool listening =
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || (errno != ECONNREFUSED && errno != ENOENT);
  ::close(fd);
  return listening;
}

// What a folder holds (the extension, its folder, the socket), then the folder.
void remove_folder(const std::string& folder) {
  // g_rmdir removes only empty directories, so contents go first, and a folder holding anything
  // else stays.
  g_unlink((folder + "/webext/" + kExtensionFile).c_str());
  g_rmdir((folder + "/webext").c_str());
  g_unlink((folder + "/link").c_str());
  g_rmdir(folder.c_str());
}

// Folders a viewer that ended without cleaning up (a crash, a kill) left in the
// runtime directory: nobody listens on their socket any more. Young ones are
// left alone; their viewer may still be setting up.
void remove_stale_folders(const std::string& runtime_dir) {
  GDir* dir = g_dir_open(runtime_dir.c_str(), 0, nullptr);
  if (!dir) return;
  const gint64 now = g_get_real_time() / G_USEC_PER_SEC;
  while (const char* name = g_dir_read_name(dir)) {
    // g_mkdtemp_full replaces the six X characters, so a folder made here has the prefix plus
    // exactly six characters. Other names are not touched.
    if (!g_str_has_prefix(name, kFolderPrefix) || std::strlen(name) != std::strlen(kFolderPrefix) + 6) continue;
    const std::string folder = runtime_dir + "/" + name;
    GStatBuf st;
    // lstat does not follow symbolic links, so a link to a directory is skipped, as are folders of
    // other users.
    if (g_lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    // A folder changed 59 seconds ago is skipped, one changed 60 seconds ago goes on to the socket
    // check. A time in the future gives a negative age and is skipped too.
    if (now - st.st_mtime < kStaleAfterSeconds) continue;
    if (!someone_listens(folder + "/link")) remove_folder(folder);
  }
  g_dir_close(dir);
}

}  // namespace

PageLinkHost::PageLinkHost(WebKitWebContext* context, std::string document_origin)
    : context_(context), origin_(std::move(document_origin)), windows_(origin_, &commands::api_request) {
  const std::string runtime = g_get_user_runtime_dir();
  remove_stale_folders(runtime);
  std::string dir = runtime + "/" + kFolderPrefix + "XXXXXX";
  if (!g_mkdtemp_full(dir.data(), 0700)) return;
  // Set before the remaining steps, so the destructor removes the folder even when one of them
  // fails.
  dir_ = dir;
  GBytes* so = g_resources_lookup_data(kExtensionResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!so) return;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(so, &size));
  const std::string file = extension_dir() + "/" + kExtensionFile;
  const bool written =
      g_mkdir(extension_dir().c_str(), 0700) == 0 &&
      g_file_set_contents_full(file.c_str(), data, static_cast<gssize>(size), G_FILE_SET_CONTENTS_NONE, 0700, nullptr);
  g_bytes_unref(so);
  if (!written) return;
  // The handler captures this, which is why the class is not copyable and the destructor resets
  // link_ before the other members go.
  link_ = std::make_unique<bridge::PageLink>(
      dir_ + "/link",
      [this](bridge::link::Request q, bridge::PageLink::Answer a) { windows_.handle(std::move(q), std::move(a)); },
      net::HttpClient::shared());
  if (!link_->listening()) {
    link_.reset();
    return;
  }
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(&PageLinkHost::initialize_web_extensions), this);
}

PageLinkHost::~PageLinkHost() {
  // The signal carries this as its data, so it must be disconnected before the object goes; the
  // context has to be alive still.
  g_signal_handlers_disconnect_by_data(context_, this);
  link_.reset();  // off the network thread, and the socket removed
  if (!dir_.empty()) remove_folder(dir_);
}

void PageLinkHost::initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<PageLinkHost*>(data);
  if (!self->link_) return;
  webkit_web_context_set_web_extensions_directory(context, self->extension_dir().c_str());
  // The extension receives three strings in this order: socket path, secret, document origin. Both
  // sides must agree on the order and on the type "(sss)".
  webkit_web_context_set_web_extensions_initialization_user_data(
      context,
      g_variant_new("(sss)", self->link_->path().c_str(), self->link_->secret().c_str(), self->origin_.c_str()));
}

void PageLinkHost::set_page(std::uint64_t page_id, const std::string& label) { windows_.set_page(page_id, label); }

void PageLinkHost::forget_label(const std::string& label) { windows_.forget_label(label); }

}  // namespace zv::shell
