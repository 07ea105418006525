// Version comparison of the running release with a manifest's: "a\nb".
// The order must be a total order on what parses.
#include <cstdlib>

#include "fuzz_input.h"
#include "updater/update.h"

using zv::updater::compare_versions;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = zv::fuzz::fields(zv::fuzz::as_text(data, size), "\n", 3);
  while (f.size() < 3) f.emplace_back("0.1.2");
  auto ab = compare_versions(f[0], f[1]);
  auto ba = compare_versions(f[1], f[0]);
  if (ab.has_value() != ba.has_value()) std::abort();
  if (ab && *ab != -*ba) std::abort();  // antisymmetric
  if (ab && (*ab < -1 || *ab > 1)) std::abort();
  if (auto aa = compare_versions(f[0], f[0]); aa && *aa != 0) std::abort();
  // Transitive over a third version.
  auto bc = compare_versions(f[1], f[2]);
  auto ac = compare_versions(f[0], f[2]);
  if (ab && bc && ac && *ab <= 0 && *bc <= 0 && *ac > 0) std::abort();
  return 0;
}
