// The avatar upload's fields as the page hands them over: the media type and
// the base64 text are validated by the host, the file name is written into the
// part header by the HTTP library. Whatever passes must leave the part header
// with exactly its two lines: nothing can add a header or end it early.
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "net/text.h"

namespace {

size_t append(void* arg, const char* buf, size_t len) {
  static_cast<std::string*>(arg)->append(buf, len);
  return len;
}

// The form body the library writes for one file part (same header code as a mime post).
std::string render(const std::string& filename, const std::string& mime, const std::string& bytes) {
  curl_httppost* first = nullptr;
  curl_httppost* last = nullptr;
  if (curl_formadd(&first, &last, CURLFORM_COPYNAME, "file", CURLFORM_BUFFER, filename.c_str(), CURLFORM_BUFFERPTR,
                   bytes.data(), CURLFORM_BUFFERLENGTH, static_cast<long>(bytes.size()), CURLFORM_CONTENTTYPE,
                   mime.c_str(), CURLFORM_END) != CURL_FORMADD_OK)
    return {};
  std::string out;
  curl_formget(first, &out, append);
  curl_formfree(first);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = zv::fuzz::fields(zv::fuzz::as_text(data, size), std::string_view("\0", 1), 3);
  if (f.size() < 3) return 0;
  const std::string mime(f[0]), filename(f[1]);
  std::string bytes;
  if (auto bad = zv::net::decode_base64(f[2], bytes)) {
    if (bad->empty()) std::abort();
  } else if (bytes.size() > f[2].size() / 4 * 3) {
    std::abort();
  }
  if (auto bad = zv::net::check_media_type(mime)) {
    if (bad->empty()) std::abort();
    return 0;
  }
  if (!zv::net::is_header_value(mime)) std::abort();  // a valid type is always safe in a header

  // An empty name gives no filename parameter (the library's rule); the page always sends one.
  if (filename.empty() || filename.find('\0') != std::string::npos || filename.size() > 4096) return 0;
  const std::string body = render(filename, mime, bytes);
  if (body.empty()) std::abort();
  // The form's own Content-Type line and a blank line, then --boundary CRLF,
  // the part's header lines, CRLF CRLF, the bytes, CRLF --boundary-- CRLF.
  const size_t form_head_end = body.find("\r\n\r\n");
  if (form_head_end == std::string::npos) std::abort();
  const size_t first_eol = body.find("\r\n", form_head_end + 4);
  const size_t head_end = body.find("\r\n\r\n", form_head_end + 4);
  if (first_eol == std::string::npos || head_end == std::string::npos) std::abort();
  const std::string head = body.substr(first_eol + 2, head_end - first_eol - 2);
  size_t lines = 1;
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n') ++lines;
    if (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) std::abort();  // a bare CR
  }
  if (lines != 2 || head.rfind("Content-Disposition: form-data; name=\"file\"; filename=\"", 0) != 0) std::abort();
  if (body.compare(head_end + 4, bytes.size(), bytes) != 0) std::abort();
  return 0;
}
