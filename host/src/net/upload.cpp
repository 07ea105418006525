/*
 * Builds the one-part form of a file upload and attaches it to the transfer's handle.
 */
#include "net/transfer.h"

namespace zv::net {

std::string prepare_upload(Transfer& t) {
  CURL* h = t.easy.get();
  const Request& r = t.request;
  t.mime.reset(curl_mime_init(h));
  curl_mimepart* part = t.mime ? curl_mime_addpart(t.mime.get()) : nullptr;
  if (!part) return "cannot build the form";
  if (curl_mime_name(part, r.file->name.c_str()) != CURLE_OK ||
      curl_mime_filename(part, r.file->filename.c_str()) != CURLE_OK ||
      curl_mime_type(part, r.file->mime.c_str()) != CURLE_OK ||
      curl_mime_data(part, r.file->data.data(), r.file->data.size()) != CURLE_OK)
    return "cannot build the form part";
  // The handle only points to the form, so t.mime must live until the transfer ends. This option
  // makes the request a POST; another method replaces just the verb.
  curl_easy_setopt(h, CURLOPT_MIMEPOST, t.mime.get());
  if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  return {};
}

}  // namespace zv::net
