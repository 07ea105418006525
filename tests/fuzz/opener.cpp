// Addresses the page asks the opener to open: the strict URL parser and the
// allow-list. Anything allowed must be an https address on an allowed host.
#include <cstdlib>
#include <string>

#include "bridge/opener.h"
#include "fuzz_input.h"

using namespace zv::bridge;

namespace {

const std::vector<OpenerEntry>& list() {
  static const std::vector<OpenerEntry> l = [] {
    zv::app::Deployment d;
    d.web_domain = "zentrovia.example";
    d.checkout_origins = {"http://127.0.0.1:8787/checkout/"};
    return opener_allow_list(d);
  }();
  return l;
}

bool ends_with_domain(const std::string& host, const std::string& domain) {
  return host == domain || (host.size() > domain.size() + 1 && host.ends_with("." + domain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url = zv::fuzz::as_text(data, size);
  auto parts = parse_url(url);
  if (parts) {
    for (unsigned char c : url)
      if (c <= 0x20 || c >= 0x7f || c == '\\') std::abort();  // the parser let a reinterpretable byte through
  }
  parse_opener_entry(url);
  if (opener_allows(url, list())) {
    if (!parts) std::abort();
    const bool https_ok = parts->scheme == "https" &&
                          (ends_with_domain(parts->host, "stripe.com") || ends_with_domain(parts->host, "paypal.com") ||
                           parts->host == "zentrovia.example" || parts->host == "www.zentrovia.example");
    const bool checkout_ok = parts->scheme == "http" && parts->host == "127.0.0.1" && parts->port == 8787 &&
                             parts->path.rfind("/checkout/", 0) == 0;
    if (!https_ok && !checkout_ok) std::abort();
  }
  return 0;
}
