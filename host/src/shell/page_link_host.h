#pragma once
// The page link as the shell runs it: a private folder in the user's runtime
// directory holding the web process extension (carried inside the executable,
// so an update of the one file updates both sides) and the link's socket; the
// pages' requests go to the relay under the same permission check as the
// window's script messages.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/page_link.h"
#include "bridge/page_windows.h"

namespace zv::shell {

class PageLinkHost {
 public:
  // Prepares the folder and the socket and has `context` load the extension
  // into its web processes. Without a runtime directory or the extension the
  // pages simply keep the script messages.
  PageLinkHost(WebKitWebContext* context, std::string document_origin);
  ~PageLinkHost();
  PageLinkHost(const PageLinkHost&) = delete;
  PageLinkHost& operator=(const PageLinkHost&) = delete;

  // Which window a page belongs to (WebKit's page id can change with its web
  // process, so the shell tells again whenever it may have).
  void set_page(std::uint64_t page_id, const std::string& label);
  void forget_label(const std::string& label);

  // The private folder (extension and socket), empty when it could not be made.
  const std::string& folder() const { return dir_; }

 private:
  static void initialize_web_extensions(WebKitWebContext* context, gpointer self);
  std::string extension_dir() const { return dir_ + "/webext"; }

  WebKitWebContext* context_;
  std::string origin_;
  std::string dir_;  // the private folder, once made
  bridge::PageWindows windows_;
  std::unique_ptr<bridge::PageLink> link_;
};

}  // namespace zv::shell
