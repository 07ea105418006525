#pragma once
// The built document, Brotli-compressed, as linked into the executable by the
// build-time embedder (host/tools/embed_assets.cpp).
#include <cstddef>
#include <span>
#include <string_view>

namespace zv::assets {

struct EmbeddedAsset {
  std::string_view key;  // absolute path, e.g. "/index.html"
  const unsigned char* data;
  std::size_t size;           // compressed
  std::size_t original_size;  // after decompression
};

// Defined in the generated source of the executable.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace zv::assets
