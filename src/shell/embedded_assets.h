// The web front-end compiled into the program: each file stored Brotli-compressed under its exact
// request path. Nothing is read from disk at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarno::shell {

struct EmbeddedAsset {
  std::string_view path;          // request path, beginning with "/"
  std::string_view content_type;  // MIME type sent with the file
  const uint8_t* compressed;      // Brotli stream
  size_t compressed_size;
  size_t plain_size;
};

struct AssetTable {
  std::span<const EmbeddedAsset> entries;  // in table order
};

struct AssetFile {
  std::string content_type;
  std::string bytes;
};

// The entry whose path equals `path` exactly (letter case included), decompressed anew. Nothing
// for a path not in the table or bytes that do not decompress to the recorded size.
std::optional<AssetFile> find_asset(const AssetTable& table, std::string_view path);

// MIME type by the file name's extension (ASCII letters of the extension in any case);
// "application/octet-stream" for an unknown one.
std::string_view content_type_for_path(std::string_view path);

// The front-end built into this program (generated at build time from web/dist).
extern const AssetTable EMBEDDED_ASSETS;

}  // namespace zarno::shell
