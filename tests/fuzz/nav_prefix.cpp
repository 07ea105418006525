// Addresses a window is asked to show: the check which of them are the
// document's own (shown in the window) and which go to the system browser.
// Input: one byte choosing the document's origin (the embedded one or the
// development server's), then the address.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "shell/navigation.h"
#include "shell/uri_origin.h"

namespace {

bool c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// What a browser's address parser does before it reads an address: leading and
// trailing controls and spaces go, tabs and newlines anywhere go.
std::string as_a_browser_reads_it(std::string_view url) {
  while (!url.empty() && c0_or_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && c0_or_space(url.back())) url.remove_suffix(1);
  std::string out;
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string origin = (data[0] & 1) ? "http://localhost:1421" : "app://localhost";
  const std::string target(zv::fuzz::as_text(data + 1, size - 1));
  const bool ours = zv::shell::is_document_address(target, origin);
  if (ours) {
    // The origin, then nothing or a path, query or fragment.
    if (!target.starts_with(origin)) std::abort();
    if (target.size() > origin.size() && std::string_view("/?#").find(target[origin.size()]) == std::string::npos)
      std::abort();
    // Read the way a browser reads it, it is still on the origin.
    const std::string read = as_a_browser_reads_it(target);
    if (!zv::shell::is_document_address(read, origin)) std::abort();
    if (read.size() > origin.size() && read[origin.size()] == '\\') std::abort();
    // GLib's parser sees no other origin in it (or none, for escapes it refuses).
    if (target.find('\0') == std::string::npos) {
      const std::string parsed = zv::shell::uri_origin(target.c_str());
      if (!parsed.empty() && parsed != origin) std::abort();
    }
  } else if (target.find('\0') == std::string::npos && zv::shell::uri_origin(target.c_str()) == origin) {
    std::abort();  // an address of the document that the window would not show
  }
  // The logged form keeps where it went and nothing after it.
  const std::string_view bare = zv::shell::without_query(target);
  if (!std::string_view(target).starts_with(bare) || bare.find_first_of("?#") != std::string_view::npos) std::abort();
  if (ours && !zv::shell::is_document_address(bare, origin)) std::abort();
  return 0;
}
