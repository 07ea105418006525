// Update signatures: the public key (build setting), the signature file from the
// manifest (plain or base64) with its trusted comment, and the package bytes.
// Input: key, signature and package separated by lines "@@".
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "updater/minisign.h"
#include "updater/update.h"

using namespace zv::updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = zv::fuzz::fields(zv::fuzz::as_text(data, size), "\n@@\n", 3);
  while (f.size() < 3) f.emplace_back();
  std::string err;
  auto key = parse_public_key(f[0], &err);
  if (!key && err.empty()) std::abort();
  err.clear();
  auto sig = parse_signature(f[1], &err);
  if (!sig && err.empty()) std::abort();
  if (sig) {
    const std::string v = signed_version(*sig);
    if (v.find(' ') != std::string::npos || v.find('\t') != std::string::npos) std::abort();
  }
  if (key && sig) verify(*key, *sig, f[2]);
  // The whole check as the updater runs it, for the version the comment names.
  const std::string version = sig ? signed_version(*sig) : "0.1.3";
  if (!check_package(f[0], f[1], f[2], version)) {
    // Accepted: both must have parsed and the signature must verify.
    if (!key || !sig || verify(*key, *sig, f[2])) std::abort();
  }
  return 0;
}
