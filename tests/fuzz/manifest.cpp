// Update manifests as any server (or anything between) may serve them.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "updater/minisign.h"
#include "updater/update.h"

using namespace zv::updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = zv::fuzz::as_text(data, size);
  std::string err;
  auto offer = read_manifest(text, "linux-x86_64", "0.1.2", &err);
  if (offer) {
    // Only a newer, complete offer comes back.
    if (!err.empty() || offer->url.empty() || offer->signature.empty()) std::abort();
    auto order = compare_versions(offer->version, "0.1.2");
    if (!order || *order <= 0) std::abort();
    // The signature text it carries is read next, plain or base64.
    parse_signature(offer->signature, &err);
    (void)offer->raw.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
