// Page addresses as windows and the page link see them, through uri_origin:
// the input as an address, and as the rest of an address of the document.
#include "shell/uri_origin.h"

#include <cstdlib>
#include <string>

#include "fuzz_input.h"

namespace {

constexpr std::string_view kDocument = "app://localhost";

// The origin, when there is one, is how the address begins, and stops there.
void check(const std::string& address) {
  const std::string origin = zv::shell::uri_origin(address.c_str());
  if (origin.empty()) return;
  if (!std::string_view(address).starts_with(origin)) std::abort();
  if (address.size() > origin.size() && std::string_view("/?#").find(address[origin.size()]) == std::string::npos)
    std::abort();
  const size_t sep = origin.find("://");
  if (sep == std::string::npos || sep == 0) std::abort();
  if (origin.find_first_of("/?#@", sep + 3) != std::string::npos) std::abort();
  // Its own origin, with or without a path.
  if (zv::shell::uri_origin(origin.c_str()) != origin) std::abort();
  if (zv::shell::uri_origin((origin + "/").c_str()) != origin) std::abort();
  // Only an address that begins with the document's origin has it.
  if (origin == kDocument && !std::string_view(address).starts_with(kDocument)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(zv::fuzz::as_text(data, size));
  if (in.find('\0') != std::string::npos) return 0;  // a C string to GLib, as WebKit gives it
  check(in);
  // Whatever follows the document's origin and a '/', '?' or '#', the origin
  // is the document's or there is none (GLib refuses some escapes).
  for (const char* sep : {"/", "?", "#"}) {
    const std::string address = std::string(kDocument) + sep + in;
    check(address);
    const std::string origin = zv::shell::uri_origin(address.c_str());
    if (!origin.empty() && origin != kDocument) std::abort();
  }
  return 0;
}
