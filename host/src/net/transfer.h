#pragma once
// One libcurl transfer of the HTTP client: the easy handle set up from a
// Request (limits, headers, body) and the Response read back from it. Used by
// the network thread only.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "net/http_client.h"
#include "net/response_head.h"

namespace zv::net {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// One request in flight. Owned by the network thread from submission to completion.
struct Transfer {
  Request request;
  Completion done;
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  char errbuf[CURL_ERROR_SIZE] = {};
  Response response;
  // The heads read so far; an informational reply starts a new one.
  ResponseHead head;
};

// Sets up the easy handle (a new one, or the reset one already in `t`) with a
// total timeout of `timeout_ms`; returns an error text when the request cannot
// be built.
std::string prepare(Transfer& t, long timeout_ms);

// The multipart body of `t.request.file` on the prepared handle; an error text
// when the form cannot be built.
std::string prepare_upload(Transfer& t);

// Fills `t.response` from the finished transfer's heads and curl's result.
void assemble_response(Transfer& t, CURLcode code);

}  // namespace zv::net
