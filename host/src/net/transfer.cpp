#include "net/transfer.h"

namespace zv::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A new head (after an informational reply) drops the body read so far.
  if (t->head.line(std::string_view(data, n))) t->response.body.clear();
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > t->request.max_body - t->response.body.size()) {
    t->response.too_large = true;
    return 0;  // ends the transfer at once
  }
  t->response.body.append(data, n);
  return n;
}

}  // namespace

std::string prepare(Transfer& t, long timeout_ms) {
  {
    // Parse strictly first: the transfer itself would guess a scheme for a bare host.
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return "cannot parse the URL";
    const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, t.request.url.c_str(), 0);
    if (rc != CURLUE_OK) return curl_url_strerror(rc);
  }
  if (!t.easy) t.easy.reset(curl_easy_init());  // else a reset handle of a finished transfer
  if (!t.easy) return "cannot create a transfer";
  CURL* h = t.easy.get();
  const Request& r = t.request;

  curl_slist* list = nullptr;
  auto add_header = [&](const std::string& hdr) -> bool {
    curl_slist* next = curl_slist_append(list, hdr.c_str());
    if (!next) return false;
    list = next;
    return true;
  };
  bool headers_ok = true;
  for (const auto& hdr : r.headers) headers_ok = headers_ok && add_header(hdr);
  // No "Expect: 100-continue" round trip for bodies.
  headers_ok = headers_ok && add_header("Expect:");
  const bool null_body_post = !r.body && !r.file && (r.method == "POST" || r.method == "PUT");
  // curl would announce a form content type for an empty POST/PUT; a null body has none.
  if (null_body_post) headers_ok = headers_ok && add_header("Content-Type:");
  t.headers.reset(list);
  if (!headers_ok) return "cannot build the header list";

  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  // A redirect could take the request, its body and the bearer token out of the
  // API base (curl keeps them for the same host, and a 307 re-sends the body).
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Refuses an announced length over the cap before the body; on_body checks the rest.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_body));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());

  if (r.file) return prepare_upload(t);
  if (r.body || null_body_post) {
    static const char kEmpty[] = "";
    const char* data = r.body ? r.body->data() : kEmpty;
    const curl_off_t size = r.body ? static_cast<curl_off_t>(r.body->size()) : 0;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    if (r.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  return {};
}

void assemble_response(Transfer& t, CURLcode code) {
  Response& res = t.response;
  res.head_complete = t.head.complete;
  if (t.head.complete) res.status = t.head.final_status;
  res.retry_after = t.head.retry_after;
  if (code == CURLE_OK) {
    res.ok = true;
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) res.status = status;
  } else {
    res.ok = false;
    res.error = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(code));
    if (code == CURLE_FILESIZE_EXCEEDED) res.too_large = true;
  }
}

}  // namespace zv::net
